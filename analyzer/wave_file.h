#pragma once
// The .LA wave file: the whole analyser window state in 19744 packed,
// little-endian bytes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "analyzer/analyzer_state.h"

namespace quillon::analyzer {

constexpr std::size_t WaveFileSize = 19744;
extern const char WaveFileIdentification[];  // "TARN file for TV2" + 1Ah

// The file image of the current state.
std::vector<std::uint8_t> EncodeWaveFile(const AnalyzerState& s);
// Reads a file image into the state. A wrong identification or a short
// image is refused before anything changes. Returns false then.
bool DecodeWaveFile(const std::vector<std::uint8_t>& bytes, AnalyzerState& s);

// Writes to a temporary name beside `path` and renames it into place, so a
// failed save never leaves a damaged file. Returns false on any error (the
// window does not report it).
bool SaveWaveFile(const std::filesystem::path& path, const AnalyzerState& s);
// Reads and checks the file; true on success. In generator mode the caller
// then downloads the loaded waveform.
bool LoadWaveFile(const std::filesystem::path& path, AnalyzerState& s);

// Texts of the load and save dialogs.
struct WaveFileTexts {
    static constexpr const char* SaveTitle = "保存波形文件";
    static constexpr const char* LoadTitle = "调入波形文件";
    static constexpr const char* Filter = "波形文件|*.LA|*.*|*.*";
    static constexpr const char* DefaultExt = "LA";
};
std::string OverwriteQuestion(const std::string& path);  // "文件已存在, 重写? " + path
std::string LoadErrorText(const std::string& path);      // "读文件错:  " + path

}  // namespace quillon::analyzer

#pragma once
// Keeping the instrument's firmware and analysis function current.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/link.h"

namespace quillon::link {

// The progress window of an update; the user interface supplies it.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void Show(const std::string& caption, int maximum) = 0;
    virtual void Step() = 0;
    virtual void Hide() = 0;
};

// The three images the host carries: the instrument's application firmware
// and the two analysis functions (logic analyser, waveform generator).
struct InstrumentImages {
    std::vector<std::uint8_t> firmware;  // 49152 bytes
    std::vector<std::uint8_t> la;        // 67584 bytes, version word 0xE0010100 at its end
    std::vector<std::uint8_t> wg;        // 67584 bytes, version word 0xE0010200 at its end

    // Reads FIRMWARE.BIN, LA.BIN and WG.BIN from `folder`. Nothing, with a
    // reason in `error`, when a file is missing or has the wrong size.
    static std::optional<InstrumentImages> Load(const std::filesystem::path& folder, std::string* error = nullptr);
    // Our own stand-in images of the right sizes and version words, the same
    // bytes on every build.
    static InstrumentImages Placeholder();
};

std::uint32_t LittleEndianWord(const std::vector<std::uint8_t>& bytes, std::size_t offset);

class FirmwareUpdater {
public:
    FirmwareUpdater(Link& link, InstrumentImages images);

    void SetProgress(ProgressSink* progress) { progress_ = progress; }
    // Shows which analysis function is selected (true: logic analyser).
    void SetRoleView(std::function<void(bool)> view) { roleView_ = std::move(view); }
    // How the update waits across restarts; the window installs one that keeps painting.
    void SetWait(std::function<void(int)> wait) { wait_ = std::move(wait); }

    // 0 logic analyser, 1 waveform generator.
    void SetAnalyzerMode(int mode) { analyzerMode_ = mode; }
    int AnalyzerMode() const { return analyzerMode_; }

    void SelectAnalysisImage();
    void ShowAnalyzerRole();
    void UpdateFirmware();
    void UpdateAnalysisFunction();
    // Finds and opens the instrument again after a restart.
    void Reconnect(int waitMs);

    const std::vector<std::uint8_t>& FirmwareImage() const { return images_.firmware; }
    const std::vector<std::uint8_t>& AnalysisCopy() const { return analysisCopy_; }
    std::uint32_t AnalysisVersion() const { return analysisVersion_; }

private:
    void Restart(bool toBootloader);
    void EraseAndWrite(std::uint32_t start, int pages, const std::vector<std::uint8_t>& image, int blocks);
    void Wait(int ms);

    Link& link_;
    InstrumentImages images_;
    ProgressSink* progress_ = nullptr;
    std::function<void(bool)> roleView_;
    std::function<void(int)> wait_;
    int analyzerMode_ = 0;
    std::vector<std::uint8_t> analysisCopy_;
    std::uint32_t analysisVersion_ = 0;
};

}  // namespace quillon::link

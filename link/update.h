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

// Pauses every timer that talks to the instrument while an update runs: the
// update keeps the windows painted, and a poll sent meanwhile would meet the
// boot loader or a restarting instrument and fail the link.
class InstrumentPolls {
public:
    virtual ~InstrumentPolls() = default;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
};

// The three images the host carries: the instrument's application firmware
// and the two analysis functions (logic analyser, waveform generator).
struct InstrumentImages {
    std::vector<std::uint8_t> firmware;  // 49152 bytes
    std::vector<std::uint8_t> la;        // 67584 bytes, version word 0xE0010100 at its end
    std::vector<std::uint8_t> wg;        // 67584 bytes, version word 0xE0010200 at its end
    // Where the maker's files belong (named when only stand-ins are at hand).
    std::filesystem::path folder;

    static constexpr const char* kFirmwareFile = "FIRMWARE.BIN";
    static constexpr const char* kLaFile = "LA.BIN";
    static constexpr const char* kWgFile = "WG.BIN";
    // Our stand-ins begin with this text, so that they are known wherever they
    // are found (built into a program or written to FIRMWARE/ by the build).
    static constexpr const char* kStandInMark = "QUILLON STAND-IN IMAGE: FOR THE SIMULATED INSTRUMENT ONLY";

    // Reads FIRMWARE.BIN, LA.BIN and WG.BIN from `folder`. Nothing, with a
    // reason in `error`, when a file is missing or has the wrong size.
    static std::optional<InstrumentImages> Load(const std::filesystem::path& folder, std::string* error = nullptr);
    // The images of `folder`, else our stand-ins (with `error` saying why).
    static InstrumentImages LoadOrStandIns(const std::filesystem::path& folder, std::string* error = nullptr);
    // Our own stand-in images of the right sizes and version words, the same
    // bytes on every build, each beginning with kStandInMark. They are for the
    // simulated instrument only: the updater never writes them into a real one.
    static InstrumentImages Placeholder();
    static bool IsStandIn(const std::vector<std::uint8_t>& image);
    // The file names of the images that are stand-ins, in the order above.
    std::vector<std::string> StandInFiles() const;
};

// The error shown when a real instrument needs an update and only stand-ins
// are at hand: which of the maker's files are missing from which folder.
std::string StandInRefusalText(const std::filesystem::path& folder, const std::vector<std::string>& files,
                               bool chinese);

std::uint32_t LittleEndianWord(const std::vector<std::uint8_t>& bytes, std::size_t offset);

class FirmwareUpdater {
public:
    FirmwareUpdater(Link& link, InstrumentImages images);

    void SetProgress(ProgressSink* progress) { progress_ = progress; }
    // Shows which analysis function is selected (true: logic analyser).
    void SetRoleView(std::function<void(bool)> view) { roleView_ = std::move(view); }
    // How the update waits across restarts; the window installs one that keeps painting.
    void SetWait(std::function<void(int)> wait) { wait_ = std::move(wait); }
    void SetPolls(InstrumentPolls* polls) { polls_ = polls; }
    // Told (once per updater) when a real instrument needs an update and only
    // stand-ins are at hand: the folder of the maker's files and the missing ones.
    // The instrument is left untouched whether or not anyone listens.
    using StandInRefusal = std::function<void(const std::filesystem::path&, const std::vector<std::string>&)>;
    void SetStandInRefusal(StandInRefusal refusal) { refusal_ = std::move(refusal); }

    // 0 logic analyser, 1 waveform generator.
    void SetAnalyzerMode(int mode) { analyzerMode_ = mode; }
    int AnalyzerMode() const { return analyzerMode_; }

    void SelectAnalysisImage();
    void ShowAnalyzerRole();
    void UpdateFirmware();
    void UpdateAnalysisFunction();
    // Finds and opens the instrument again after a restart. False when no
    // instrument was found (LinkFailed is then set and the update stops).
    bool Reconnect(int waitMs);
    // True when the last update was refused because only stand-ins are at hand
    // for a real instrument.
    bool Refused() const { return refused_; }

    const std::vector<std::uint8_t>& FirmwareImage() const { return images_.firmware; }
    const std::vector<std::uint8_t>& AnalysisCopy() const { return analysisCopy_; }
    std::uint32_t AnalysisVersion() const { return analysisVersion_; }

private:
    class PollPause;
    bool Restart(bool toBootloader);
    // Whether these images may go into the instrument now on the link; tells
    // the refusal (once) when not.
    bool MayWrite(std::initializer_list<const std::vector<std::uint8_t>*> images);
    void EraseAndWrite(std::uint32_t start, int pages, const std::vector<std::uint8_t>& image, int blocks);
    void Wait(int ms);

    Link& link_;
    InstrumentImages images_;
    ProgressSink* progress_ = nullptr;
    std::function<void(bool)> roleView_;
    std::function<void(int)> wait_;
    InstrumentPolls* polls_ = nullptr;
    StandInRefusal refusal_;
    bool refused_ = false;
    bool refusalTold_ = false;
    int analyzerMode_ = 0;
    std::vector<std::uint8_t> analysisCopy_;
    std::uint32_t analysisVersion_ = 0;
};

}  // namespace quillon::link

#pragma once
// The trigger dialog TFLASet as a model: its controls' state, how it is
// filled from LaConfig, the button rules, and how it is applied. The window
// only mirrors this state into its widgets.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "analyzer/capture.h"

namespace quillon::analyzer {

enum class TriggerButton { L, U, H, D };

// Which build the dialog belongs to: the driver adds the trigger-mode and
// input-port selectors and uses a 4096-step trigger-position scale.
enum class Build { Workbench, Driver };

struct TriggerSettings {
    Build build = Build::Workbench;
    std::array<bool, 8> checked{};                       // LAPS0 … LAPS7
    std::array<std::optional<TriggerButton>, 8> down{};  // the button down per channel
    std::string STriggerCounter = "1";
    int TrackBar1 = 8;    // 0..16
    int TriggerMode = 1;  // driver build: 0 automatic, 1 condition
    int LAPSEL = 0;       // driver build: 0 port P2, 1 extension port

    // Fills every control from the configuration.
    void Fill(const LaConfig& config);

    // A click on one of the four grouped buttons of a channel: a button that
    // is up goes down (and releases the other button of its group); a button
    // that is down goes up. An edge button going down releases the edge
    // buttons of every other channel.
    void Click(int channel, TriggerButton button);

    // Whether the condition controls (start button, trigger position, event
    // count, the 32 buttons) are enabled.
    bool ConditionControlsEnabled() const;

    // Applies the controls to the configuration; always succeeds. A count
    // that is not a decimal number resets the edit to "1". Returns the value
    // to write to register 4.
    std::uint8_t Apply(LaConfig& config);
};

// Captions of the workbench build (the driver build takes its texts from
// its own message table).
struct TriggerDialogCaptions {
    std::string form, triggerPosition, triggerCounter, start, ok, cancel, help;
    // The driver build's selectors.
    std::string triggerMode = "Trigger mode", modeAuto = "Auto (controlled by emulator)", modeUser = "User define";
    std::string inputPort = "Logic analyzer INPUT", portP2 = "PORT P2  (Freq < 20M)", portExt = "EXT PORT (Freq > 20M)";
};
TriggerDialogCaptions WorkbenchTriggerCaptions();
std::string ChannelCheckCaption(int channel);  // "LAPOD.n"

// ---- run buttons, status fields and the probe panel ----

struct RunButtons {
    bool runEnabled;
    bool stopEnabled;
    bool operator==(const RunButtons&) const = default;
};
RunButtons AnalyzerRunButtons(const LaConfig& config, bool laRunning);

struct AnalyzerStatusFields {
    std::string sCOND, sDELAY;
};
AnalyzerStatusFields AnalyzerStatusTexts(const LaConfig& config, const ProbeStatus& status);

std::string FrequencyCaption(const ProbeStatus& status);  // "频率: 1,000 Hz"
std::string CounterCaption(const ProbeStatus& status);    // "记数: 12,345"

// Image index of each probe button LP0 … LP7. `previousLp7` is the summary
// image kept when the summary rule gives no new image.
std::array<int, 8> ProbeImages(const ProbeStatus& status, bool asBus, int previousLp7);

// LPSel: an entry that is not "0".."6" is taken as 7 (and the combo shows
// "7"). Returns the input and the new ProbeSelect byte.
struct ProbeSelection {
    int input;
    std::string comboText;
    std::uint8_t probeSelect;
    std::uint8_t register8;  // value written to register 8 (ProbeSelect + 64)
};
ProbeSelection SelectProbe(const std::string& text, std::uint8_t probeSelect);

}  // namespace quillon::analyzer

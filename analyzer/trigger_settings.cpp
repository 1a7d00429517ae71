/*
 * Moves the trigger dialog's state between LaConfig and the controls' model. Fill decodes the
 * masks, event count and post-trigger length into checks, pressed buttons, text and a 0..16 slider
 * position. Click enforces one button per channel and one edge button overall. Apply encodes the
 * controls back and returns the control byte. The remaining functions derive run-button enabling,
 * status texts, probe images and the probe-select byte from LaConfig and ProbeStatus.
 */
#include "analyzer/trigger_settings.h"

#include <algorithm>
#include <charconv>

namespace quillon::analyzer {

namespace {
bool IsEdge(TriggerButton b) { return b == TriggerButton::U || b == TriggerButton::D; }

// A decimal integer with optional blanks around it and an optional sign.
std::optional<long> ParseDecimal(const std::string& text) {
    std::size_t b = text.find_first_not_of(" \t");
    std::size_t e = text.find_last_not_of(" \t");
    // An empty or all-blank text has no non-blank character, so it is rejected before substr runs.
    if (b == std::string::npos) return std::nullopt;
    std::string s = text.substr(b, e - b + 1);
    // from_chars rejects a leading '+', so it is dropped here and a '-' is left for from_chars.
    // The later empty check rejects a lone "+".
    if (!s.empty() && s[0] == '+') s.erase(0, 1);
    long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
    // Values outside the 32-bit int range are rejected even where long is wider.
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return v;
}
}  // namespace

void TriggerSettings::Fill(const LaConfig& c) {
    for (int n = 0; n < 8; ++n) {
        std::uint8_t bit = std::uint8_t(1u << n);
        checked[n] = (c.ChannelMask & bit) != 0;
        down[n].reset();
        if (c.EdgeMask & bit) {
            // LaControl holds a single rising-edge bit for all channels, so every edge channel is
            // shown with the same direction.
            down[n] = (c.LaControl & la_control::RisingEdge) ? TriggerButton::U : TriggerButton::D;
        } else if (c.LevelMask & bit) {
            down[n] = (c.LevelValues & bit) ? TriggerButton::H : TriggerButton::L;
        }
    }
    // EventCount holds one less than the count shown, so 0 shows as "1".
    STriggerCounter = std::to_string(unsigned(c.EventCount) + 1);
    // The workbench build has 64 samples per slider step and the driver build has 256. With
    // PostTrigger 511 this gives 16 - 8 = 8 on the workbench and 16 - 2 = 14 on the driver. Large
    // values go negative and are clamped to 0.
    int pos = build == Build::Workbench ? 16 - (int(c.PostTrigger) + 1) / 64 : 16 - ((int(c.PostTrigger) + 1) >> 8);
    TrackBar1 = std::clamp(pos, 0, 16);
    if (build == Build::Driver) {
        LAPSEL = (c.LaControl & la_control::ExtensionPort) ? 1 : 0;
        TriggerMode = (c.LaControl & la_control::Automatic) ? 0 : 1;
    }
}

void TriggerSettings::Click(int channel, TriggerButton button) {
    if (channel < 0 || channel > 7) return;
    // Clicking the button already down releases it. Because each channel holds one optional,
    // pressing another button replaces the old one.
    if (down[channel] == button) {
        down[channel].reset();
        return;
    }
    down[channel] = button;
    // Only one edge button may be down over all channels, which matches the single EdgeMask bit
    // that Apply writes.
    if (IsEdge(button)) {
        for (int n = 0; n < 8; ++n) {
            if (n != channel && down[n] && IsEdge(*down[n])) down[n].reset();
        }
    }
}

// The workbench build has no trigger-mode selector, so its condition controls are always enabled.
bool TriggerSettings::ConditionControlsEnabled() const { return build == Build::Workbench || TriggerMode == 1; }

std::uint8_t TriggerSettings::Apply(LaConfig& c) {
    using namespace la_control;
    if (build == Build::Driver) {
        // Only the ExtensionPort and Automatic bits change; the other LaControl bits are kept.
        c.LaControl = std::uint8_t((c.LaControl & ~ExtensionPort) | (LAPSEL == 1 ? ExtensionPort : 0));
        c.LaControl = std::uint8_t((c.LaControl & ~Automatic) | (TriggerMode == 0 ? Automatic : 0));
    } else {
        // Applying the dialog always selects condition triggering.
        c.LaControl = std::uint8_t(c.LaControl & ~Automatic);
    }

    c.ChannelMask = 0;
    c.LevelMask = 0;
    c.LevelValues = 0;
    for (int n = 0; n < 8; ++n) {
        std::uint8_t bit = std::uint8_t(1u << n);
        if (checked[n]) c.ChannelMask |= bit;
        if (down[n] == TriggerButton::L || down[n] == TriggerButton::H) c.LevelMask |= bit;
        if (down[n] == TriggerButton::H) c.LevelValues |= bit;
    }
    // A level on a channel outside the condition is dropped from the mask;
    // its wanted level stays in LevelValues, where it does nothing.
    c.LevelMask &= c.ChannelMask;

    c.EdgeMask = 0;
    // Run is always set and RisingEdge is cleared, then a U button sets it again. EdgeMask takes
    // only the last edge channel's bit, and Click keeps at most one edge channel.
    c.LaControl = std::uint8_t((c.LaControl & ~RisingEdge) | Run);
    for (int n = 0; n < 8; ++n) {
        std::uint8_t bit = std::uint8_t(1u << n);
        if (down[n] == TriggerButton::U) {
            c.EdgeMask = bit;
            c.LaControl |= RisingEdge;
        } else if (down[n] == TriggerButton::D) {
            c.EdgeMask = bit;
        }
    }

    auto count = ParseDecimal(STriggerCounter);
    // A text that does not parse resets both the edit and the count to 1.
    if (!count) {
        STriggerCounter = "1";
        count = 1;
    }
    // The shown count n is stored as n - 1, so "10" stores 9.
    c.EventCount = std::uint16_t(*count - 1);

    // Position 16 means no post-trigger samples. Otherwise the value is the inverse of Fill: on
    // the workbench, position 8 gives (16-8)*64-1 = 511; on the driver, it gives 4095-2048 = 2047,
    // which reads back as 8.
    int p = std::clamp(TrackBar1, 0, 16);
    if (p == 16) {
        c.PostTrigger = 0;
    } else if (build == Build::Workbench) {
        c.PostTrigger = std::uint16_t((16 - p) * 64 - 1);
    } else {
        c.PostTrigger = std::uint16_t(4095 - 256 * p);
    }
    return c.LaControl;
}

TriggerDialogCaptions WorkbenchTriggerCaptions() {
    TriggerDialogCaptions c;
    c.form = "Trigger Setting";
    c.triggerPosition = "触发位置";
    c.triggerCounter = "事件记数";
    c.start = "开始";
    c.ok = "好";
    c.cancel = "取消";
    c.help = "帮助";
    return c;
}

std::string ChannelCheckCaption(int channel) { return "LAPOD." + std::to_string(channel); }

RunButtons AnalyzerRunButtons(const LaConfig& config, bool laRunning) {
    // In automatic mode both buttons are disabled; otherwise only the one that fits laRunning is
    // enabled.
    if (config.LaControl & la_control::Automatic) return {false, false};
    if (laRunning) return {false, true};
    return {true, false};
}

AnalyzerStatusFields AnalyzerStatusTexts(const LaConfig& config, const ProbeStatus& s) {
    // Automatic mode shows dashes. Otherwise the remaining count is shown plus one, the same way
    // as STriggerCounter.
    if (config.LaControl & la_control::Automatic) return {"C:------", "D:------"};
    return {"C:" + std::to_string(unsigned(s.RemainingEvents) + 1), "D:" + std::to_string(s.RemainingSamples)};
}

std::string FrequencyCaption(const ProbeStatus& s) { return "频率: " + GroupThousandsU(s.ProbeFrequency) + " Hz"; }

std::string CounterCaption(const ProbeStatus& s) { return "记数: " + GroupThousandsU(s.Count()); }

std::array<int, 8> ProbeImages(const ProbeStatus& s, bool asBus, int previousLp7) {
    std::array<int, 8> img{};
    if (!asBus) {
        for (int n = 0; n < 8; ++n) img[n] = s.State(n);
        return img;
    }
    // As a bus, LP0..LP6 show image 5 and LP7 shows a summary. It is 4 if any state is 2 or more,
    // 0 if no state is 1, and 1 if no state is 0. When 0 and 1 are mixed, it keeps previousLp7.
    for (int n = 0; n < 7; ++n) img[n] = 5;  // transparent
    bool any2 = false, any1 = false, any0 = false;
    for (int n = 0; n < 8; ++n) {
        int st = s.State(n);
        any2 |= st >= 2;
        any1 |= st == 1;
        any0 |= st == 0;
    }
    if (any2) img[7] = 4;
    else if (!any1) img[7] = 0;
    else if (!any0) img[7] = 1;
    else img[7] = previousLp7;
    return img;
}

ProbeSelection SelectProbe(const std::string& text, std::uint8_t probeSelect) {
    int input = 7;
    // Only a single digit from 0 to 6 is taken; anything else, including empty text or "7", gives
    // 7.
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '6') input = text[0] - '0';
    ProbeSelection sel;
    sel.input = input;
    sel.comboText = std::to_string(input);
    // Keeps the old high nibble, puts the input in the low bits and clears bit 7. For example, old
    // 0xA3 with input 5 gives 0x25, and register8 is 0x65.
    sel.probeSelect = std::uint8_t(((probeSelect & 0xF0) | input) & 0x7F);
    sel.register8 = std::uint8_t(sel.probeSelect + 64);
    return sel;
}

}  // namespace quillon::analyzer

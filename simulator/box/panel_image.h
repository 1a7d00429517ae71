#pragma once
// The 250-byte panel image as the box reads it: which keys drive which
// lines, and which lines its LEDs and digits show.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace quillon::sim::box {

constexpr std::size_t kPanelImageSize = 250;
constexpr int kIoLines = 48;
constexpr std::uint8_t kNoLine = 0xFF;
constexpr std::uint8_t kLedFollowsKey = 0xFE;

// Positions in the key arrays: K0 … K9, then the special keys.
constexpr int kClk0Key = 10, kClk1Key = 11, kResetKey = 12, kModeKey = 13, kKeys = 14;

enum class KeyType : std::uint8_t { None = 0, Rising = 1, Falling = 2, Toggle = 3, Counter = 4 };
enum class DigitKind : std::uint8_t { Off = 0, Hex = 1, Segments = 2 };

struct PanelImage {
    std::uint16_t devices = 0;             // peripheral devices the box switches on
    std::array<std::uint8_t, 2> clocks{};  // CLK0, CLK1 selection indexes
    std::array<KeyType, kKeys> keyTypes{};
    // Lines of each key: byte 0 for a one-line key, Bit 0 … Bit 3 for a counter.
    std::array<std::array<std::uint8_t, 4>, kKeys> keySlots{};
    std::array<std::uint8_t, 30> leds{};       // rows G, Y, R: a line, kLedFollowsKey or kNoLine
    std::array<std::uint8_t, 4> indicators{};  // CLK0, CLK1, RESET, MODE LEDs
    std::array<DigitKind, 10> digitKinds{};
    // Hex: Bit 0 … Bit 3 in bytes 0 … 3; segments: a … h.
    std::array<std::array<std::uint8_t, 8>, 10> digitSlots{};
};

// Nothing when the image is not one (wrong size or marker byte); key types
// and digit kinds beyond the known ones read as not connected.
std::optional<PanelImage> ParsePanelImage(std::span<const std::uint8_t> bytes);

}  // namespace quillon::sim::box

/*
 * Turns raw panel image bytes into a PanelImage by reading fixed offsets: the marker, devices,
 * clock indexes, key types and lines, LED and indicator lines, then digit kinds and digit lines,
 * which end at byte 198.
 */
#include "simulator/box/panel_image.h"

namespace quillon::sim::box {

std::optional<PanelImage> ParsePanelImage(std::span<const std::uint8_t> b) {
    if (b.size() < kPanelImageSize || b[0] != 0x55) return std::nullopt;
    PanelImage p;
    // Nine bits: byte 1 gives the low eight, and bit 0 of byte 2 gives the ninth.
    p.devices = std::uint16_t(b[1] | (b[2] & 1) << 8);
    p.clocks = {b[3], b[4]};
    for (int k = 0; k < kKeys; ++k) {
        std::uint8_t t = b[5 + k];
        // Only K0 … K9 count; a special key is never a counter.
        bool known = t <= 4 && !(t == 4 && k >= 10);
        p.keyTypes[k] = known ? KeyType(t) : KeyType::None;
        for (int j = 0; j < 4; ++j) p.keySlots[k][j] = b[19 + 4 * k + j];
    }
    for (int i = 0; i < 30; ++i) p.leds[i] = b[75 + i];
    for (int i = 0; i < 4; ++i) p.indicators[i] = b[105 + i];
    for (int d = 0; d < 10; ++d) {
        std::uint8_t kind = b[109 + d];
        p.digitKinds[d] = kind <= 2 ? DigitKind(kind) : DigitKind::Off;
        for (int j = 0; j < 8; ++j) p.digitSlots[d][j] = b[119 + 8 * d + j];
    }
    return p;
}

}  // namespace quillon::sim::box

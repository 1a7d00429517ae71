#pragma once
// The box's peripheral devices and the IO lines each one is wired to: the one
// table behind the device window (its boxes, captions and readings) and the
// design build's check of which lines a selected device uses.
#include <string>
#include <vector>

namespace quillon::panel {

// One signal of a device as the device window reads it back: one line's
// level, two lines side by side, an IO group (eight lines) as hexadecimal,
// or a line the box does not report (the 18B20's).
struct PeripheralSignal {
    enum Reading { Bit, Pair, Group, None } reading;
    int a = 0;  // Bit, None: the IO line; Pair: the first line; Group: the group number
    int b = 0;  // Pair: the second line
    const char* caption;
};

struct Peripheral {
    int bit;              // its DeviceFlags bit (DeviceBit)
    const char* control;  // the device window's check box
    const char* caption;  // the check box's text
    const char* name;     // in messages: "the speaker", …
    int pictureTag;       // the schematic picture (DevicePictureFile)
    std::vector<PeripheralSignal> lines;
};

// In the device window's order: speaker … CPU, then the UART.
const std::vector<Peripheral>& Peripherals();
const Peripheral* PeripheralOfBit(int bit);

// Every IO line the device is wired to, in ascending order.
std::vector<int> IoLinesOf(const Peripheral& device);

}  // namespace quillon::panel

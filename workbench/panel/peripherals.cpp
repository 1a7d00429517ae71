/*
 * Holds one static device table in the device window's order, with each row's DeviceFlags bit,
 * check box, captions, picture tag and signals. Everything else here is derived from that table.
 * PeripheralOfBit scans it linearly. IoLinesOf expands each signal into IO numbers: one line for
 * Bit and None, two for Pair, and eight for Group g (8g … 8g+7). It then sorts the result and
 * drops repeats.
 */
#include "workbench/panel/peripherals.h"

#include <algorithm>

#include "workbench/panel/panel_model.h"

namespace quillon::panel {

namespace {

// Short builders keep each table row on a few lines. B and N take one line, P takes two, and G
// takes a group number rather than a line.
PeripheralSignal B(const char* caption, int io) { return {PeripheralSignal::Bit, io, 0, caption}; }
PeripheralSignal P(const char* caption, int lo, int hi) { return {PeripheralSignal::Pair, lo, hi, caption}; }
PeripheralSignal G(const char* caption, int group) { return {PeripheralSignal::Group, group, 0, caption}; }
PeripheralSignal N(const char* caption, int io) { return {PeripheralSignal::None, io, 0, caption}; }

}  // namespace

const std::vector<Peripheral>& Peripherals() {
    // The function-local static is built on the first call and returned by reference, so pointers
    // from PeripheralOfBit stay valid afterwards. Group entries hold group numbers: G(..., 1)
    // stands for IO8 … IO15.
    static const std::vector<Peripheral> kDevices = {
        {DevSpeaker, "cbSPK", "喇叭", "the speaker", 1, {B("AUDIO(IO07):", 7)}},
        {DevParallelAdc,
         "cbPAD",
         "并行AD变换(ADC0809)",
         "the parallel ADC",
         2,
         {B("START(IO24):", 24), B("OE (IO34):", 34), B("EOC(IO25):", 25), G("D[7..0](IO8..IO15): ", 1),
          B("CLOCK(IO26):", 26)}},
        {DevSerialAdc,
         "cbSAD",
         "串行AD变换(TLC549)",
         "the serial ADC",
         3,
         {B("CLK (IO9):", 9), B("DATA(IO10):", 10), B("nCS (IO8):", 8), N("18B20(IO36):", 36)}},
        {DevSpiEeprom,
         "cb93C",
         "SPI E2PROM(93C46)",
         "the SPI EEPROM",
         8,
         {B("DI (IO10):", 10), B("SK (IO9 ):", 9), B("CS (IO8 ):", 8), B("DO (IO11):", 11)}},
        {DevVga,
         "cbVGA",
         "VGA显示控制",
         "the VGA port",
         6,
         {P("R(IO16,17):", 16, 17), P("G(IO18,19):", 18, 19), P("B(IO20,21):", 20, 21), B("HS(IO22):", 22),
          B("VS(IO23):", 23)}},
        {DevPs2, "cbPS2", "PS2接口", "the PS/2 port", 7, {B("CLK (IO7):", 7), B("DATA(IO6):", 6)}},
        {DevParallelDac,
         "cbPDA",
         "并行DA变换(DAC0832)",
         "the parallel DAC",
         4,
         {B("WR(IO13):", 13), G("D[7..0](IO23-IO16):", 2), B("CS(IO12):", 12)}},
        {DevSerialDac,
         "cbSDA",
         "串行DA变换(TLC5620)",
         "the serial DAC",
         5,
         {B("CLK (IO17):", 17), B("LDAC(IO19):", 19), B("LOAD(IO16):", 16), B("DATA(IO18):", 18)}},
        {DevI2cEeprom,
         "cb24C",
         "I2C E2PROM(24C02)",
         "the I2C EEPROM",
         9,
         {B("SDA(IO12):", 12), B("SCL(IO9 ):", 9), B("A0 (IO8 ):", 8)}},
        {DevDotMatrix,
         "cb8x8",
         "16x16 显示点阵",
         "the dot matrix",
         10,
         {G("ROW  (IO39-IO32):", 4), G("COL  (IO23-IO16):", 2), G("     (IO15-IO8):", 1), G("     (IO31-IO24):", 3)}},
        {DevCpu,
         "cbCPU",
         "CPU (STM32)",
         "the CPU",
         9,
         {B("SDA(IO8):", 8), B("SCL(IO9):", 9), B("RXD(IO3):", 3), B("TXD(IO2):", 2), B("nCS(IO4):", 4),
          B("DO (IO7):", 7), B("CLK(IO5):", 5), B("DI (IO6):", 6)}},
        {DevUart, "cbUART", "UART接口", "the UART", 10, {B("RXD(IO7):", 7), B("TXD(IO6):", 6)}},
    };
    return kDevices;
}

const Peripheral* PeripheralOfBit(int bit) {
    for (const Peripheral& d : Peripherals())
        if (d.bit == bit) return &d;
    return nullptr;
}

std::vector<int> IoLinesOf(const Peripheral& device) {
    std::vector<int> lines;
    for (const PeripheralSignal& s : device.lines) {
        switch (s.reading) {
            case PeripheralSignal::Bit:
            case PeripheralSignal::None: lines.push_back(s.a); break;
            case PeripheralSignal::Pair:
                lines.push_back(s.a);
                lines.push_back(s.b);
                break;
            case PeripheralSignal::Group:
                // Group g covers 8g to 8g+7. For example, group 2 yields IO16 … IO23.
                for (int i = 0; i < 8; ++i) lines.push_back(8 * s.a + i);
                break;
        }
    }
    // std::unique removes only adjacent equal values, so sorting must come first. For example, the
    // parallel ADC yields IO8 … IO15, 24, 25, 26 and 34.
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

}  // namespace quillon::panel

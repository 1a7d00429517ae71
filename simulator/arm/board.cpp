#include "simulator/arm/board.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quillon::sim {

namespace {
constexpr int kData = 2, kClockSelect = 3, kClockShift = 4, kStrobe = 6;

bool Rising(std::uint16_t before, std::uint16_t after, int line) {
    return !(before >> line & 1) && (after >> line & 1);
}
}  // namespace

WaveTable MakeWaveTable(WaveKind kind) {
    WaveTable t{};
    for (int i = 0; i < 256; ++i) {
        switch (kind) {
            case WaveKind::Sine:
                // The firmware's own constants: 3.1415926 and a divisor of 255, truncated.
                t[std::size_t(i)] = std::uint8_t(int(128.0 + 128.0 * std::sin(2.0 * 3.1415926 * i / 255.0)));
                break;
            case WaveKind::Square: t[std::size_t(i)] = i <= 127 ? 0 : 255; break;
            case WaveKind::Triangle: t[std::size_t(i)] = std::uint8_t(i <= 127 ? 2 * i : 511 - 2 * i); break;
            case WaveKind::Other: break;
        }
    }
    return t;
}

WaveKind ClassifyWaveTable(const WaveTable& table) {
    if (table == MakeWaveTable(WaveKind::Square)) return WaveKind::Square;
    if (table == MakeWaveTable(WaveKind::Triangle)) return WaveKind::Triangle;
    // Another maths library may round a sine value one step the other way.
    WaveTable sine = MakeWaveTable(WaveKind::Sine);
    for (std::size_t i = 0; i < table.size(); ++i)
        if (std::abs(int(table[i]) - int(sine[i])) > 1) return WaveKind::Other;
    return WaveKind::Sine;
}

std::uint16_t WaveTableChecksum(const WaveTable& table) {
    std::uint16_t sum = 0;
    for (auto b : table) sum = std::uint16_t(sum + b);
    return sum;
}

std::string DescribeWaveTable(const WaveTable& table) {
    switch (ClassifyWaveTable(table)) {
        case WaveKind::Sine: return "sine table";
        case WaveKind::Square: return "square table";
        case WaveKind::Triangle: return "triangle table";
        case WaveKind::Other: break;
    }
    char text[64];
    std::snprintf(text, sizeof text, "a table of no known kind, checksum 0x%04X", unsigned(WaveTableChecksum(table)));
    return text;
}

std::string DescribePortA(std::uint16_t outputs) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X:", unsigned(outputs));
    std::string high;
    for (int line = 0; line < 16; ++line)
        if (outputs >> line & 1) high += " PA" + std::to_string(line);
    return text + (high.empty() ? std::string(" all low") : high);
}

void ArmBoard::PortDriven(int port, std::uint16_t levels, std::uint16_t outputs) {
    if (port != 0) return;  // only port A reaches the box's registers
    std::uint16_t now = levels & outputs;
    std::lock_guard lock(mutex_);
    std::uint16_t before = portA_;
    if (now == before) return;
    portA_ = now;
    ++portAChanges_;
    history_.push_back(now);
    if (history_.size() > kHistory) history_.pop_front();
    int data = now >> kData & 1;
    if (Rising(before, now, kClockShift)) shift_ = std::uint16_t(shift_ << 1 | data);
    if (Rising(before, now, kClockSelect)) {
        clock_ = (clock_ << 1 | data) & 3;
        ++clockShifts_;
    }
    if (Rising(before, now, kStrobe)) {
        // The register holds the data byte (shifted first) above the address byte.
        memory_[shift_ & 0xFF] = std::uint8_t(shift_ >> 8);
        ++writes_;
    }
}

ArmBoard::Drive ArmBoard::BoxDrive(int port) {
    if (port != 1) return {};
    ++keySamples_;
    std::uint16_t mask = ((1u << kKeys) - 1) << kFirstKeyLine;
    std::uint16_t pressed = std::uint16_t(keysPressed_.load() << kFirstKeyLine);
    return {mask, std::uint16_t(mask & ~pressed)};
}

void ArmBoard::SetKey(int key, bool pressed) {
    if (key < 0 || key >= kKeys) return;
    std::uint8_t bit = std::uint8_t(1u << key);
    std::uint8_t before = pressed ? keysPressed_.fetch_or(bit) : keysPressed_.fetch_and(std::uint8_t(~bit));
    if (((before & bit) != 0) != pressed) keySamples_ = 0;
}

bool ArmBoard::KeyPressed(int key) const { return key >= 0 && key < kKeys && (keysPressed_.load() >> key & 1); }

WaveTable ArmBoard::WaveMemory() const {
    std::lock_guard lock(mutex_);
    return memory_;
}

std::uint64_t ArmBoard::WaveWrites() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

int ArmBoard::ClockSetting() const {
    std::lock_guard lock(mutex_);
    return clock_;
}

std::uint64_t ArmBoard::ClockShifts() const {
    std::lock_guard lock(mutex_);
    return clockShifts_;
}

std::uint16_t ArmBoard::PortAOutputs() const {
    std::lock_guard lock(mutex_);
    return portA_;
}

std::vector<std::uint16_t> ArmBoard::PortAHistory() const {
    std::lock_guard lock(mutex_);
    return {history_.begin(), history_.end()};
}

std::vector<std::string> ArmBoard::Report() {
    std::unique_lock lock(mutex_);
    Seen now{writes_, clockShifts_, portAChanges_};
    WaveTable memory = memory_;
    int clock = clock_;
    int portA = portA_;
    lock.unlock();

    std::vector<std::string> lines;
    if (now.writes == seen_.writes && now.writes > 0 && !(tableReported_ && memory == reportedTable_)) {
        lines.push_back("waveform memory: " + DescribeWaveTable(memory));
        reportedTable_ = memory;
        tableReported_ = true;
    }
    if (now.clockShifts == seen_.clockShifts && now.clockShifts > 0 && clock != reportedClock_) {
        lines.push_back("clock setting " + std::to_string(clock));
        reportedClock_ = clock;
    }
    bool portABusy = now.portAChanges != seen_.portAChanges;
    portABusy_ = portABusy ? portABusy_ + 1 : 0;
    if ((!portABusy && now.portAChanges > 0 && portA != reportedPortA_) || portABusy_ >= kBusyReports) {
        lines.push_back("GPIOA outputs " + DescribePortA(std::uint16_t(portA)) +
                        (portABusy ? " (still changing)" : ""));
        reportedPortA_ = portABusy ? -1 : portA;
        portABusy_ = 0;
    }
    seen_ = now;
    return lines;
}

}  // namespace quillon::sim

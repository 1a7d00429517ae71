// The reference designs, wired as the prepared experiments' mode files
// wire them: keys feed IO2 upwards, results come back from IO24 upwards,
// clocks arrive on IO0 (CLK0) and IO1 (CLK1).
#include <array>
#include <functional>

#include "simulator/box/design.h"

namespace quillon::sim::box {

namespace {
bool In(IoWord w, int line) { return (w >> line) & 1; }
IoWord Bit(int line, bool level) { return level ? IoWord(1) << line : 0; }

// An FPGA without a design: every line floats and reads low.
class Unconfigured : public Design {
public:
    Drive Evaluate(IoWord, std::uint64_t, std::uint64_t) override { return {}; }
};

// Experiment 1: a, b, cin on IO2 … IO4; sum on IO24, cout on IO25.
class FullAdder : public Design {
public:
    Drive Evaluate(IoWord in, std::uint64_t, std::uint64_t) override {
        const int total = In(in, 2) + In(in, 3) + In(in, 4);
        return {Bit(24, true) | Bit(25, true), Bit(24, total & 1) | Bit(25, total >= 2)};
    }
};

// Experiment 2: a on IO2, b on IO3, select s on IO4; y on IO24 is a while s is low.
class Mux2 : public Design {
public:
    Drive Evaluate(IoWord in, std::uint64_t, std::uint64_t) override {
        return {Bit(24, true), Bit(24, In(in, 4) ? In(in, 3) : In(in, 2))};
    }
};

// Experiment 4: d[3..0] on IO5 … IO2; segments a … g on IO24 … IO30, lit high.
class Seg7 : public Design {
public:
    Drive Evaluate(IoWord in, std::uint64_t, std::uint64_t) override {
        static constexpr std::array<std::uint8_t, 16> kSegments = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07,
                                                                   0x7F, 0x6F, 0x77, 0x7C, 0x39, 0x5E, 0x79, 0x71};
        return {IoWord(0x7F) << 24, IoWord(kSegments[(in >> 2) & 15]) << 24};
    }
};

// Experiment 8: a 4-bit up counter clocked by CLK0 (IO0), cleared at once
// while rst (IO2) is high, counting while ena (IO3) is high; Q3 … Q0 on
// IO27 … IO24 and the carry (count 15) on IO28.
class Counter4 : public Design {
public:
    Drive Evaluate(IoWord in, std::uint64_t clk0Rising, std::uint64_t) override {
        if (In(in, 2)) count_ = 0;
        else if (In(in, 3)) count_ = unsigned((count_ + clk0Rising) & 15);
        return {IoWord(0x1F) << 24, IoWord(count_) << 24 | Bit(28, count_ == 15)};
    }

private:
    unsigned count_ = 0;
};

struct Entry {
    DesignInfo info;
    std::function<std::unique_ptr<Design>()> make;
};

const std::vector<Entry>& Table() {
    static const std::vector<Entry> table = {
        {{kUnconfigured, "unconfigured FPGA: drives nothing"}, [] { return std::make_unique<Unconfigured>(); }},
        {{"full-adder", "experiment 1: full adder (IO2-IO4 in, sum IO24, carry IO25)"},
         [] { return std::make_unique<FullAdder>(); }},
        {{"mux2", "experiment 2: 2-to-1 multiplexer (a IO2, b IO3, s IO4, y IO24)"},
         [] { return std::make_unique<Mux2>(); }},
        {{"seg7", "experiment 4: 7-segment decoder (d IO5-IO2, segments a-g IO24-IO30)"},
         [] { return std::make_unique<Seg7>(); }},
        {{"counter4", "experiment 8: 4-bit counter on CLK0, clear IO2, enable IO3, Q IO27-IO24, carry IO28"},
         [] { return std::make_unique<Counter4>(); }},
    };
    return table;
}
}  // namespace

const std::vector<DesignInfo>& KnownDesigns() {
    static const std::vector<DesignInfo> infos = [] {
        std::vector<DesignInfo> v;
        for (const auto& e : Table()) v.push_back(e.info);
        return v;
    }();
    return infos;
}

std::unique_ptr<Design> MakeDesign(const std::string& name) {
    for (const auto& e : Table())
        if (e.info.name == name) return e.make();
    return nullptr;
}

}  // namespace quillon::sim::box

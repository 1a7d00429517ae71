// The experiment box through a real pseudo-terminal: a panel image loaded
// as the host loads it, keys and clocks set, the panel read back while the
// FPGA's design follows its inputs.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

#include "simulator/jtag/fpga.h"
#include "simulator/simulator.h"
#include "simulator/tests/host_side.h"
#include "simulator/tests/jtag_steps.h"

namespace quillon::sim::test {
namespace {

constexpr std::uint64_t kSecond = 1000000000;

// A panel image written the way the workbench builds it, for the few
// elements a test needs. Key types: 1 rising, 2 falling, 3 toggle, 4 counter.
class Image {
public:
    Image() {
        b_.assign(250, 0);
        b_[0] = 0x55;
        b_[1] = 0x80;
        b_[3] = b_[4] = 10;
        std::fill(b_.begin() + 19, b_.begin() + 75, 0xFF);
        b_[19 + 4 * 10] = 0;
        b_[19 + 4 * 11] = 1;
        std::fill(b_.begin() + 75, b_.begin() + 109, 0xFF);
        b_[105] = 0;
        b_[106] = 1;
        std::fill(b_.begin() + 119, b_.begin() + 199, 0xFF);
    }
    // `lines`: one line, or a counter's lines Bit 3 first as the mode files list them.
    Image& Key(int k, int type, std::vector<int> lines) {
        b_[5 + k] = std::uint8_t(type);
        for (std::size_t j = 0; j < lines.size(); ++j) b_[19 + 4 * k + j] = std::uint8_t(lines[lines.size() - 1 - j]);
        return *this;
    }
    Image& Led(int index, int line) {  // 0 … 29: rows G, Y, R
        b_[75 + index] = std::uint8_t(line);
        return *this;
    }
    Image& Hex(int d, std::vector<int> bit3First) {
        b_[109 + d] = 1;
        for (int j = 0; j < 4; ++j) b_[119 + 8 * d + j] = std::uint8_t(bit3First[3 - j]);
        return *this;
    }
    Image& Segments(int d, std::vector<int> aToH) {
        b_[109 + d] = 2;
        for (std::size_t j = 0; j < aToH.size(); ++j) b_[119 + 8 * d + j] = std::uint8_t(aToH[j]);
        return *this;
    }
    Image& Clocks(int clk0, int clk1) {
        b_[3] = std::uint8_t(clk0);
        b_[4] = std::uint8_t(clk1);
        return *this;
    }
    Image& Byte(int at, std::uint8_t v) {
        b_[at] = v;
        return *this;
    }
    const Bytes& bytes() const { return b_; }

private:
    Bytes b_;
};

// Experiments 1 and 2: three toggle keys on IO2 … IO4, results on IO24 (and IO25), row R shows the keys.
Image ThreeKeys() {
    return Image().Key(0, 3, {2}).Key(1, 3, {3}).Key(2, 3, {4}).Led(0, 24).Led(1, 25).Led(20, 0xFE).Led(21, 0xFE).Led(
        22, 0xFE);
}
// Experiment 4: a counter key on IO5 … IO2 shown on S1, the decoder's segments on S0.
Image Decoder() {
    return Image().Key(0, 4, {5, 4, 3, 2}).Hex(1, {5, 4, 3, 2}).Segments(0, {24, 25, 26, 27, 28, 29, 30});
}
// Experiment 8: rst on IO2, ena on IO3, the count on S0 and G0 … G3, carry on G4, CLK0 at 1 Hz.
Image Counter() {
    return Image()
        .Clocks(10, 10)
        .Key(0, 3, {2})
        .Key(1, 3, {3})
        .Hex(0, {27, 26, 25, 24})
        .Led(0, 24)
        .Led(1, 25)
        .Led(2, 26)
        .Led(3, 27)
        .Led(4, 28);
}

struct Panel {
    std::array<std::uint8_t, 6> groups{};
    std::uint16_t keyLevels = 0;
    std::array<std::uint8_t, 14> keyValues{};
    bool Io(int n) const { return (groups[n / 8] >> (n % 8)) & 1; }
};

class BoxTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("QUILLON_NO_SYSFS", "1", 1); }

    Simulator& Start(const std::string& design, bool manualClock = false) {
        Options o;
        o.portsDir = dir.path();
        o.design = design;
        o.manualBoxClock = manualClock;
        sim = std::make_unique<Simulator>(o);
        EXPECT_TRUE(sim->Start());
        EXPECT_TRUE(host.Open(sim->devicePath()));
        return *sim;
    }
    void Load(const Image& image) {
        host.SendDataBlock(image.bytes());
        Ack({1, 19, 3});
    }
    void Keys(std::array<std::uint8_t, 14> states) {
        Bytes body{1, 19, 6};
        body.insert(body.end(), states.begin(), states.end());
        body.resize(body.size() + 5, 0);
        Ack(body);
    }
    void Ack(const Bytes& body) {
        auto r = host.Exchange(body);
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, MakeFrame({2, 19, body[2]}));
    }
    Panel Read() {
        Panel p;
        auto r = host.Exchange({1, 19, 4});
        EXPECT_TRUE(r);
        if (!r || r->size() != 43) {  // 42 bytes and the checksum
            ADD_FAILURE() << "panel state of " << (r ? r->size() : 0) << " bytes";
            return p;
        }
        EXPECT_EQ((*r)[1], 2);
        EXPECT_EQ((*r)[2], 19);
        for (int g = 0; g < 6; ++g) p.groups[g] = (*r)[3 + g];
        p.keyLevels = std::uint16_t((*r)[9] | (*r)[10] << 8);
        for (int k = 0; k < 14; ++k) p.keyValues[k] = (*r)[11 + k];
        return p;
    }

    TempDir dir;
    HostSide host;
    std::unique_ptr<Simulator> sim;
};

TEST_F(BoxTest, CombinationalDesignsFollowTheKeys) {
    struct Case {
        const char* design;
        std::function<std::pair<bool, bool>(bool, bool, bool)> expect;  // IO24, IO25 from IO2, IO3, IO4
    };
    const Case cases[] = {
        {"full-adder",
         [](bool a, bool b, bool c) {
             return std::pair{(a + b + c) % 2 == 1, a + b + c >= 2};
         }},
        {"mux2",
         [](bool a, bool b, bool s) {
             return std::pair{s ? b : a, false};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.design);
        Simulator& s = Start(c.design);
        Load(ThreeKeys());
        for (int v = 0; v < 8; ++v) {
            SCOPED_TRACE(v);
            const bool a = v & 1, b = v & 2, cin = v & 4;
            Keys({a, b, cin});
            Panel p = Read();
            auto [y0, y1] = c.expect(a, b, cin);
            EXPECT_EQ(p.Io(2), a);
            EXPECT_EQ(p.Io(3), b);
            EXPECT_EQ(p.Io(4), cin);
            EXPECT_EQ(p.Io(24), y0);
            EXPECT_EQ(p.Io(25), y1);
            EXPECT_EQ(p.keyLevels, v);
            EXPECT_EQ(p.keyValues[0], a);
            EXPECT_EQ(p.keyValues[2], cin);
            // Nothing else on the lines: the design drives its outputs only.
            EXPECT_EQ(p.groups[0] & ~0x1C, 0);
            auto view = s.Box();
            EXPECT_EQ(view.leds[0], y0);
            EXPECT_EQ(view.leds[20], a);
            EXPECT_EQ(view.leds[22], cin);
        }
        host.Close();
        s.Stop();
    }
}

TEST_F(BoxTest, KeyTypesDriveTheirLines) {
    Start("none");
    // K0 rising on IO8, K1 falling on IO9, K2 toggle on IO10, K3 a counter on IO15 … IO12 (Bit 3 first).
    Load(Image().Key(0, 1, {8}).Key(1, 2, {9}).Key(2, 3, {10}).Key(3, 4, {15, 14, 13, 12}));
    struct Case {
        std::array<std::uint8_t, 14> keys;
        std::uint8_t g1;
        std::uint16_t keyLevels;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, 0x02, 0x0},     // a falling key idles high
        {{1, 1, 1, 0}, 0x05, 0x7},     // held: rising high, falling low; toggle on
        {{0, 0, 1, 9}, 0x96, 0xC},     // count 9: IO12 and IO15
        {{0, 0, 0, 0x1F}, 0xF2, 0x8},  // a count past 15 drives its low four bits
    };
    for (const Case& c : cases) {
        Keys(c.keys);
        Panel p = Read();
        EXPECT_EQ(p.groups[1], c.g1);
        EXPECT_EQ(p.keyLevels, c.keyLevels);
        EXPECT_EQ(p.groups[3], 0);  // an unconfigured FPGA drives nothing
    }
    // After BoxStop the keys no longer reach their lines.
    Ack({1, 19, 16});
    EXPECT_EQ(Read().groups[1], 0);
}

TEST_F(BoxTest, SevenSegmentDecoderShowsTheCounterKey) {
    Simulator& s = Start("seg7");
    Load(Decoder());
    const std::uint8_t segments[16] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07,
                                       0x7F, 0x6F, 0x77, 0x7C, 0x39, 0x5E, 0x79, 0x71};
    for (std::uint8_t d = 0; d < 16; ++d) {
        Keys({d});
        Panel p = Read();
        EXPECT_EQ(p.groups[3], segments[d]) << int(d);
        EXPECT_EQ((p.groups[0] >> 2) & 15, d);
        auto view = s.Box();
        EXPECT_EQ(view.digits[1], d);
        EXPECT_EQ(view.digits[0], segments[d]);
    }
}

TEST_F(BoxTest, CounterCountsClockEdgesWhileEnabledAndClearsAtOnce) {
    Simulator& s = Start("counter4", true);
    Load(Counter());
    auto count = [&] { return Read().groups[3] & 0x1F; };
    s.AdvanceBoxClock(3 * kSecond);
    EXPECT_EQ(count(), 0);  // not enabled
    Keys({0, 1});
    s.AdvanceBoxClock(5 * kSecond);  // CLK0 at 1 Hz rises half a period after it starts
    EXPECT_EQ(count(), 5);
    s.AdvanceBoxClock(kSecond / 4);
    EXPECT_EQ(count(), 5);
    Keys({1, 1});
    EXPECT_EQ(count(), 0);  // asynchronous: no clock edge needed
    s.AdvanceBoxClock(2 * kSecond);
    EXPECT_EQ(count(), 0);
    Keys({0, 1});
    s.AdvanceBoxClock(15 * kSecond);
    EXPECT_EQ(count(), 0x1F);  // 15 with its carry on IO28
    EXPECT_EQ(s.Box().digits[0], 15);
    // CLK0 at 100 Hz: ten edges in a tenth of a second.
    Ack({1, 19, 7, 8, 10});
    s.AdvanceBoxClock(kSecond / 10);
    EXPECT_EQ(count(), 9);
    EXPECT_EQ(s.Box().clocks[0], 8);
    // A selection beyond the list stops the generator rather than guessing a rate.
    Ack({1, 19, 7, 11, 10});
    s.AdvanceBoxClock(5 * kSecond);
    Panel p = Read();
    EXPECT_EQ(p.groups[3] & 15, 9);
    EXPECT_FALSE(p.Io(0));
}

TEST_F(BoxTest, ClockKeyInUseClocksByHandInsteadOfTheGenerator) {
    Simulator& s = Start("counter4", true);
    Load(Counter().Clocks(0, 10).Byte(15, 3));  // the CLK0 key as a toggle key
    Keys({0, 1});
    s.AdvanceBoxClock(kSecond);
    EXPECT_EQ(Read().groups[3] & 15, 0);  // 100 MHz would have counted: the key has the line
    for (int press = 1; press <= 3; ++press) {
        std::array<std::uint8_t, 14> keys{0, 1};
        keys[10] = 1;
        Keys(keys);
        Panel p = Read();
        EXPECT_TRUE(p.Io(0));
        EXPECT_EQ(p.groups[3] & 15, press);
        keys[10] = 0;
        Keys(keys);
        EXPECT_FALSE(Read().Io(0));
    }
}

TEST_F(BoxTest, ImageThatIsNoPanelIsIgnored) {
    Start("full-adder");
    Load(ThreeKeys());
    Keys({1, 1});
    EXPECT_TRUE(Read().Io(25));
    Image bad;
    bad.Byte(0, 0x54);
    Load(bad);
    Panel p = Read();
    EXPECT_TRUE(p.Io(2));
    EXPECT_TRUE(p.Io(25));
}

// Programming selects the design: the configuration carries a marker naming it.
TEST_F(BoxTest, ConfigurationMarkerSelectsTheDesign) {
    Simulator& s = Start("none");
    LineSink line(host);
    StepWriter steps(line);
    std::string marker = "QUILLON-DESIGN:full-adder";
    Bytes image(jtag::kEp4ce15ConfigurationBits / 8, 0xFF);  // a whole configuration
    std::copy(marker.begin(), marker.end(), image.begin() + 8);
    EXPECT_EQ(s.Box().design, "none");
    steps.Scan(true, 10, {0x02, 0x00});  // PROGRAM
    steps.RunTest(12000);
    steps.Scan(false, image.size() * 8, image);
    EXPECT_EQ(s.Box().design, "none");   // configured, not started
    steps.Scan(true, 10, {0x03, 0x00});  // STARTUP
    steps.RunTest(1000);
    EXPECT_EQ(s.Box().design, "full-adder");
    Load(ThreeKeys());
    Keys({1, 0, 1});
    Panel p = Read();
    EXPECT_FALSE(p.Io(24));
    EXPECT_TRUE(p.Io(25));
    // Programming again stops the design until the new one starts.
    steps.Scan(true, 10, {0x02, 0x00});
    EXPECT_FALSE(Read().Io(25));
    EXPECT_EQ(line.failures, 0);
}

TEST_F(BoxTest, ProgramRefusesAnUnknownDesign) {
    const std::string program = QUILLON_SIM_PROGRAM;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(program.c_str(), program.c_str(), "--ports-dir", dir.path().c_str(), "--design", "adder9", nullptr);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 127);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace quillon::sim::test

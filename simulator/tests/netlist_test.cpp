// The simulated FPGA's netlist evaluator: what it refuses at load, and the
// flip-flop behaviour designs rely on (asynchronous reset, clock enable,
// clocks made by other flip-flops, latches).
#include <gtest/gtest.h>

#include <string>

#include "simulator/fpga_eval/netlist.h"

namespace quillon::sim::fpga_eval {
namespace {

std::vector<std::uint8_t> Packed(const std::string& body, std::string before = "\xFF\xFF") {
    std::string text = before + "QUILLON-NETLIST 1 " + std::to_string(body.size()) + "\n" + body + "\xFF\xFF\xFF";
    return {text.begin(), text.end()};
}

LoadResult Load(const std::string& body) {
    auto bytes = Packed(body);
    auto at = FindNetlist(bytes);
    EXPECT_TRUE(at);
    return LoadNetlist(bytes, at.value_or(0));
}

TEST(Netlist, RefusesWhatCannotRun) {
    struct Case {
        const char* name;
        std::string body;
        const char* error;
    } cases[] = {
        {"loop", "top t\nnets 5\nname 3 x\nin 2 2\ng and 3 2 4\ng not 4 3\nout 3 24\nend\n",
         "combinational loop through net"},
        {"two drivers", "top t\nnets 4\nin 2 2\ng not 3 2\ng buf 3 2\nend\n", "more than one driver"},
        {"driven input", "top t\nnets 3\nin 2 2\ng not 2 1\nend\n", "more than one driver"},
        {"net out of range", "top t\nnets 3\nin 2 2\ng not 7 2\nend\n", "bad net"},
        {"line out of range", "top t\nnets 3\nin 2 48\nend\n", "bad port line"},
        {"unknown gate", "top t\nnets 3\ng maj 2 1 1\nend\n", "unknown gate"},
        {"no end", "top t\nnets 3\nin 2 2\n", "cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadResult r = Load(c.body);
        EXPECT_FALSE(r.netlist);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
    // A length beyond what arrived is a configuration cut short.
    std::string text = "QUILLON-NETLIST 1 500\ntop t\nend\n";
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    EXPECT_NE(LoadNetlist(bytes, 0).error.find("cut short"), std::string::npos);
    // The loop's message names the net.
    EXPECT_NE(Load(cases[0].body).error.find("'x'"), std::string::npos);
}

// A toggle flip-flop on IO0 with asynchronous reset on IO2 and enable on IO3,
// and a second one clocked by the first one's output: a ripple counter.
const char* kRipple =
    "top ripple\nnets 9\n"
    "in 2 0\nin 3 2\nin 4 3\n"
    "ff 5 6 2 1 4 1 0 1 3 1 0\n"
    "g not 6 5\n"
    "ff 7 8 5 0 1 1 0 1 3 1 0\n"
    "g not 8 7\n"
    "out 5 24\nout 7 25\nend\n";

TEST(Netlist, FlipFlopsCountAndClearAsTheirPinsSay) {
    LoadResult r = Load(kRipple);
    ASSERT_TRUE(r.netlist) << r.error;
    NetlistDesign d(std::move(*r.netlist));
    const box::IoWord ena = 1u << 3, rst = 1u << 2;
    auto count = [](box::Drive drive) { return int((drive.levels >> 24) & 3); };
    EXPECT_EQ(d.Evaluate(ena, 0, 0).mask, box::IoWord(3) << 24);
    // The second stage takes the falling edge of the first: two bits of a binary count.
    EXPECT_EQ(count(d.Evaluate(ena, 1, 0)), 1);
    EXPECT_EQ(count(d.Evaluate(ena, 1, 0)), 2);
    EXPECT_EQ(count(d.Evaluate(ena, 5, 0)), 3);  // 7 mod 4
    // Without enable the first stage holds; IO1's edges clock nothing here.
    EXPECT_EQ(count(d.Evaluate(0, 3, 9)), 3);
    // Reset clears at once and holds the count against the clock.
    EXPECT_EQ(count(d.Evaluate(ena | rst, 0, 0)), 0);
    EXPECT_EQ(count(d.Evaluate(ena | rst, 4, 0)), 0);
    EXPECT_EQ(count(d.Evaluate(ena, 2, 0)), 2);
    EXPECT_EQ(d.droppedEdges(), 0u);
}

TEST(Netlist, LatchFollowsWhileOpenAndHoldsWhenClosed) {
    LoadResult r = Load("top l\nnets 5\nin 2 2\nin 3 3\nlatch 4 2 3 1 0 1 0 1 0\nout 4 30\nend\n");
    ASSERT_TRUE(r.netlist) << r.error;
    NetlistDesign d(std::move(*r.netlist));
    const box::IoWord data = 1u << 2, open = 1u << 3;
    auto q = [](box::Drive drive) { return (drive.levels >> 30) & 1; };
    EXPECT_EQ(q(d.Evaluate(data, 0, 0)), 0u);
    EXPECT_EQ(q(d.Evaluate(data | open, 0, 0)), 1u);
    EXPECT_EQ(q(d.Evaluate(0, 0, 0)), 1u);
    EXPECT_EQ(q(d.Evaluate(open, 0, 0)), 0u);
}

TEST(Netlist, AClockTooFastForTheBudgetRunsScaled) {
    LoadResult r = Load(kRipple);
    ASSERT_TRUE(r.netlist);
    NetlistDesign d(std::move(*r.netlist), /*budgetNs=*/0);
    d.Evaluate(1u << 3, 100000, 0);
    EXPECT_GT(d.droppedEdges(), 0u);
    EXPECT_LT(d.droppedEdges(), 100000u);
}

}  // namespace
}  // namespace quillon::sim::fpga_eval

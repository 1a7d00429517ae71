// quillon-cli's instrument update, run as the program it is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/process.h"
#include "simulator/simulator.h"
#include "testing/pty_peer.h"
#include "testing/sim_rig.h"
#include "tools/tests/cli_rig.h"

using namespace quillon;
using quillon::testing::SimRig;

namespace {

// quillon-cli info --update carries the build's stand-ins: a real instrument
// with other firmware is refused and left as it was.
TEST(CliUpdate, LeavesARealInstrumentWithStandInsUntouched) {
    if (std::filesystem::exists(std::filesystem::path(QUILLON_TEST_SOURCE_DIR) / "data" / "firmware" / "FIRMWARE.BIN"))
        GTEST_SKIP() << "the build carries the maker's images, which a real instrument takes";
    sim::Options o;
    o.firmwareVersion = 152;
    o.identifyAsSimulator = false;
    SimRig rig(o);
    ASSERT_TRUE(rig.started());
    sim::Simulator& simulator = rig.sim();
    auto before = simulator.FlashSnapshot();
    auto r = cli_test::Cli({"--ports-dir", rig.portsDir().string(), "info", "--update"}, 60000);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    std::string folder = (std::filesystem::path(QUILLON_BUILD_DIR) / "FIRMWARE").string();
    EXPECT_NE(r.output.find("FIRMWARE.BIN, LA.BIN, WG.BIN are missing from " + folder), std::string::npos) << r.output;
    EXPECT_EQ(simulator.Reenumerations(), 0);
    EXPECT_TRUE(simulator.FlashSnapshot() == before);
}

}  // namespace

// quill-host --gui: the driver's settings dialog opened the way the IDE opens
// it, on the GUI thread while the script waits on its own, against the
// simulated instrument; the dialog is driven by the script's "ui" lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "armdriver/tests/probe_fixture.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

class QuillHostGui : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root.path() / "ARM" / "Flash");
        fs::copy_file(fs::path(QUILLON_TEST_SOURCE_DIR) / "../shared/corpus/flm/STM32F10x_512.FLM",
                      root.path() / "ARM" / "Flash" / "STM32F10x_512.FLM");
        fs::create_directories(root.path() / "Demo");
        std::ofstream(root.path() / "Demo" / "Demo.uvprojx")
            << "<Project>\n<Targets>\n<Target>\n<TargetOption>\n<TargetCommonOption>\n"
               "<Device>STM32F103RC</Device>\n<Vendor>STMicroelectronics</Vendor>\n"
               "<PackID>Keil.STM32F1xx_DFP.2.3.0</PackID>\n"
               "<Cpu>CPUTYPE(\"Cortex-M3\") CLOCK(72000000)</Cpu>\n"
               "<FlashDriverDll>UL2CM3(-S0 -C0 -P0 -FD20000000 -FC1000 -FN1 -FF0STM32F10x_512 -FS08000000 "
               "-FL080000)</FlashDriverDll>\n";
    }
    std::vector<std::string> Run(const std::string& script) {
        setenv("QUILLON_NO_SYSFS", "1", 1);
        setenv("QUILLON_PORTS_DIR", instrument.portsDir().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        auto path = root.path() / "session.txt";
        std::ofstream(path) << script;
        auto r = quillon::platform::RunProcess(
            {QUILL_HOST_PROGRAM, "--gui", "--root", root.path().string(), path.string()}, 120000);
        EXPECT_TRUE(r.started);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        std::vector<std::string> lines;
        std::istringstream in(r.output);
        for (std::string l; std::getline(in, l);)
            if (l.rfind("QStandardPaths", 0) != 0 && l.find("propagateSizeHints") == std::string::npos)
                lines.push_back(l);
        return lines;
    }
    quillon::testing::TempDir root;
    quillon::arm::testing::ProbeInstrument instrument;
};

TEST_F(QuillHostGui, TheSettingsDialogIdentifiesTheChipAndShowsTheProjectsAlgorithm) {
    std::string project = (root.path() / "Demo" / "Demo_Target 1.dep").string();
    std::string picture = (root.path() / "settings.png").string();
    auto out = Run("project " + project +
                   "\n"
                   "ui wait TSetOpt\n"
                   "ui show eSerial\n"
                   "ui show eIDCODE\n"
                   "ui show eDeviceName\n"
                   "ui show eDeviceType\n"
                   "ui set eJTAGVolt 5.0V\n"
                   "ui show eJTAGVolt\n"
                   "ui page PageControl 1\n"
                   "ui show AlgoGrid\n"
                   "ui set cRun on\n"
                   "ui grab TSetOpt " +
                   picture +
                   "\n"
                   "ui click TSetOpt.OKBtn\n"
                   "settings -O32768 -F7\n");
    std::vector<std::string> expected = {
        "= 0",
        "DllUv3Cap(1) = 1",
        "ui: eSerial = QUILLON SWD V1.00",
        "ui: eIDCODE = 0x1BA01477 (disabled)",
        "ui: eDeviceName = Cortex-M3 (disabled)",
        "ui: eDeviceType = Cortex-M3 (disabled)",
        "ui: eJTAGVolt = 3.3V",
        "ui: AlgoGrid = 1 rows",
        "  STM32F10x High-density Flash | On-chip Flash | 0x08000000 - 0x0807FFFF | 0x00000000",
    };
    for (const auto& line : expected) EXPECT_NE(std::find(out.begin(), out.end(), line), out.end()) << line;
    auto options = std::find_if(out.begin(), out.end(), [](const auto& l) { return l.rfind("options:", 0) == 0; });
    ASSERT_NE(options, out.end());
    // The project's device and algorithm, "Reset and Run" added, the settings the dialog forces.
    for (const char* part : {" -O32768 -F15 ", "-Q0\"STM32F10x_512.FLM\"", "-L008000000 -N000080000",
                             "-WI\"STM32F103RC\"", "-WC4 ", "-WA147 -WB1 ", "-AB20000000 -AS00001000"})
        EXPECT_NE(options->find(part), std::string::npos) << part << " in " << *options;
    EXPECT_GT(fs::file_size(picture), 1000u);
}

// One IDE session opens every window of the driver, one after the other and
// the settings twice: the script finds each window as it comes, and what the
// windows report after the last command still reaches the output.
TEST_F(QuillHostGui, EveryWindowOpensInOneRun) {
    std::string project = (root.path() / "Demo" / "Demo_Target 1.dep").string();
    auto out = Run("project " + project +
                   "\n"
                   // The settings, kept and then cancelled.
                   "ui wait TSetOpt\n"
                   "ui show eIDCODE\n"
                   "ui click TSetOpt.OKBtn\n"
                   "settings -O32768 -F7\n"
                   "ui wait TSetOpt\n"
                   "ui show eIDCODE\n"
                   "ui click TSetOpt.Cancel\n"
                   "settings -O32768 -F7\n"
                   // A session tracing: the trace window and its three dialogs.
                   "init -O32768 -F7 -WA147 -WL1\n"
                   "run\n"
                   "ui wait TFSWV\n"
                   "ui show TFSWV\n"
                   "ui click DWT1Set\n"
                   "ui wait TDWT\n"
                   "ui show TDWT\n"
                   "ui click TDWT.Cancel\n"
                   "ui click UserSet\n"
                   "ui wait TEasySet\n"
                   "ui show TEasySet\n"
                   "ui click TEasySet.Cancel\n"
                   "ui set cMask on\n"
                   "ui click Mask\n"
                   "ui wait TMask\n"
                   "ui show TMask\n"
                   "ui click TMask.Cancel\n"
                   "ui settle\n"
                   "close\n"
                   // A session with the logic analyser: its window and trigger dialog.
                   "init -O32768 -F7 -WA147 -WL2\n"
                   "run\n"
                   "ui wait TLAForm\n"
                   "ui show TLAForm\n"
                   "ui click bSetLA\n"
                   "ui wait TFLASet\n"
                   "ui show TriggerMode\n"
                   "ui click TFLASet.Cancel\n");
    std::vector<std::string> expected = {
        "DllUv3Cap(1) = 1",
        "DllUv3Cap(1) = 0",
        "AG_Init(0x100) = 0",
        "AG_Init(0x40D) = 0",
        "AG_Init(0x40C) = 0",
        "ui: TFSWV = Tracer",
        "ui: TDWT = DWT1 Setting",
        "ui: TEasySet = Easy Setting",
        "ui: TMask = Mask",
        "ui: TLAForm = 逻辑分析仪",
        "ui: TriggerMode = Auto (controlled by emulator)",
    };
    std::string all;
    for (const auto& l : out) all += l + "\n";
    for (const auto& line : expected)
        EXPECT_NE(std::find(out.begin(), out.end(), line), out.end()) << line << " in\n" << all;
    EXPECT_EQ(std::count(out.begin(), out.end(), "ui: eIDCODE = 0x1BA01477 (disabled)"), 2) << all;
    EXPECT_EQ(all.find("ui: no "), std::string::npos) << all;
    EXPECT_EQ(all.find("did not finish"), std::string::npos) << all;
    EXPECT_EQ(all.find("stayed disabled"), std::string::npos) << all;
}

}  // namespace

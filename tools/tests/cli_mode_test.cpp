// quillon-cli's mode commands, run as the program they are.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/process.h"
#include "testing/pty_peer.h"
#include "workbench/panel/mode_file.h"

using namespace quillon;

namespace {

platform::ProcessResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), QUILLON_CLI_PROGRAM);
    return platform::RunProcess(args, 20000);
}

std::string ModeFile(int n) {
    return (std::filesystem::path(QUILLON_ROOT_DIR) / "MODE" / ("M" + std::to_string(n) + ".MOD")).string();
}

TEST(CliMode, ImageIsOneLineOfTwoHundredFiftyHexNumbers) {
    auto r = Cli({"mode", "image", ModeFile(1)});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // "HH HH … HH\n": 250 numbers, single blanks, one line.
    ASSERT_EQ(r.output.size(), 250u * 3);
    for (size_t i = 0; i < r.output.size(); ++i) {
        char c = r.output[i];
        if (i % 3 == 2) EXPECT_EQ(c, i + 1 == r.output.size() ? '\n' : ' ') << i;
        else EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << i;
    }
    panel::PanelModel model;
    panel::LoadMode(model, *panel::ReadModeFile(ModeFile(1)).mode);
    EXPECT_EQ(r.output, panel::ImageHexLine(model.BuildPanelImage()) + "\n");

    auto fresh = Cli({"mode", "image", "--new"});
    ASSERT_EQ(fresh.exitCode, 0);
    EXPECT_EQ(fresh.output.substr(0, 18), "55 80 00 0A 0A 00 ");
}

TEST(CliMode, ExportWritesTheModeFileBlock) {
    auto r = Cli({"mode", "export", ModeFile(12)});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.substr(0, 22), "{\r\n   12,  // mode  \r\n");
    EXPECT_EQ(r.output.substr(r.output.size() - 4), "},\r\n");
}

TEST(CliMode, ABadFileIsOneLineOnErrorAndStatusOne) {
    quillon::testing::TempDir dir;
    std::string shortFile = (dir.path() / "SHORT.MOD").string();
    std::ofstream(shortFile) << "Tarn QUILLON Mode File";
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"mode", "image", shortFile},
                                               {"mode", "export", shortFile},
                                               {"mode", "image", (dir.path() / "NONE.MOD").string()}}) {
        auto r = Cli(args);
        EXPECT_EQ(r.exitCode, 1) << args[2];
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
        EXPECT_EQ(r.output.rfind("quillon-cli: ", 0), 0u) << r.output;
    }
}

}  // namespace

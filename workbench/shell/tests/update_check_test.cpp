// 检查更新 in the mode window of the running workbench, against a real HTTP
// server on 127.0.0.1.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <fstream>

#include "testing/pty_peer.h"
#include "update/tests/http_server.h"
#include "workbench/panel/ui/ana_form.h"
#include "workbench/shell/desktop_file.h"
#include "workbench/shell/ui/workbench_app.h"

using namespace quillon::workbench;
using namespace quillon::workbench::ui;

namespace {

// The texts of the recorded message boxes, in the order they were shown.
std::vector<std::string> Texts(const quillon::platform::RecordingMessageBoxes& boxes) {
    std::vector<std::string> out;
    for (const auto& b : boxes.boxes()) out.push_back(b.text);
    return out;
}

TEST(UpdateCheck, OffersTheUpdateStartsTheUpdaterAndEndsTheWorkbench) {
    ::setenv("QUILLON_NO_SYSFS", "1", 1);
    quillon::testing::TempDir root, ports;
    const auto bin = root.path() / "bin";
    std::filesystem::create_directories(bin);
    // An updater file is placed beside the program; starting it is replaced below, so its content
    // is never run.
    std::ofstream(bin / "tvu") << "updater";
    quillon::update::testing::TestHttpServer server;
    // The listing names QUILLON.EXE and TVU.EXE with versions, and the test expects it to count as
    // an update.
    server.Set("/app/update/EMU/UPDATE.TXT", "QUILLON.EXE, V121\r\nTVU.EXE, V310\r\n");

    quillon::platform::RecordingMessageBoxes boxes;
    StartOptions o;
    o.programPath = (bin / "quillon").string();
    o.portsDir = ports.path();
    o.boxes = &boxes;
    Workbench wb(o);
    TEDAForm& w = wb.main();
    w.show();
    auto* ana = w.AnaForm;
    ASSERT_TRUE(ana->SpeedButton1->isEnabled());
    // Sends the check to the local server instead of its default base.
    ana->UpdateOptions.DefaultBase = server.Address();
    std::vector<std::vector<std::string>> started;
    // Records the updater's arguments instead of starting a process; returning true reports a
    // successful start.
    ana->UpdateHost.StartProgram = [&](const std::vector<std::string>& argv) {
        started.push_back(argv);
        return true;
    };

    const std::string offer = "有更新, 立即退出进行更新吗?";
    // Answering No leaves the workbench open and starts nothing; the second click is answered Yes.
    boxes.QueueAnswer(quillon::platform::Answer::No);
    ana->SpeedButton1->click();
    EXPECT_EQ(Texts(boxes), std::vector<std::string>{offer});
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(w.isVisible());

    boxes.QueueAnswer(quillon::platform::Answer::Yes);
    ana->SpeedButton1->click();
    ASSERT_EQ(started.size(), 1u);
    // argv[0] is the updater beside the program; the one argument joins the server address, the
    // program's QUILLON.EXE path, EMU and QUILLON.EXE with commas.
    EXPECT_EQ(started[0],
              (std::vector<std::string>{(bin / "tvu").string(),
                                        server.Address() + "," + bin.string() + "/QUILLON.EXE, EMU,QUILLON.EXE"}));
    // The workbench ended the orderly way, its desktop saved for the restart.
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(LoadDSK(bin / kDesktopFileName));
    // Each click fetches WEB.TXT and then EMU/UPDATE.TXT, so two clicks make four requests.
    EXPECT_EQ(server.Requests(),
              (std::vector<std::string>{"/app/update/WEB.TXT", "/app/update/EMU/UPDATE.TXT", "/app/update/WEB.TXT",
                                        "/app/update/EMU/UPDATE.TXT"}));
}

}  // namespace

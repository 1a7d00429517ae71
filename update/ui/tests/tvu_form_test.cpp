// The updater's window and the progress window offscreen, against a real
// HTTP server on 127.0.0.1.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include "platform/process.h"
#include "testing/pty_peer.h"
#include "update/tests/fixtures.h"
#include "update/tests/http_server.h"
#include "update/ui/http_form.h"
#include "update/ui/tvu_form.h"

namespace quillon::update {
namespace {

using testing::Behaviour;
using testing::Route;
using testing::TestHttpServer;

bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QTest::qWait(20);
    return done();
}

QStringList Lines(const QPlainTextEdit* memo) { return memo->toPlainText().split('\n'); }

TEST(TfTVU, WorksThroughItsFilesShowingProgressAndRestarts) {
    TestHttpServer server;
    quillon::testing::TempDir dir;
    const std::string program = testing::ElfImage(std::string(6000, 'n'));
    server.Set("/app/update/EMU/QUILLON.EXE", Route{program, 200, Behaviour::Slow, 20});
    server.Set("/app/update/EMU/QUILLON.EXE.sig", testing::SignatureOf(program));
    testing::WriteText(dir.path() / "quillon", "old");

    TvuEnvironment env;
    env.ProgramFolder = dir.path();
    env.Key = testing::TestKeys().publicKey;
    std::vector<int> waits;
    env.Wait = [&](int ms) { waits.push_back(ms); };
    std::vector<std::vector<std::string>> started;
    env.Start = [&](const std::vector<std::string>& argv) {
        started.push_back(argv);
        return true;
    };
    ui::TfTVU w(ParseTvuParameters(server.Address() + "," + (dir.path() / "QUILLON.EXE").string() +
                                   ", EMU,QUILLON.EXE,../M1.MOD"),
                env);
    EXPECT_EQ(w.size(), QSize(495, 306));
    EXPECT_EQ(w.windowTitle(), "Update");
    EXPECT_EQ(w.Timer1->interval(), 100);
    EXPECT_EQ(w.Timer2->interval(), 100);
    EXPECT_TRUE(w.Memo->isReadOnly());
    w.show();
    // While the slow download runs the window keeps painting the counters.
    QStringList shown;
    QObject::connect(w.StatusBar, &QStatusBar::messageChanged, [&](const QString& m) { shown << m; });
    ASSERT_TRUE(WaitFor([&] { return w.Finished(); }, 20000));
    // Counters of the program's body part-way through, followed by the unit.
    const QString total = QString(" / %1 bytes").arg(program.size());
    int partWay = 0;
    for (const QString& m : shown)
        if (m.endsWith(total) && m.section(' ', 0, 0).toInt() > 0) ++partWay;
    EXPECT_GE(partWay, 2) << shown.join(" | ").toStdString();
    EXPECT_EQ(testing::ReadText(dir.path() / "quillon"), program);
    EXPECT_EQ(Lines(w.Memo).first(), "Update: QUILLON.EXE");
    EXPECT_EQ(Lines(w.Memo).mid(Lines(w.Memo).size() - 2), (QStringList{"Update Finished", "Update Error: ../M1.MOD"}));
    EXPECT_EQ(w.StatusBar->currentMessage(), "Update Finished");
    EXPECT_EQ(waits.back(), 8);
    EXPECT_EQ(waits[waits.size() - 2], 6888);
    EXPECT_EQ(started.size(), 1u);
    EXPECT_FALSE(w.isVisible());
}

TEST(TfHTTP, KeepsPaintingTheCountersWhileARequestRuns) {
    TestHttpServer server;
    server.Set("/app/update/BIG.TXT", Route{std::string(5000, 'x'), 200, Behaviour::Slow, 20});
    uHTTP http;
    http.UpdateBase = server.Address();
    QWidget main;
    main.show();
    ui::TfHTTP form(http, true);
    bool shownDuring = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { shownDuring = shownDuring || form.isVisible(); });
    probe.start(10);
    http.HttpGet("BIG.TXT");
    EXPECT_FALSE(http.RequestFailed);
    EXPECT_EQ(http.ResponseBody.size(), 5000u);
    EXPECT_TRUE(shownDuring);
    EXPECT_GT(form.Updates(), 2);
    EXPECT_EQ(form.Shown(), "5000 / 5000 字节");
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.windowModality(), Qt::ApplicationModal);
}

TEST(TvuProgram, WithoutArgumentsItFinishesAndRestartsNothing) {
    auto r = platform::RunProcess({TVU_PROGRAM}, 60000);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

}  // namespace
}  // namespace quillon::update

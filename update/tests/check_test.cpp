// The update check against a real HTTP server on 127.0.0.1.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "testing/pty_peer.h"
#include "update/check.h"
#include "update/tests/fixtures.h"
#include "update/tests/http_server.h"

namespace quillon::update {
namespace {

using testing::ClosedAddress;
using testing::TestHttpServer;

// Answers boxes like the recorder and notes whether the updater was already
// in the program folder when each box came up.
class Boxes : public platform::RecordingMessageBoxes {
public:
    std::filesystem::path updater;
    std::vector<bool> updaterPresent;
    platform::Answer Show(platform::BoxKind kind, const std::string& caption, const std::string& text,
                          platform::Buttons buttons) override {
        updaterPresent.push_back(std::filesystem::exists(updater));
        return RecordingMessageBoxes::Show(kind, caption, text, buttons);
    }
};

class CheckTest : public ::testing::Test {
protected:
    TestHttpServer server;
    quillon::testing::TempDir dir;
    uHTTP http;
    Boxes boxes;
    UpdateCheckOptions options;
    UpdateCheckHost host;
    std::vector<std::vector<std::string>> started;
    std::vector<int> waits;
    int closed = 0;
    bool startWorks = true;

    void SetUp() override {
        http.UpdateKey = testing::TestKeys().publicKey;
        http.SetTimeoutMs(2000);
        options.Folder = dir.path();
        options.DefaultBase = server.Address();
        boxes.updater = dir.path() / "tvu";
        host.StartProgram = [this](const std::vector<std::string>& argv) {
            started.push_back(argv);
            return startWorks;
        };
        host.Wait = [this](int ms) { waits.push_back(ms); };
        host.CloseProgram = [this] { ++closed; };
    }
    void ServeList(const std::string& list) { server.Set("/app/update/EMU/UPDATE.TXT", list); }
    CheckOutcome Check() { return CheckForUpdate(http, options, boxes, host); }
    std::string LastBox() const { return boxes.boxes().empty() ? "" : boxes.boxes().back().text; }
};

TEST_F(CheckTest, TheAnswerFollowsTheOwnEntry) {
    testing::WriteText(dir.path() / "tvu", "updater");
    struct Case {
        const char* list;
        CheckOutcome outcome;
        platform::BoxKind box;
        const char* text;
    } cases[] = {
        {"QUILLON.EXE, V120\r\nTVU.EXE, V310\r\n", CheckOutcome::NoUpdate, platform::BoxKind::Information, "没有更新"},
        {"QUILLON.EXE, V121\r\nTVU.EXE, V310\r\n", CheckOutcome::Declined, platform::BoxKind::Confirmation,
         "有更新, 立即退出进行更新吗?"},
        {"QUILLON.EXE, V119\r\nTVU.EXE, V310\r\n", CheckOutcome::Declined, platform::BoxKind::Confirmation,
         "有更新, 立即退出进行更新吗?"},
    };
    for (const Case& c : cases) {
        ServeList(c.list);
        boxes.Clear();
        boxes.QueueAnswer(platform::Answer::No);
        EXPECT_EQ(Check(), c.outcome) << c.list;
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].kind, c.box);
        EXPECT_EQ(boxes.boxes()[0].text, c.text);
        EXPECT_EQ(boxes.boxes()[0].buttons,
                  c.outcome == CheckOutcome::NoUpdate ? platform::Buttons::Yes : platform::Buttons::YesNo);
    }
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(server.CountOf("/app/update/EMU/TVU.EXE"), 0);
}

TEST_F(CheckTest, OnYesTheUpdaterStartsWithTheParameterStringAndTheProgramEnds) {
    const std::string updater = testing::ElfImage("updater");
    server.Set("/app/update/EMU/TVU.EXE", updater);
    server.Set("/app/update/EMU/TVU.EXE.sig", testing::SignatureOf(updater));
    ServeList("QUILLON.EXE, V121\r\nTVU.EXE, V311\r\nM1.MOD, V2\r\n");
    boxes.QueueAnswer(platform::Answer::Yes);
    EXPECT_EQ(Check(), CheckOutcome::UpdaterStarted);
    // The updater of another version was fetched before the question came up.
    ASSERT_EQ(boxes.updaterPresent, std::vector<bool>{true});
    EXPECT_EQ(testing::ReadText(dir.path() / "tvu"), updater);
    const std::string folder = (dir.path() / "").string();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0],
              (std::vector<std::string>{(dir.path() / "tvu").string(),
                                        server.Address() + "," + folder + "QUILLON.EXE, EMU,QUILLON.EXE"}));
    EXPECT_EQ(waits, std::vector<int>{8});
    EXPECT_EQ(closed, 1);
}

TEST_F(CheckTest, AnUpdaterThatCannotStartKeepsTheProgramRunning) {
    testing::WriteText(dir.path() / "tvu", "updater");
    ServeList("QUILLON.EXE, V121\r\nTVU.EXE, V310\r\n");
    startWorks = false;
    boxes.QueueAnswer(platform::Answer::Yes);
    EXPECT_EQ(Check(), CheckOutcome::StartFailed);
    EXPECT_EQ(boxes.boxes().back().kind, platform::BoxKind::Error);
    EXPECT_EQ(closed, 0);
}

TEST_F(CheckTest, MirrorsAreTriedInTurnWhenTheDefaultAddressFails) {
    TestHttpServer empty;  // answers 404 to everything
    options.DefaultBase = ClosedAddress();
    std::string second = server.Address();
    second.pop_back();  // the line lacks its final "/"
    testing::WriteText(dir.path() / "WEB.TXT", empty.Address() + "  \r\n\r\n" + second + "\r\n");
    ServeList("QUILLON.EXE, V120\r\n");
    EXPECT_EQ(Check(), CheckOutcome::NoUpdate);
    EXPECT_EQ(http.UpdateBase, server.Address());
    EXPECT_EQ(empty.Requests(), std::vector<std::string>{"/app/update/EMU/UPDATE.TXT"});
    EXPECT_EQ(server.Requests(), std::vector<std::string>{"/app/update/EMU/UPDATE.TXT"});

    // No mirror answers: one connection error naming the default host.
    server.Remove("/app/update/EMU/UPDATE.TXT");
    boxes.Clear();
    EXPECT_EQ(Check(), CheckOutcome::ConnectFailed);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].kind, platform::BoxKind::Error);
    EXPECT_EQ(boxes.boxes()[0].buttons, platform::Buttons::Yes);
    EXPECT_EQ(LastBox(), "连接 " + options.DefaultBase.substr(0, options.DefaultBase.find('/')) + " 错误");

    // Without a mirror list the default address is all there is.
    std::filesystem::remove(dir.path() / "WEB.TXT");
    EXPECT_EQ(Check(), CheckOutcome::ConnectFailed);
}

TEST_F(CheckTest, TheServersMirrorListReplacesTheLocalOne) {
    const auto web = dir.path() / "WEB.TXT";
    testing::WriteText(web, "old.example/app/\r\n");
    ServeList("QUILLON.EXE, V120\r\n");
    // Blank or missing lists keep the old file.
    server.Set("/app/update/WEB.TXT", " \r\n \n");
    Check();
    EXPECT_EQ(testing::ReadText(web), "old.example/app/\r\n");
    server.Remove("/app/update/WEB.TXT");
    Check();
    EXPECT_EQ(testing::ReadText(web), "old.example/app/\r\n");

    std::string body = "  a.example/app/\nb.example/app/\r\n\r\n" + std::string(300, 'c') + "\r\n";
    for (int i = 0; i < 150; ++i) body += "m" + std::to_string(i) + ".example/app/\n";
    server.Set("/app/update/WEB.TXT", body);
    Check();
    std::string saved = testing::ReadText(web);
    EXPECT_EQ(saved.substr(0, 36), "a.example/app/\r\nb.example/app/\r\n" + std::string(4, 'c'));
    EXPECT_NE(saved.find(std::string(255, 'c') + "\r\nm0.example"), std::string::npos);
    EXPECT_NE(saved.find("m96.example/app/\r\n"), std::string::npos);
    EXPECT_EQ(saved.find("m97.example"), std::string::npos);  // 100 lines in all
    EXPECT_EQ(testing::FilesIn(dir.path()), std::vector<std::string>{"WEB.TXT"});
}

}  // namespace
}  // namespace quillon::update

// The updater's work against a real HTTP server on 127.0.0.1, with its waits
// recorded instead of slept.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/pty_peer.h"
#include "update/tests/fixtures.h"
#include "update/tests/http_server.h"
#include "update/tvu.h"

namespace quillon::update {
namespace {

using testing::Behaviour;
using testing::Route;
using testing::TestHttpServer;

TEST(TvuParameters, ParseTable) {
    struct Case {
        const char* params;
        const char* base;
        const char* restart;
        const char* folder;
        std::vector<std::string> files;
    } cases[] = {
        {"QUILLON.EXE, EMU, QUILLON.EXE", "", "QUILLON.EXE", "EMU", {"QUILLON.EXE"}},
        {"10.0.0.1:81/app/,/opt/q/bin/QUILLON.EXE, EMU,QUILLON.EXE, M1.MOD ",
         "10.0.0.1:81/app/",
         "/opt/q/bin/QUILLON.EXE",
         "EMU",
         {"QUILLON.EXE", "M1.MOD "}},
        {"host/app/,/opt/q/bin/quillon.exe", "host/app/", "/opt/q/bin/quillon.exe", "", {}},
        {"", "", "", "", {}},
    };
    for (const Case& c : cases) {
        TvuCommand t = ParseTvuParameters(c.params);
        EXPECT_EQ(t.UpdateBase, c.base) << c.params;
        EXPECT_EQ(t.RestartProgram, c.restart) << c.params;
        EXPECT_EQ(t.ServerFolder, c.folder) << c.params;
        EXPECT_EQ(t.Files, c.files) << c.params;
    }
    const char* argv[] = {"tvu", "a/app/,Q.EXE,", "EMU"};
    EXPECT_EQ(TvuParameterString(3, argv), "a/app/,Q.EXE, EMU");
    EXPECT_EQ(TvuParameterString(1, argv), "");
}

TEST(TvuParameters, TheRestartProgramLiesInTheProgramFolder) {
    quillon::testing::TempDir dir;
    const auto folder = std::filesystem::weakly_canonical(dir.path());
    struct Case {
        std::string restart;
        std::optional<std::filesystem::path> path;
    } cases[] = {
        {(dir.path() / "QUILLON.EXE").string(), folder / "quillon"},
        {"QUILLON.EXE", folder / "quillon"},
        {(dir.path() / "sub" / ".." / "OTHER.EXE").string(), folder / "OTHER.EXE"},
        {(dir.path().parent_path() / "QUILLON.EXE").string(), std::nullopt},
        {"/usr/bin/QUILLON.EXE", std::nullopt},
        {"../QUILLON.EXE", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(RestartPath(c.restart, dir.path()), c.path) << c.restart;
}

class TvuTest : public ::testing::Test {
protected:
    TestHttpServer server;
    quillon::testing::TempDir dir;
    uHTTP http;
    std::vector<std::string> log;
    std::vector<std::string> status;
    std::vector<int> waits;
    std::vector<std::vector<std::string>> started;
    std::function<void(int)> onWait;
    TvuEnvironment env;

    void SetUp() override {
        http.SetTimeoutMs(2000);
        env.ProgramFolder = dir.path();
        env.Key = testing::TestKeys().publicKey;
        env.Wait = [this](int ms) {
            waits.push_back(ms);
            if (onWait) onWait(ms);
        };
        env.Start = [this](const std::vector<std::string>& argv) {
            started.push_back(argv);
            return true;
        };
        env.Log = [this](const std::string& line) { log.push_back(line); };
        env.Status = [this](const std::string& line) { status.push_back(line); };
    }
    // Serves a program file and its signature under EMU.
    void ServeProgram(const std::string& name, const std::string& data, const std::string& signature) {
        server.Set("/app/update/EMU/" + name, data);
        server.Set("/app/update/EMU/" + name + ".sig", signature);
    }
    void ServeProgram(const std::string& name, const std::string& data) {
        ServeProgram(name, data, testing::SignatureOf(data));
    }
    TvuSession Run(const std::string& files) {
        TvuSession s(
            http, ParseTvuParameters(server.Address() + "," + (dir.path() / "QUILLON.EXE").string() + ", EMU" + files),
            env);
        while (s.Step()) {}
        s.Finish();
        return s;
    }
    int Count(int ms) const { return static_cast<int>(std::count(waits.begin(), waits.end(), ms)); }
    std::vector<std::string> Tail(std::size_t n) const {
        return {log.end() - static_cast<std::ptrdiff_t>(std::min(n, log.size())), log.end()};
    }
};

TEST_F(TvuTest, ASignedProgramReplacesTheOldOneAndIsRestarted) {
    const std::string program = testing::ElfImage("version 1.21");
    ServeProgram("QUILLON.EXE", program);
    server.Set("/app/update/EMU/M1.MOD", "mode file");
    testing::WriteText(dir.path() / "quillon", "version 1.20");
    ::chmod((dir.path() / "quillon").c_str(), 0755);
    TvuSession s = Run(",QUILLON.EXE,M1.MOD");
    EXPECT_EQ(testing::ReadText(dir.path() / "quillon"), program);
    EXPECT_EQ(testing::ReadText(dir.path() / "M1.MOD"), "mode file");
    struct stat st {};
    ASSERT_EQ(::stat((dir.path() / "quillon").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_TRUE(s.Failures().empty());
    EXPECT_EQ(log, (std::vector<std::string>{"Update: QUILLON.EXE", "Update: M1.MOD", "Update Finished"}));
    EXPECT_EQ(status, std::vector<std::string>{"Update Finished"});
    EXPECT_EQ(waits, (std::vector<int>{100, 2000, 100, 2000, 888, 8}));
    EXPECT_EQ(started,
              (std::vector<std::vector<std::string>>{
                  {(std::filesystem::weakly_canonical(dir.path()) / "quillon").string()}}));
    // The data file needed no signature, the program file did.
    EXPECT_EQ(server.CountOf("/app/update/EMU/M1.MOD.sig"), 0);
    EXPECT_EQ(server.CountOf("/app/update/EMU/QUILLON.EXE.sig"), 1);
}

TEST_F(TvuTest, AChecksumMismatchIsTriedThreeTimesThenReported) {
    ServeProgram("OTHER.EXE", testing::PeImage("tool", false));
    TvuSession s = Run(",OTHER.EXE");
    EXPECT_EQ(server.CountOf("/app/update/EMU/OTHER.EXE"), 3);
    const std::string target = (dir.path() / "OTHER.EXE").string();
    EXPECT_EQ(s.Failures(), std::vector<std::string>{target});
    EXPECT_EQ(Tail(2), (std::vector<std::string>{"Update Finished", "Update Error: " + target}));
    EXPECT_EQ(Count(2000), 3);
    EXPECT_EQ(waits.back(), 8);
    EXPECT_EQ(waits[waits.size() - 2], 6888);
    EXPECT_EQ(started.size(), 1u);  // the restart follows the pause
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(TvuTest, AFileThatFailsTwiceThenSucceedsIsNotReported) {
    const std::string good = testing::PeImage("tool");
    ServeProgram("OTHER.EXE", testing::PeImage("tool", false), testing::SignatureOf(good));
    server.Set("/app/update/EMU/M1.MOD", "mode");
    // After the second failed attempt the server gets the good file.
    onWait = [&](int ms) {
        if (ms == 2000 && server.CountOf("/app/update/EMU/OTHER.EXE") == 2) ServeProgram("OTHER.EXE", good);
    };
    TvuSession s = Run(",OTHER.EXE,M1.MOD");
    EXPECT_EQ(server.CountOf("/app/update/EMU/OTHER.EXE"), 3);
    EXPECT_EQ(server.CountOf("/app/update/EMU/M1.MOD"), 1);
    EXPECT_TRUE(s.Failures().empty());
    // The checksum word is written as 0.
    std::string installed = testing::ReadText(dir.path() / "OTHER.EXE");
    ASSERT_EQ(installed.size(), good.size());
    EXPECT_EQ(installed.substr(18, 2), std::string(2, '\0'));
    EXPECT_EQ(installed.substr(20), good.substr(20));
    EXPECT_EQ(Count(6888), 0);
    EXPECT_EQ(Count(888), 1);
}

TEST_F(TvuTest, NamesOutsideTheProgramFolderAreRefused) {
    quillon::testing::TempDir outside;
    const std::string escape = (outside.path() / "x").string();
    server.Set("/app/update/EMU/x", "payload");
    for (const std::string& name : {std::string("../x"), std::string("sub/x"), escape, std::string("..\\x")}) {
        log.clear();
        TvuSession s = Run("," + name);
        EXPECT_EQ(s.Failures(), std::vector<std::string>{name}) << name;
        EXPECT_EQ(log.back(), "Update Error: " + name);
    }
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(testing::FilesIn(outside.path()).empty());
    EXPECT_TRUE(testing::FilesIn(dir.path()).empty());
}

TEST_F(TvuTest, ProgramFilesWithoutAGoodSignatureLeaveTheOldProgram) {
    const std::string program = testing::ElfImage("tampered");
    KeyPair stranger = MakeKeyPair();
    struct Case {
        const char* what;
        std::function<void()> serve;
    } cases[] = {
        {"wrong key", [&] { ServeProgram("QUILLON.EXE", program, testing::SignatureOf(program, stranger.secretKey)); }},
        {"another file's", [&] { ServeProgram("QUILLON.EXE", program, testing::SignatureOf("other")); }},
        {"short", [&] { ServeProgram("QUILLON.EXE", program, testing::SignatureOf(program).substr(0, 63)); }},
        {"missing",
         [&] {
             ServeProgram("QUILLON.EXE", program);
             server.Remove("/app/update/EMU/QUILLON.EXE.sig");
         }},
        {"body cut short",
         [&] {
             ServeProgram("QUILLON.EXE", program);
             server.Set("/app/update/EMU/QUILLON.EXE", Route{program, 200, Behaviour::CutShort});
         }},
        {"no key built in",
         [&] {
             ServeProgram("QUILLON.EXE", program);
             env.Key.reset();
         }},
    };
    for (const Case& c : cases) {
        testing::WriteText(dir.path() / "quillon", "old program");
        c.serve();
        TvuSession s = Run(",QUILLON.EXE");
        EXPECT_EQ(s.Failures().size(), 1u) << c.what;
        EXPECT_EQ(testing::ReadText(dir.path() / "quillon"), "old program") << c.what;
        EXPECT_EQ(testing::FilesIn(dir.path()), (std::vector<std::string>{"TMP", "quillon"})) << c.what;
    }
}

TEST_F(TvuTest, WithoutArgumentsItFinishesAtOnce) {
    TvuSession s(http, ParseTvuParameters(""), env);
    EXPECT_FALSE(s.Step());
    s.Finish();
    EXPECT_EQ(log, std::vector<std::string>{"Update Finished"});
    EXPECT_EQ(waits, (std::vector<int>{888, 8}));
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(http.UpdateBase, BuiltInUpdaterAddress());
    env.Chinese = true;
    EXPECT_EQ(TvuSession(http, {}, env).Text(3), "更新完成");
}

}  // namespace
}  // namespace quillon::update

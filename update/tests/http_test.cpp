// The downloader against a real HTTP server on 127.0.0.1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "testing/pty_peer.h"
#include "update/http.h"
#include "update/install.h"
#include "update/names.h"
#include "update/tests/fixtures.h"
#include "update/tests/http_server.h"

namespace quillon::update {
namespace {

using testing::Behaviour;
using testing::ClosedAddress;
using testing::Route;
using testing::TestHttpServer;

TEST(ParseStatus, StatusLineTable) {
    struct Case {
        const char* header;
        int status;
        bool failed;
        const char* after;
    } cases[] = {
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", 404, true, "404 Not Found"},
        {"HTTP/1.0 200 OK\r\nServer: x\r\n\r\n", 200, false, "200 OK"},
        {"HTTP/1.1 500 Internal Server Error\r\n", 500, true, "500 Internal Server Error"},
        {"Couldn't connect to server", 0, true, "Couldn't connect to server"},
    };
    for (const Case& c : cases) {
        uHTTP http;
        http.ResponseHeader = c.header;
        http.ParseStatus();
        EXPECT_EQ(http.StatusCode, c.status) << c.header;
        EXPECT_EQ(http.RequestFailed, c.failed) << c.header;
        EXPECT_EQ(http.ResponseHeader, c.after) << c.header;
    }
}

TEST(ParseUpdateList, EntriesTable) {
    using E = std::vector<std::pair<std::string, std::uint32_t>>;
    struct Case {
        const char* body;
        E entries;
    } cases[] = {
        {"QUILLON.EXE, V120\r\nTVU.EXE, V310\r\n", E{{"QUILLON.EXE", 0x120}, {"TVU.EXE", 0x310}}},
        {"QUILLON.EXE, V1.20\r\n", E{{"QUILLON.EXE", 0x1}}},
        // No "V" on its line: the version comes from the next "V" of the body.
        {"README.TXT, 7\r\nDATA.BIN, V5\r\n", E{{"README.TXT", 0x5}}},
        {"  quillon.exe , v121", E{{"QUILLON.EXE", 0x121}}},
        {"QUILLON.EXE, V0\r\n", E{}},
        {"A.TXT, Vx\r\n", E{}},
        {", V7", E{}},
        {"", E{}},
    };
    for (const Case& c : cases) {
        E got;
        for (const UpdateEntry& e : ParseUpdateListText(c.body)) {
            got.emplace_back(e.name, e.version);
            EXPECT_FALSE(e.needsUpdate);
        }
        EXPECT_EQ(got, c.entries) << c.body;
    }
}

TEST(Names, InstalledAndSafeNames) {
    EXPECT_EQ(InstalledName("QUILLON.EXE"), "quillon");
    EXPECT_EQ(InstalledName("TVU.EXE"), "tvu");
    EXPECT_EQ(InstalledName("QUILL_ARM.DLL"), "libQUILL_ARM.so");
    EXPECT_EQ(InstalledName("M1.MOD"), "M1.MOD");
    for (const char* bad : {"", ".", "..", "../quillon", "a/b", "/etc/passwd", "..\\x", "C:X.EXE", "a\nb", "x..y"})
        EXPECT_FALSE(IsSafeFileName(bad)) << bad;
    for (const char* good : {"QUILLON.EXE", "M1.MOD", "read me.txt", ".hidden"})
        EXPECT_TRUE(IsSafeFileName(good)) << good;
    for (const char* program : {"QUILLON.EXE", "tvu.exe", "QUILL_ARM.DLL", "OTHER.DLL"})
        EXPECT_TRUE(IsProgramName(program));
    for (const char* data : {"WEB.TXT", "M1.MOD", "X.EXE.TXT"}) EXPECT_FALSE(IsProgramName(data));
}

class HttpTest : public ::testing::Test {
protected:
    TestHttpServer server;
    quillon::testing::TempDir dir;
    uHTTP http;
    void SetUp() override {
        http.UpdateBase = server.Address();
        http.ProgramFolder = dir.path();
        http.UpdateKey = testing::TestKeys().publicKey;
        http.SetTimeoutMs(2000);
    }
};

TEST_F(HttpTest, TextRequestsAndTheirStatus) {
    server.Set("/app/update/EMU/UPDATE.TXT", "QUILLON.EXE, V121\r\n");
    http.HttpGet("EMU/UPDATE.TXT");
    EXPECT_FALSE(http.RequestFailed);
    EXPECT_EQ(http.StatusCode, 200);
    EXPECT_EQ(http.ResponseHeader, "200 OK");
    EXPECT_EQ(http.ResponseBody, "QUILLON.EXE, V121\r\n");
    EXPECT_EQ(http.TransferProgress(), "19 / 19");

    http.HttpGet("MISSING.TXT");
    EXPECT_TRUE(http.RequestFailed);
    EXPECT_EQ(http.StatusCode, 404);
    EXPECT_EQ(http.ResponseHeader, "404 Not Found");
    EXPECT_EQ(server.Requests(), (std::vector<std::string>{"/app/update/EMU/UPDATE.TXT", "/app/update/MISSING.TXT"}));

    // A failed request keeps the client's message where the header would be.
    http.UpdateBase = ClosedAddress();
    http.HttpGet("EMU/UPDATE.TXT");
    EXPECT_TRUE(http.RequestFailed);
    EXPECT_EQ(http.StatusCode, 0);
    EXPECT_FALSE(http.ResponseHeader.empty());
    EXPECT_TRUE(http.ResponseBody.empty());
}

TEST_F(HttpTest, AServerThatNeverAnswersIsCutOffByTheTimeOut) {
    EXPECT_EQ(uHTTP().TimeoutMs(), 188888);
    server.Set("/app/update/EMU/UPDATE.TXT", Route{"x", 200, Behaviour::NeverAnswer});
    http.SetTimeoutMs(300);
    http.HttpGet("EMU/UPDATE.TXT");
    EXPECT_TRUE(http.RequestFailed);
    EXPECT_NE(http.ResponseHeader.find("time-out"), std::string::npos) << http.ResponseHeader;
}

TEST_F(HttpTest, HttpsIsTlsWithCertificateChecks) {
    // Our server speaks plain HTTP: a TLS client must not get an answer from it.
    server.Set("/app/update/WEB.TXT", "127.0.0.1/app/\r\n");
    http.UpdateBase = "https://" + server.Address();
    http.HttpGet("WEB.TXT");
    EXPECT_TRUE(http.RequestFailed);
    EXPECT_EQ(http.StatusCode, 0);
    EXPECT_EQ(http.UrlOf("EMU/A B.TXT"), "https://" + server.Address() + "update/EMU/A%20B.TXT");
}

TEST_F(HttpTest, ADownloadReplacesTheTargetOnlyWhenComplete) {
    const std::string body(20000, 'q');
    const auto target = dir.path() / "DATA.BIN";
    testing::WriteText(target, "old");
    struct Case {
        Route route;
        bool ok;
        std::string after;
    } cases[] = {
        {Route{body, 200, Behaviour::CutShort}, false, "old"},
        {Route{"not here", 404}, false, "old"},
        {Route{body, 200, Behaviour::Slow, 1}, true, body},
    };
    for (const Case& c : cases) {
        server.Set("/app/update/EMU/DATA.BIN", c.route);
        EXPECT_EQ(http.HttpDownload(target, "EMU/DATA.BIN"), c.ok);
        EXPECT_EQ(testing::ReadText(target), c.after);
        EXPECT_EQ(testing::FilesIn(dir.path()), std::vector<std::string>{"DATA.BIN"});
    }
    EXPECT_EQ(http.TransferProgress(), "20000 / 20000");
}

class CheckVersionsTest : public HttpTest {
protected:
    const std::string updater = testing::ElfImage("new updater");
    void ServeUpdater(const std::string& signature) {
        server.Set("/app/update/EMU/TVU.EXE", updater);
        server.Set("/app/update/EMU/TVU.EXE.sig", signature);
    }
    bool Check(const std::string& list) {
        http.ResponseBody = list;
        http.ParseUpdateList();
        return http.CheckVersions("QUILLON.EXE", 0x120);
    }
};

TEST_F(CheckVersionsTest, OwnEntryDiffersInEitherDirection) {
    testing::WriteText(dir.path() / "tvu", "present");
    for (auto [list, needed] :
         {std::pair{"QUILLON.EXE, V120\r\nTVU.EXE, V310\r\n", false},
          std::pair{"QUILLON.EXE, V121\r\nTVU.EXE, V310\r\n", true},
          std::pair{"QUILLON.EXE, V119\r\nTVU.EXE, V310\r\n", true}, std::pair{"QUILL_ARM.DLL, V999\r\n", false}}) {
        EXPECT_EQ(Check(list), needed) << list;
        for (const UpdateEntry& e : http.UpdateList) EXPECT_EQ(e.needsUpdate, needed && e.name == "QUILLON.EXE");
    }
    // The updater at its shipped version and present: nothing was fetched.
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(CheckVersionsTest, TheUpdaterIsFetchedWhenItsEntryAsksForIt) {
    ServeUpdater(testing::SignatureOf(updater));
    const auto tvu = dir.path() / "tvu";
    // Missing at V310: fetched.
    EXPECT_FALSE(Check("TVU.EXE, V310\r\n"));
    EXPECT_EQ(testing::ReadText(tvu), updater);
    struct stat st {};
    ASSERT_EQ(::stat(tvu.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    // Another version: fetched although present.
    testing::WriteText(tvu, "old updater");
    EXPECT_FALSE(Check("TVU.EXE, V311\r\n"));
    EXPECT_EQ(testing::ReadText(tvu), updater);
    EXPECT_EQ(server.CountOf("/app/update/EMU/TVU.EXE"), 2);
    EXPECT_EQ(server.CountOf("/app/update/EMU/TVU.EXE.sig"), 2);
}

TEST_F(CheckVersionsTest, AnUpdaterWithoutAGoodSignatureIsNotInstalled) {
    const auto tvu = dir.path() / "tvu";
    KeyPair stranger = MakeKeyPair();
    struct Case {
        const char* what;
        std::function<void()> serve;
    } cases[] = {
        {"wrong key", [&] { ServeUpdater(testing::SignatureOf(updater, stranger.secretKey)); }},
        {"other file's", [&] { ServeUpdater(testing::SignatureOf("something else")); }},
        {"missing",
         [&] {
             ServeUpdater("");
             server.Remove("/app/update/EMU/TVU.EXE.sig");
         }},
        {"no key built in",
         [&] {
             ServeUpdater(testing::SignatureOf(updater));
             http.UpdateKey.reset();
         }},
    };
    for (const Case& c : cases) {
        testing::WriteText(tvu, "old updater");
        c.serve();
        Check("TVU.EXE, V311\r\n");
        EXPECT_EQ(testing::ReadText(tvu), "old updater") << c.what;
        EXPECT_FALSE(http.FetchError().empty()) << c.what;
    }
}

TEST(Install, PeChecksumAndPermissions) {
    quillon::testing::TempDir dir;
    auto good = testing::Bytes(testing::PeImage("payload"));
    auto copy = good;
    EXPECT_TRUE(CheckAndClearPeChecksum(copy));
    EXPECT_EQ(copy[18], 0);
    EXPECT_EQ(copy[19], 0);
    auto bad = testing::Bytes(testing::PeImage("payload", false));
    EXPECT_FALSE(CheckAndClearPeChecksum(bad));
    // An odd last byte is left out of the sum.
    auto odd = testing::Bytes(testing::PeImage("payload!"));
    odd.push_back(0x55);
    EXPECT_TRUE(CheckAndClearPeChecksum(odd));

    const auto target = dir.path() / "tool";
    testing::WriteText(target, "old");
    ::chmod(target.c_str(), 0750);
    ASSERT_TRUE(ReplaceFile(target, testing::Bytes("new"), 0644));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(testing::ReadText(target), "new");
}

}  // namespace
}  // namespace quillon::update

#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>

#include "install/command.h"
#include "install/device_access.h"
#include "install/tests/test_files.h"
#include "testing/pty_peer.h"

using namespace quillon::install;
using namespace quillon::install::test;
namespace fs = std::filesystem;

TEST(DeviceAccess, TheUdevRuleGivesTheUserTheInstrumentsPort) {
    const std::string rule = UdevRuleText();
    // The rule the package installs and the one the installer writes are one file.
    EXPECT_EQ(rule, ReadAll(QUILLON_UDEV_RULE_FILE));
    std::string line;
    std::istringstream in(rule);
    for (std::string l; std::getline(in, l);)
        if (!l.empty() && l[0] != '#') {
            EXPECT_TRUE(line.empty()) << "one rule line";
            line = l;
        }
    for (const char* part : {"SUBSYSTEM==\"tty\"", "ATTRS{idVendor}==\"0483\"", "ATTRS{idProduct}==\"5740\"",
                             "TAG+=\"uaccess\"", "SYMLINK+=\"torvane\"", "ENV{ID_MM_DEVICE_IGNORE}=\"1\""})
        EXPECT_NE(line.find(part), std::string::npos) << part;
    // uaccess is applied by 73-seat-late.rules: the rule must sort before it.
    EXPECT_LT(std::string(kUdevRuleName), "73-seat-late.rules");
}

TEST(DeviceAccess, ElevationByTheKindOfSession) {
    struct Case {
        SessionKind session;
        std::vector<std::string> onPath;
        std::optional<std::vector<std::string>> expected;
    };
    using V = std::vector<std::string>;
    const Case cases[] = {
        {{true, false, false}, {"pkexec", "sudo"}, V{"pkexec"}},
        {{true, true, false}, {"pkexec", "sudo"}, V{"pkexec"}},
        {{true, true, false}, {"sudo"}, V{"sudo"}},
        {{false, true, false}, {"pkexec", "sudo"}, V{"sudo"}},
        {{false, false, false}, {"pkexec", "sudo"}, std::nullopt},
        {{true, false, false}, {"sudo"}, std::nullopt},
        {{false, false, true}, {}, V{}},
    };
    for (const Case& c : cases) {
        auto got = ChooseElevation(c.session, [&](const std::string& p) {
            return std::find(c.onPath.begin(), c.onPath.end(), p) != c.onPath.end();
        });
        EXPECT_EQ(got, c.expected) << c.session.desktop << c.session.terminal << c.session.administrator;
    }
}

TEST(DeviceAccess, InstallingRunsOnePrivilegedCommandWithTheRuleFile) {
    quillon::testing::TempDir dir;
    UdevPlaces places;
    places.installDir = dir.path() / "etc";
    places.ruleDirs = {dir.path() / "etc", dir.path() / "lib"};
    EXPECT_FALSE(UdevRuleInstalled(places));

    std::vector<std::vector<std::string>> runs;
    std::string ruleSeen;
    int status = 0;
    CommandRunner runner = [&](const std::vector<std::string>& argv) {
        runs.push_back(argv);
        ruleSeen = ReadAll(argv.at(argv.size() - 2));
        return status;
    };
    DeviceAccessResult r = InstallUdevRule(places, {"pkexec"}, runner);
    ASSERT_EQ(runs.size(), 1u);
    const std::vector<std::string>& argv = runs[0];
    ASSERT_EQ(argv.size(), 7u);
    EXPECT_EQ((std::vector<std::string>(argv.begin(), argv.begin() + 3)),
              (std::vector<std::string>{"pkexec", "/bin/sh", "-c"}));
    EXPECT_EQ(argv[2 + 1],
              "install -D -m 0644 -- \"$1\" \"$2\" && udevadm control --reload-rules && "
              "udevadm trigger --action=add --subsystem-match=tty");
    EXPECT_EQ(argv[4], "sh");
    EXPECT_EQ(argv[6], (places.installDir / "70-quillon.rules").string());
    EXPECT_EQ(ruleSeen, UdevRuleText());
    EXPECT_FALSE(fs::exists(argv[5])) << "the temporary rule file is removed";
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.detail, argv[6]);

    // The user refused, or udevadm failed.
    status = 126;
    r = InstallUdevRule(places, {"sudo"}, runner);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(runs.back()[0], "sudo");
    EXPECT_NE(r.detail.find("126"), std::string::npos);

    // The command line: nothing to do once a rule is in one of udev's folders.
    runs.clear();
    WriteAll(dir.path() / "lib" / kUdevRuleName, UdevRuleText());
    EXPECT_TRUE(UdevRuleInstalled(places));
    std::ostringstream out, err;
    EXPECT_EQ(RunDeviceAccess(places, std::nullopt, runner, Language::English, out, err), 0);
    EXPECT_TRUE(runs.empty());
    fs::remove(dir.path() / "lib" / kUdevRuleName);
    EXPECT_EQ(RunDeviceAccess(places, std::nullopt, runner, Language::English, out, err), 1);
    EXPECT_NE(err.str().find("Administrator rights"), std::string::npos);
    status = 0;
    EXPECT_EQ(RunDeviceAccess(places, std::vector<std::string>{"sudo"}, runner, Language::English, out, err), 0);
    EXPECT_EQ(runs.size(), 1u);
}

TEST(DeviceAccess, TheCommandRunnerWaitsForTheExitStatus) {
    EXPECT_EQ(RunInForeground({"/bin/sh", "-c", "exit 3"}), 3);
    EXPECT_EQ(RunInForeground({"true"}), 0);
    EXPECT_EQ(RunInForeground({"/nonexistent/program"}), -1);
}

TEST(SystemInformation, VersionLines) {
    EXPECT_EQ(SystemVersionLine(Fixture("os-release"), "x86_64"), "12  Debian GNU/Linux 64 bits");
    EXPECT_EQ(SystemVersionLine(Fixture("os-release"), "i686"), "12  Debian GNU/Linux 32 bits");
    EXPECT_EQ(SystemVersionLine(Fixture("missing"), "aarch64"), "  Linux 64 bits");
    EXPECT_EQ(WindowsVersionName(6, 1), "WIN7");
    EXPECT_EQ(WindowsVersionName(4, 10), "WIN98");
    EXPECT_EQ(WindowsVersionName(10, 0), "UNKNOW");
}

TEST(SystemFiles, TheModemInfRepair) {
    const std::string withHeader = ReadAll(Fixture("mdmcpq.inf"));
    auto patched = PatchMdmcpq(std::vector<std::uint8_t>(withHeader.begin(), withHeader.end()));
    ASSERT_TRUE(patched);
    std::u16string expected =
        u"[Version]\r\nSignature=\"$WINDOWS NT$\"\r\n\r\n[FakeModemCopyFileSection]\r\n"
        u";usbser.sys,,,0x20\r\n\r\n[Strings]\r\n";
    std::string expectedBytes = "\xFF\xFE";
    for (char16_t c : expected) {
        expectedBytes += static_cast<char>(c & 0xFF);
        expectedBytes += static_cast<char>(c >> 8);
    }
    EXPECT_EQ(std::string(patched->begin(), patched->end()), expectedBytes);
    // Already commented out: the second repair changes nothing.
    EXPECT_FALSE(PatchMdmcpq(*patched));
    const std::string noHeader = ReadAll(Fixture("mdmcpq_noheader.inf"));
    EXPECT_FALSE(PatchMdmcpq(std::vector<std::uint8_t>(noHeader.begin(), noHeader.end())));
    // The header as plain 8-bit text is not the UTF-16 header.
    std::string ansi = "[FakeModemCopyFileSection]\r\nusbser.sys\r\n";
    EXPECT_FALSE(PatchMdmcpq(std::vector<std::uint8_t>(ansi.begin(), ansi.end())));

    quillon::testing::TempDir dir;
    fs::copy_file(Fixture("mdmcpq_noheader.inf"), dir.path() / "mdmcpq.inf");
    SystemFiles files{dir.path() / "mdmcpq.inf", dir.path() / "usbser.sys"};
    EXPECT_EQ(RepairSystemFiles(files), std::vector<std::string>{"mdmcpq.inf not updated"});
    EXPECT_EQ(ReadAll(files.mdmcpq), noHeader);

    fs::copy_file(Fixture("mdmcpq.inf"), files.mdmcpq, fs::copy_options::overwrite_existing);
    EXPECT_EQ(RepairSystemFiles(files), (std::vector<std::string>{"mdmcpq.inf updated", "usbser.sys not found"}));
    EXPECT_EQ(ReadAll(files.mdmcpq), expectedBytes);
    EXPECT_FALSE(fs::exists(files.usbser)) << "the system maker's driver image is never written";

    // On Linux there are no such files.
    EXPECT_EQ(RepairSystemFiles({}), std::vector<std::string>{"mdmcpq.inf not updated"});
}

TEST(StartingFiles, ProgramsRunAndDocumentsOpenInsideTheFolderOnly) {
    std::vector<std::vector<std::string>> launched;
    Launcher launch = [&](const std::vector<std::string>& argv) {
        launched.push_back(argv);
        return true;
    };
    fs::path folder = Fixture("installer");
    EXPECT_TRUE(StartEntryFile(folder, "Setup\\demo.sh", launch));
    EXPECT_TRUE(StartEntryFile(folder, "docs\\manual.TXT", launch));
    EXPECT_FALSE(StartEntryFile(folder, "..\\TOOLS.INI", launch));
    EXPECT_FALSE(StartEntryFile(folder, "Setup\\missing.exe", launch));
    EXPECT_FALSE(StartEntryFile(folder, "Setup", launch));
    ASSERT_EQ(launched.size(), 2u);
    EXPECT_EQ(launched[0], std::vector<std::string>{(folder / "Setup" / "demo.sh").string()});
    EXPECT_EQ(launched[1], (std::vector<std::string>{"xdg-open", (folder / "Docs" / "Manual.txt").string()}));

    launched.clear();
    EXPECT_TRUE(OpenAddress("www.example.com", launch));
    EXPECT_TRUE(OpenAddress("http://example.com/x", launch));
    EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", "https://www.example.com"}));
    EXPECT_EQ(launched[1], (std::vector<std::string>{"xdg-open", "http://example.com/x"}));
}

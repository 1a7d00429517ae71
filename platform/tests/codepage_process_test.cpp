#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/codepage.h"
#include "platform/dialogs.h"
#include "platform/process.h"

using namespace quillon::platform;

TEST(CodePage, GbkRoundTripAndBrokenInput) {
    const std::string utf8 = "USB 串行设备";
    auto gbk = Utf8ToGbk(utf8);
    ASSERT_TRUE(gbk);
    EXPECT_EQ(gbk->size(), 12u);
    EXPECT_EQ(GbkToUtf8(*gbk), utf8);
    EXPECT_FALSE(GbkToUtf8("\x81").has_value());
    EXPECT_EQ(GbkToUtf8Lossy("a\x81"), "a?");
}

TEST(CodePage, ChineseLocaleMeans936) {
    ::setenv("LC_ALL", "zh_CN.UTF-8", 1);
    EXPECT_TRUE(AnsiCodePageIs936());
    ::setenv("LC_ALL", "en_US.UTF-8", 1);
    EXPECT_FALSE(AnsiCodePageIs936());
    ::unsetenv("LC_ALL");
}

TEST(Process, ArgumentsAreNeverInterpretedByAShell) {
    auto marker = std::filesystem::temp_directory_path() / "quillon-process-marker";
    std::filesystem::remove(marker);
    auto r = RunProcess({"echo", "a b", "; touch " + marker.string()}, 5000);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "a b ; touch " + marker.string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(Process, TimeLimitAndMissingProgram) {
    auto r = RunProcess({"sleep", "5"}, 200);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(RunProcess({"no-such-program-quillon"}, 200).started);
    EXPECT_EQ(RunProcess({"sh", "-c", "exit 3"}, 2000).exitCode, 3);
}

TEST(MessageBoxRecorder, RecordsAndAnswers) {
    RecordingMessageBoxes boxes;
    EXPECT_TRUE(boxes.Confirm("续?"));
    boxes.QueueAnswer(Answer::No);
    EXPECT_FALSE(boxes.Confirm("again"));
    boxes.Error("bad");
    auto all = boxes.boxes();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].kind, BoxKind::Error);
    EXPECT_EQ(all[2].text, "bad");
}

TEST(OwnCommandLine, NamesThisProgramFirst) {
    std::string line = OwnCommandLine();
    std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    ASSERT_FALSE(line.empty());
    std::string first = line[0] == '"' ? line.substr(1, line.find('"', 1) - 1) : line.substr(0, line.find(' '));
    EXPECT_EQ(std::filesystem::path(first).filename().string(), self);
}

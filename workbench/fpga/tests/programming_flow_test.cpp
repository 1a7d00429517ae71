// The programming flow without a window: probe, file choice, conversion,
// compile and play, with every failure ending in its message box. The JTAG
// engine is scripted here; the simulated instrument runs the same flow end
// to end in the instrument tests.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "link/update.h"
#include "platform/dialogs.h"
#include "testing/pty_peer.h"
#include "workbench/fpga/bin_to_svf.h"
#include "workbench/fpga/programming_flow.h"
#include "workbench/fpga/tests/scripted_jtag.h"

namespace quillon::fpga {
namespace {

namespace fs = std::filesystem;
using platform::BoxKind;

struct Timer : PausableTimer {
    bool IsEnabled() const override { return enabled; }
    void SetEnabled(bool e) override { enabled = e; }
    bool enabled = true;
};

// Records what the flow asks of its host: stops of the experiment, file dialogs with their title
// and filter, and the device class reported (-1 until reported). The dialog answers with `choice`,
// and nullopt stands for a cancelled dialog.
struct Host : FpgaFlowHost {
    void StopExperiment() override { ++stops; }
    std::optional<fs::path> ChooseProgrammingFile(const std::string& t, const std::string& f) override {
        title = t;
        filter = f;
        ++dialogs;
        return choice;
    }
    void DeviceClassFound(int c) override { found = c; }
    // Hands out the addresses of the fixture's own timers, so whatever the flow sets on them is
    // what the tests read afterwards.
    std::vector<PausableTimer*> InstrumentTimers() override { return {&tick, &panel, &analyzer}; }

    std::optional<fs::path> choice;
    std::string title, filter;
    int stops = 0, dialogs = 0, found = -1;
    Timer tick, panel, analyzer;
};

// Logs each Show as "show <caption> <max>". `steps` counts every Step ever made, while `maximum`
// and `shown` describe only the operation shown last.
struct Progress : link::ProgressSink {
    void Show(const std::string& c, int max) override {
        events.push_back("show " + c + " " + std::to_string(max));
        visible = true;
        maximum = max;
        // Resetting `shown` on each Show lets a test compare it with `maximum` for the final
        // operation alone, as the progress test does after a conversion and a play.
        shown = 0;
    }
    void Step() override {
        ++steps;
        ++shown;
    }
    void Hide() override { visible = false; }
    std::vector<std::string> events;
    int steps = 0;
    int maximum = 0, shown = 0;  // of the operation shown last
    bool visible = false;
};

// A chain holding one device of the given class (or none).
void Answer(test::ScriptedJtag& jtag, int deviceClass, std::uint32_t idcode) {
    // `jtag` is captured by reference, so each reply depends on the log at the moment of the read.
    // The callback walks the log backwards to the latest of the two instruction loads the probe
    // sends: the 10-bit 06 load for class 0 and the 8-bit 11 load for class 1.
    jtag.answer = [&jtag, deviceClass, idcode](std::uint16_t n) {
        std::string lastIr;
        for (auto it = jtag.log.rbegin(); it != jtag.log.rend(); ++it)
            if (*it == "tdi 10 06 00" || *it == "tdi 8 11") {
                lastIr = *it;
                break;
            }
        const bool asks0 = lastIr == "tdi 10 06 00", asks1 = lastIr == "tdi 8 11";
        std::vector<std::uint8_t> out(n, 0);
        // Only a 4-byte read following the matching class's instruction yields the IDCODE, low
        // byte first; for example, 0x020F20DD comes back as DD 20 0F 02. Every other read,
        // including the TDO checks of a played stream, returns n zeros, and class -1 never
        // answers.
        if (n == 4 && ((deviceClass == 0 && asks0) || (deviceClass == 1 && asks1)))
            out = {std::uint8_t(idcode), std::uint8_t(idcode >> 8), std::uint8_t(idcode >> 16),
                   std::uint8_t(idcode >> 24)};
        return out;
    };
}

void WriteFile(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Each Run builds a fresh FpgaProgrammer over the same jtag, stream, host, boxes and progress.
// Logs, counters and recorded boxes therefore pile up across Runs within one test unless the test
// clears them.
class FlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The program folder lives in the temporary directory; the JIC test puts its loader SVF
        // there.
        options.ProgramFolder = dir.path() / "prog";
        fs::create_directories(options.ProgramFolder);
    }

    // Installs the chain's answers and the dialog's choice, then runs the whole flow with sleeping
    // turned into a no-op so waits cost no time. The flow's LastError is kept for assertions.
    bool Run(int deviceClass, std::uint32_t idcode, std::optional<fs::path> choice) {
        Answer(jtag, deviceClass, idcode);
        host.choice = std::move(choice);
        FpgaProgrammer flow(jtag, stream, host, boxes, progress, options);
        flow.SetSleep([](std::uint32_t) {});
        bool ok = flow.ProgramFpga();
        lastError = flow.LastError();
        return ok;
    }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> out;
        for (const auto& b : boxes.boxes()) out.push_back(b.text);
        return out;
    }
    // A converter standing in for quartus_cpf: records its arguments and
    // writes `svf` to the file named last, or exits with `exitCode`.
    void Converter(const std::string& svf, int exitCode = 0) {
        // The generated script writes each argument on its own line into `args`. With a nonzero
        // exitCode it exits before writing anything; otherwise it copies cpf.svf over its last
        // argument, which is the output path the flow passed.
        fs::path script = dir.path() / "fake_cpf";
        WriteFile(dir.path() / "cpf.svf", svf);
        WriteFile(script,
                  "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir.path() / "args").string() + "'\n" +
                      (exitCode ? "exit " + std::to_string(exitCode) + "\n" : "") + "for last; do :; done\ncp '" +
                      (dir.path() / "cpf.svf").string() + "' \"$last\"\n");
        ::chmod(script.c_str(), 0755);
        options.Converter = script.string();
    }
    // Returns the latest register-99 write, which shows the value the flow left behind: 128 after
    // probing, 0 after a play that succeeded.
    std::string LastRegister99() const {
        std::string last;
        for (const auto& e : jtag.log)
            if (e.rfind("reg 99", 0) == 0) last = e;
        return last;
    }

    testing::TempDir dir;
    test::ScriptedJtag jtag;
    CommandStream stream;
    Host host;
    platform::RecordingMessageBoxes boxes;
    Progress progress;
    FpgaFlowOptions options;
    std::string lastError;
};

// With no answering device both classes are probed once each. The error box follows a stop of the
// experiment, and no file dialog is opened.
TEST_F(FlowTest, NoDeviceOnTheChain) {
    EXPECT_FALSE(Run(-1, 0, dir.path() / "x.svf"));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"未找到芯片，请先连接实验仪并上电 !"});
    EXPECT_EQ(boxes.boxes()[0].kind, BoxKind::Error);
    EXPECT_EQ(host.stops, 1);
    EXPECT_EQ(host.dialogs, 0);
    EXPECT_EQ(jtag.Count("tdo 4"), 2) << "both classes probed";
}

// The title ends with the probed IDCODE as eight upper-case hex digits, and its extension list
// depends on the class found. Cancelling leaves register 99 at the 128 written by the probe.
TEST_F(FlowTest, ProbeChoosesTheClassAndTitlesTheDialog) {
    EXPECT_FALSE(Run(1, 0x1100581B, std::nullopt));  // cancelled
    EXPECT_EQ(host.found, 1);
    EXPECT_EQ(host.title, "选择编程文件(*.SVF, *.BIN)       IDCODE: 1100581B");
    EXPECT_EQ(host.filter, "*.SVF;*.BIN|*.SVF;*.BIN|*.*|*.*|");
    EXPECT_TRUE(boxes.boxes().empty()) << "cancelling is silent";
    EXPECT_EQ(LastRegister99(), "reg 99 128");

    jtag.log.clear();
    EXPECT_FALSE(Run(0, 0x01000001, std::nullopt));
    EXPECT_EQ(host.found, 0);
    EXPECT_EQ(host.title, "选择编程文件(*.SVF, *.SOF, *.JIC)       IDCODE: 01000001");
    // Class 0 is probed first, so a class-0 answer ends the probing after a single 4-byte read.
    EXPECT_EQ(jtag.Count("tdo 4"), 1) << "class 1 is not probed once class 0 answered";
}

TEST_F(FlowTest, FilesThatCannotBeProgrammed) {
    WriteFile(dir.path() / "notes.txt", "x");
    WriteFile(dir.path() / "top.sof", std::string(1000, '\0'));
    WriteFile(dir.path() / "flash.jic", "x");
    WriteFile(dir.path() / "bad.svf", "SIR 8 TDI(11)\nSDR 8 TDI(00);\n");
    const std::string d = dir.path().string() + "/";
    struct Case {
        int cls;
        const char* file;
        std::vector<std::string> texts;
    } cases[] = {
        {0, "missing.svf", {"文件未找到：" + d + "missing.svf"}},
        {0, "notes.txt", {"不是编程文件(*.SOF, *.JIC, *.SVF)：" + d + "notes.txt"}},
        // The built-in generator refuses the size, then the flow reports the conversion.
        {1, "top.sof", {"编程文件错: " + d + "top.sof", "SVF 格式转换错误：" + d + "top.SVF"}},
        // A JIC on a GW1NR9 needs UNKNOWN.SVF as its loader, which is not there.
        {1, "flash.jic", {"SVF 格式转换错误：" + d + "flash.SVF"}},
        {0, "bad.svf", {"SVF 文件格式错误：" + d + "bad.svf"}},
    };
    // Every case must fail before any play: progress is hidden, register 99 is never cleared to 0,
    // and all three timers stay on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        boxes.Clear();
        jtag.log.clear();
        EXPECT_FALSE(Run(c.cls, c.cls ? 0x1100481B : 0x020F20DD, dir.path() / c.file));
        EXPECT_EQ(BoxTexts(), c.texts);
        EXPECT_EQ(lastError, c.texts.back());
        EXPECT_FALSE(progress.visible);
        EXPECT_EQ(jtag.Count("reg 99 0"), 0);
        EXPECT_TRUE(host.tick.enabled && host.panel.enabled && host.analyzer.enabled);
    }
    // boxes.Clear runs at the start of each case, so only the last case's single message remains.
    EXPECT_EQ(boxes.boxes().size(), 1u);
}

// The SVF is played directly, without conversion. onCommand samples the timers at every run
// command, which is where clocking actually starts.
TEST_F(FlowTest, SvfIsPlayedWithTimersPausedAndRegisterClearedAfter) {
    fs::path svf = dir.path() / "Design.svf";
    WriteFile(svf, "SIR 10 TDI(002);\nSDR 16 TDI(1234);\nRUNTEST 100 TCK;\n");
    // The analyzer starts off, so that the restore can be seen keeping it off rather than
    // switching it on.
    host.analyzer.enabled = false;
    int runs = 0, runsWithTimers = 0;
    jtag.onCommand = [&](const std::string& c) {
        if (c.rfind("run ", 0) != 0) return;
        ++runs;
        runsWithTimers += host.tick.enabled || host.panel.enabled || host.analyzer.enabled;
    };
    EXPECT_TRUE(Run(0, 0x020F20DD, svf)) << lastError;
    EXPECT_GT(runs, 0);
    EXPECT_EQ(runsWithTimers, 0) << "the instrument timers are off during the play";
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(LastRegister99(), "reg 99 0");
    EXPECT_EQ(progress.events, std::vector<std::string>{"show 编程 ... 100"});
    EXPECT_FALSE(progress.visible);
    EXPECT_TRUE(host.tick.enabled);
    EXPECT_TRUE(host.panel.enabled);
    EXPECT_FALSE(host.analyzer.enabled) << "a timer that was off stays off";
    EXPECT_EQ(jtag.Count("tdi 16 34 12"), 1);
}

// A mismatch still restores the timers and hides progress, but register 99 is left at 128 instead
// of 0.
TEST_F(FlowTest, MismatchingPlayShowsProgrammingErrorAndKeepsRegister99) {
    fs::path svf = dir.path() / "check.svf";
    WriteFile(svf, "SDR 8 TDI(00) TDO(5A);\n");
    EXPECT_FALSE(Run(0, 0x020F20DD, svf));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"编程错误"});
    EXPECT_EQ(LastRegister99(), "reg 99 128");
    EXPECT_TRUE(host.tick.enabled && host.panel.enabled && host.analyzer.enabled);
    EXPECT_FALSE(progress.visible);
}

// The converter receives its fixed options, then the SOF path, then the output path: the same stem
// with an upper-case SVF extension next to the SOF. It shows its own one-step progress before the
// 100-step play.
TEST_F(FlowTest, SofGoesThroughTheConverterWithItsArguments) {
    Converter("SIR 10 TDI(002);\nSDR 8 TDI(A5);\n");
    fs::path sof = dir.path() / "top.sof";
    WriteFile(sof, "sof");
    EXPECT_TRUE(Run(0, 0x020F20DD, sof)) << lastError;
    const fs::path svf = dir.path() / "top.SVF";
    EXPECT_EQ(ReadFile(dir.path() / "args"),
              "-c\n-n\np\n-q\n2MHz\n-g\n2.5\n" + sof.string() + "\n" + svf.string() + "\n");
    EXPECT_TRUE(fs::exists(svf));
    EXPECT_EQ(jtag.Count("tdi 8 A5"), 1);
    EXPECT_EQ(progress.events, (std::vector<std::string>{"show 生成 SVF 编程文件 ... 1", "show 编程 FPGA ... 100"}));
}

// Two failures, a nonzero exit and a converter that does not exist, both report the same
// conversion message. The stale SVF from an earlier run is neither played nor overwritten.
TEST_F(FlowTest, ConverterFailureNeverPlaysAnOldSvf) {
    fs::path sof = dir.path() / "top.sof";
    WriteFile(sof, "sof");
    const fs::path svf = dir.path() / "top.SVF";
    WriteFile(svf, "SDR 8 TDI(EE);\n");  // left over from an earlier run
    const std::string text = "SVF 格式转换错误：" + svf.string();

    Converter("SDR 8 TDI(A5);\n", /*exitCode=*/3);
    EXPECT_FALSE(Run(0, 0x020F20DD, sof));
    EXPECT_EQ(lastError, text);

    options.Converter = (dir.path() / "no_such_converter").string();
    EXPECT_FALSE(Run(0, 0x020F20DD, sof));
    EXPECT_EQ(lastError, text);
    EXPECT_EQ(jtag.Count("tdi 8 EE"), 0);
    EXPECT_EQ(ReadFile(svf), "SDR 8 TDI(EE);\n") << "the file is left as it was";
}

// The script writes a complete SVF at once and then sleeps 5 s against a 300 ms limit. The flow
// must give up in well under 4 s and must not play the file that was already written.
TEST_F(FlowTest, ConverterPastItsTimeLimitIsAFailure) {
    fs::path sof = dir.path() / "slow.sof";
    WriteFile(sof, "sof");
    // Writes its SVF at once, then keeps running past the limit.
    fs::path script = dir.path() / "slow_cpf";
    WriteFile(script, "#!/bin/sh\nfor last; do :; done\necho 'SDR 8 TDI(A5);' > \"$last\"\nexec sleep 5\n");
    ::chmod(script.c_str(), 0755);
    options.Converter = script.string();
    options.ConverterTimeoutMs = 300;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Run(0, 0x020F20DD, sof));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << "the converter is not waited for";
    EXPECT_EQ(lastError, "SVF 格式转换错误：" + (dir.path() / "slow.SVF").string());
    EXPECT_EQ(jtag.Count("tdi 8 A5"), 0) << "a half-written SVF is never played";
}

// The EP4CE15 loader is read from the program folder and the converted flash program is appended
// after it. Each 10-bit value appears as two low-byte-first bytes, so 3F1 shows up as F1 03.
TEST_F(FlowTest, JicAppendsTheFlashImageToTheLoader) {
    WriteFile(options.ProgramFolder / "SFL_EP4CE15.SVF", "SIR 10 TDI(3F1);\n");
    Converter("SIR 10 TDI(2AA);\n");
    fs::path jic = dir.path() / "image.jic";
    WriteFile(jic, "jic");
    EXPECT_TRUE(Run(0, 0x020F20DD, jic)) << lastError;
    // Loader first, then the flash program.
    std::vector<std::string> loads;
    for (const auto& e : jtag.log)
        if (e == "tdi 16 F1 03" || e == "tdi 16 AA 02") loads.push_back(e);
    EXPECT_EQ(loads, (std::vector<std::string>{"tdi 16 F1 03", "tdi 16 AA 02"}));
    EXPECT_EQ(progress.events.back(), "show 编程 FPGA + FLASH ... 100");
}

// A file of exactly kGw1nr9BinSize bytes is accepted by the built-in generator. The generated SVF,
// written beside the BIN, embeds the probed IDCODE in its TDO check.
TEST_F(FlowTest, BinOnGowinIsConvertedByTheBuiltInGenerator) {
    fs::path bin = dir.path() / "fpga.bin";
    WriteFile(bin, std::string(kGw1nr9BinSize, '\x5A'));
    // The scripted chain answers zeros, so the identification check of the
    // generated program mismatches: the file was converted and compiled, and
    // the play itself failed.
    EXPECT_FALSE(Run(1, 0x1100581B, bin));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"编程错误"});
    const std::string svf = ReadFile(dir.path() / "fpga.SVF");
    EXPECT_NE(svf.find("TDO(0000001100581B)"), std::string::npos) << "the probed word picks the expected IDCODE";
}

// The bar of a play that succeeded ends full, however many ticks the stream
// had; a play that failed leaves it where it stopped.
TEST_F(FlowTest, ProgressEndsFullOnlyWhenThePlaySucceeded) {
    // A short stream has far fewer steps than 100, yet a successful play still leaves `shown`
    // equal to the maximum.
    const fs::path svf = dir.path() / "few.svf";
    WriteFile(svf, "SIR 10 TDI(002);\nSDR 16 TDI(1234);\n");
    EXPECT_TRUE(Run(0, 0x020F20DD, svf)) << lastError;
    EXPECT_EQ(progress.shown, progress.maximum);
    EXPECT_EQ(progress.maximum, 100);

    std::string many;
    for (int i = 0; i < 3000; ++i) many += "SDR 8 TDI(A5);\n";
    // The mismatching scan comes first, so the play stops before any of the 3000 following scans
    // and the bar is left short of full.
    WriteFile(svf, "SDR 8 TDI(00) TDO(5A);\n" + many);
    EXPECT_FALSE(Run(0, 0x020F20DD, svf));
    EXPECT_LT(progress.shown, progress.maximum);
}

// A conversion that fails says why before the flow's own message.
TEST_F(FlowTest, ConverterFailuresSayWhy) {
    // The cases cover a bare name that is searched on PATH, a path that does not exist, a script
    // that fails with output on both stdout and stderr, and a script that exits 0 without writing
    // the SVF.
    const fs::path sof = dir.path() / "top.sof";
    WriteFile(sof, "sof");
    const std::string svf = (dir.path() / "top.SVF").string();
    const std::string silent = (dir.path() / "silent_cpf").string();
    WriteFile(silent, "#!/bin/sh\nexit 0\n");
    ::chmod(silent.c_str(), 0755);
    const std::string failing = (dir.path() / "failing_cpf").string();
    WriteFile(failing, "#!/bin/sh\necho 'Error: something first'\necho 'Error: device family unknown' >&2\nexit 2\n");
    ::chmod(failing.c_str(), 0755);
    struct Case {
        std::string converter, reason;
    } cases[] = {
        {"quillon-no-such-converter", "在搜索路径 (PATH) 中找不到转换程序 quillon-no-such-converter"},
        {(dir.path() / "none" / "quartus_cpf").string(),
         "找不到转换程序 " + (dir.path() / "none" / "quartus_cpf").string()},
        {failing,
         "转换程序 " + failing + " 出错结束 (退出码 2):\nError: something first\nError: device family unknown"},
        {silent, "转换程序 " + silent + " 没有写出 " + svf},
    };
    // Each case shows two boxes, the reason and then the conversion message. LastError keeps only
    // the conversion message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.converter);
        boxes.Clear();
        options.Converter = c.converter;
        EXPECT_FALSE(Run(0, 0x020F20DD, sof));
        EXPECT_EQ(BoxTexts(), (std::vector<std::string>{c.reason, "SVF 格式转换错误：" + svf}));
        EXPECT_EQ(lastError, "SVF 格式转换错误：" + svf);
    }
}

}  // namespace
}  // namespace quillon::fpga

#include "workbench/fpga/programming_flow.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "link/update.h"
#include "platform/dialogs.h"
#include "platform/process.h"
#include "workbench/fpga/bin_to_svf.h"
#include "workbench/fpga/player.h"
#include "workbench/fpga/svf_compiler.h"

namespace quillon::fpga {

namespace {

std::string HexWord(std::uint32_t v) {
    char buf[12];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The loader ships as "SFL_<device>.SVF"; a file system that keeps case may
// hold it under another spelling, so a case-blind match in the folder counts.
std::filesystem::path FindInFolder(const std::filesystem::path& folder, const std::string& name) {
    std::filesystem::path exact = folder / name;
    std::error_code ec;
    if (std::filesystem::exists(exact, ec)) return exact;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (Upper(it->path().filename().string()) == Upper(name)) return it->path();
    }
    return exact;
}

std::optional<std::filesystem::file_time_type> WriteTime(const std::string& path) {
    std::error_code ec;
    auto t = std::filesystem::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return t;
}

constexpr int kPlaySteps = 100;

// The play's progress bar: the stream ticks about every hundredth of its
// length, so the count rarely ends exactly at the maximum. A bar that stops
// short reads as a failure, so a play that succeeded is shown complete, and
// a longer stream never runs past the end.
class BoundedProgress : public link::ProgressSink {
public:
    BoundedProgress(link::ProgressSink& bar, int maximum) : bar_(bar), maximum_(maximum) {}
    void Show(const std::string& caption, int maximum) override { bar_.Show(caption, maximum); }
    void Step() override {
        if (steps_ >= maximum_) return;
        ++steps_;
        bar_.Step();
    }
    void Hide() override { bar_.Hide(); }
    void Complete() {
        while (steps_ < maximum_) Step();
    }

private:
    link::ProgressSink& bar_;
    int maximum_;
    int steps_ = 0;
};

// The last few lines a converter wrote, for the message that says it failed.
std::string LastLines(const std::string& output) {
    std::string text = output;
    while (!text.empty() && static_cast<unsigned char>(text.back()) < 0x21) text.pop_back();
    if (text.empty()) return "";
    std::size_t from = text.size();
    for (int lines = 0; lines < 3 && from > 0; ++lines) {
        const std::size_t nl = text.rfind('\n', from - 1);
        from = nl == std::string::npos ? 0 : nl;
    }
    if (from > 0) ++from;
    if (text.size() - from > 400) from = text.size() - 400;
    return ":\n" + text.substr(from);
}

// Restores the instrument timers whatever way the play ends.
class TimerPause {
public:
    explicit TimerPause(std::vector<PausableTimer*> timers) : timers_(std::move(timers)) {
        for (PausableTimer* t : timers_) {
            saved_.push_back(t && t->IsEnabled());
            if (t) t->SetEnabled(false);
        }
    }
    ~TimerPause() {
        for (std::size_t i = 0; i < timers_.size(); ++i)
            if (timers_[i]) timers_[i]->SetEnabled(saved_[i]);
    }
    TimerPause(const TimerPause&) = delete;
    TimerPause& operator=(const TimerPause&) = delete;

private:
    std::vector<PausableTimer*> timers_;
    std::vector<bool> saved_;
};

}  // namespace

bool IsSimulatedDesign(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    const std::string mark = kSimulatedDesignMark;
    // Read in pieces that overlap by the mark's length, so a mark across two pieces is found.
    std::string window;
    std::vector<char> piece(1 << 16);
    while (in.read(piece.data(), std::streamsize(piece.size())) || in.gcount() > 0) {
        window.append(piece.data(), std::size_t(in.gcount()));
        if (window.find(mark) != std::string::npos) return true;
        window.erase(0, window.size() > mark.size() ? window.size() - mark.size() : 0);
    }
    return false;
}

ProbeResult ProbeDevice(JtagPort& port) {
    ProbeResult r;
    // The probe's scans start from Run-Test/Idle, but a play cut short (the
    // cable pulled in the middle of a long scan) leaves the TAP where it was,
    // and the board keeps it there across the instrument's restart. Five
    // clocks with TMS high reach Test-Logic-Reset from any state, one low
    // clock then Idle: a 6-value TMS move.
    port.SetTms(0x1F);
    port.SetControl(0x7D);
    port.SetMode(kScanModeValue);
    for (const FpgaDevice& device : kFpgaDevices) {
        r.Idcode = ProbeIdcode(port, device.IrLength, device.Instruction, device.TdiWord);
        if (device.Accepts(r.Idcode)) {
            r.DeviceClass = device.DeviceClass;
            return r;
        }
    }
    return r;
}

FpgaProgrammer::FpgaProgrammer(JtagPort& port, CommandStream& stream, FpgaFlowHost& host, platform::MessageBoxes& boxes,
                               link::ProgressSink& progress, FpgaFlowOptions options)
    : port_(port), stream_(stream), host_(host), boxes_(boxes), progress_(progress), options_(std::move(options)) {}

bool FpgaProgrammer::Fail(const std::string& text) {
    lastError_ = text;
    boxes_.Error(text);
    return false;
}

bool FpgaProgrammer::RunHidden(const std::vector<std::string>& argv) {
    platform::ProcessResult r = platform::RunProcess(argv, options_.ConverterTimeoutMs, /*capture=*/true);
    lastConverterExit_ = r.exitCode;
    lastConverterTimedOut_ = r.timedOut;
    lastConverterOutput_ = std::move(r.output);
    return r.started;
}

bool FpgaProgrammer::Convert(const FpgaDevice& device, const std::string& path, const std::string& svfPath) {
    if (device.Conversion == SvfConversion::BuiltInGenerator) return BinToSvf(path, svfPath, generatorIdcode_, &boxes_);
    // A converter that is not there would otherwise only show as a missing
    // SVF file; the user is told which program was looked for, and where.
    const std::string& tool = options_.Converter;
    const bool onSearchPath = tool.find('/') == std::string::npos;
    std::error_code ec;
    if (onSearchPath ? !platform::FindOnPath(tool) : !std::filesystem::exists(tool, ec)) {
        conversionReason_ = onSearchPath ? kTextConverterNotOnPath + tool : kTextConverterMissing + tool;
        return false;
    }
    // An SVF of the same name from an earlier run must not pass for this
    // conversion: the tool has to end by itself without error and leave a
    // file written during this run, otherwise an old design would be played.
    const auto before = WriteTime(svfPath);
    if (!RunHidden({tool, "-c", "-n", "p", "-q", "2MHz", "-g", "2.5", path, svfPath})) {
        conversionReason_ = "转换程序 " + tool + " 无法启动";
        return false;
    }
    if (lastConverterTimedOut_) {
        conversionReason_ =
            "转换程序 " + tool + " 在 " + std::to_string(options_.ConverterTimeoutMs) + " ms 内没有结束";
        return false;
    }
    if (lastConverterExit_ != 0) {
        conversionReason_ = "转换程序 " + tool + " 出错结束 (退出码 " + std::to_string(lastConverterExit_) + ")" +
            LastLines(lastConverterOutput_);
        return false;
    }
    const auto after = WriteTime(svfPath);
    if (!after || (before && *after == *before)) {
        conversionReason_ = "转换程序 " + tool + " 没有写出 " + svfPath;
        return false;
    }
    return true;
}

bool FpgaProgrammer::CompileLoader(const std::string& svfPath) {
    const std::filesystem::path loader =
        FindInFolder(options_.ProgramFolder, std::string(FpgaDeviceOf(deviceClass_).LoaderSvf));
    if (SvfCompiler(stream_).SvfCompile(loader, true) != SvfOk) return Fail(kTextConversionError + svfPath);
    return true;
}

bool FpgaProgrammer::ConvertToSvf(const std::string& path, const std::string& svfPath) {
    progress_.Hide();
    progress_.Show(kCaptionGenerate, 1);
    progress_.Step();
    std::error_code ec;
    conversionReason_.clear();
    if (!Convert(FpgaDeviceOf(deviceClass_), path, svfPath) || !std::filesystem::exists(svfPath, ec)) {
        progress_.Hide();
        // The reason first, then the flow's own message.
        if (!conversionReason_.empty()) boxes_.Error(conversionReason_);
        return Fail(kTextConversionError + svfPath);
    }
    return true;
}

bool FpgaProgrammer::ProgramFpga() {
    lastError_.clear();
    host_.StopExperiment();

    ProbeResult probe = ProbeDevice(port_);
    idcode_ = probe.Idcode;
    if (probe.DeviceClass < 0) return Fail(kTextNoChip);
    deviceClass_ = probe.DeviceClass;
    const FpgaDevice& device = FpgaDeviceOf(deviceClass_);
    if (device.Conversion == SvfConversion::BuiltInGenerator) generatorIdcode_ = probe.Idcode;
    host_.DeviceClassFound(deviceClass_);

    port_.WriteRegister(99, 128);
    std::optional<std::filesystem::path> chosen =
        host_.ChooseProgrammingFile(device.DialogTitle() + HexWord(idcode_), device.DialogFilter());
    if (!chosen) return false;

    std::error_code ec;
    if (!std::filesystem::exists(*chosen, ec)) return Fail(kTextFileNotFound + chosen->string());
    // A design made for the simulated FPGA is no bitstream: a real device
    // would take it as garbage, so it never reaches one.
    if (!port_.PeerIsSimulated() && IsSimulatedDesign(*chosen)) return Fail(kTextSimulatedDesign + chosen->string());

    // The kind comes from the last three characters, compared upper-cased.
    // The path itself keeps its case: on a file system that tells case apart
    // an upper-cased path names another file.
    std::string path = chosen->string();
    while (!path.empty() && static_cast<unsigned char>(path.back()) < 0x21) path.pop_back();
    const ProgrammingFileKind* kind = FileKindOf(path);
    if (!kind) return Fail(kTextNotProgrammingFile + path);
    const std::string svfPath = kind->SvfPath(path);

    if (!kind->Prepare(*this, path, svfPath)) return false;
    if (SvfCompiler(stream_).SvfCompile(svfPath, kind->FreshProgram()) != SvfOk) {
        progress_.Hide();
        return Fail(kTextSvfFormatError + svfPath);
    }

    bool failed;
    {
        TimerPause pause(host_.InstrumentTimers());
        progress_.Show(kind->PlayCaption(), kPlaySteps);
        port_.WriteRegister(99, 128);
        StreamPlayer player(stream_, port_);
        BoundedProgress bar(progress_, kPlaySteps);
        player.SetProgress(&bar);
        if (sleep_) player.SetSleep(sleep_);
        failed = player.PlayStream();
        if (!failed) {
            port_.WriteRegister(99, 0);
            bar.Complete();
        }
        progress_.Hide();
    }
    if (failed) return Fail(kTextProgramError);
    return true;
}

}  // namespace quillon::fpga

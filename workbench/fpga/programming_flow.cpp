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

const DeviceClassInfo kClasses[kDeviceClassCount] = {
    {"EP4CE15",
     10,
     6,
     0xFFFFFFFF,
     {0x020F20DD, 0x01000001},
     "选择编程文件(*.SVF, *.SOF, *.JIC)       IDCODE: ",
     "*.SVF;*.SOF;*.JIC|*.SVF;*.SOF;*.JIC|*.*|*.*|"},
    {"GW1NR9",
     8,
     0x11,
     0,
     {0x1100481B, 0x1100581B},
     "选择编程文件(*.SVF, *.BIN)       IDCODE: ",
     "*.SVF;*.BIN|*.SVF;*.BIN|*.*|*.*|"},
};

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

const DeviceClassInfo& DeviceClassTable(int deviceClass) { return kClasses[deviceClass == 1 ? 1 : 0]; }

ProbeResult ProbeDevice(JtagPort& port) {
    ProbeResult r;
    for (int c = 0; c < kDeviceClassCount; ++c) {
        const DeviceClassInfo& info = kClasses[c];
        r.Idcode = ProbeIdcode(port, info.IrLength, info.Instruction, info.TdiWord);
        if (r.Idcode == info.Accepted[0] || r.Idcode == info.Accepted[1]) {
            r.DeviceClass = c;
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
    return r.started;
}

bool FpgaProgrammer::Convert(int deviceClass, const std::string& path, const std::string& svfPath) {
    if (deviceClass == 1) return BinToSvf(path, svfPath, class1Idcode_, &boxes_);
    // An SVF of the same name from an earlier run must not pass for this
    // conversion: the tool has to end by itself without error and leave a
    // file written during this run, otherwise an old design would be played.
    const auto before = WriteTime(svfPath);
    if (!RunHidden({options_.Converter, "-c", "-n", "p", "-q", "2MHz", "-g", "2.5", path, svfPath})) return false;
    if (lastConverterTimedOut_ || lastConverterExit_ != 0) return false;
    const auto after = WriteTime(svfPath);
    return after && (!before || *after != *before);
}

bool FpgaProgrammer::ProgramFpga() {
    lastError_.clear();
    host_.StopExperiment();

    ProbeResult probe = ProbeDevice(port_);
    idcode_ = probe.Idcode;
    if (probe.DeviceClass == 1) class1Idcode_ = probe.Idcode;
    if (probe.DeviceClass < 0) return Fail(kTextNoChip);
    deviceClass_ = probe.DeviceClass;
    host_.DeviceClassFound(deviceClass_);
    const DeviceClassInfo& info = kClasses[deviceClass_];

    port_.WriteRegister(99, 128);
    std::optional<std::filesystem::path> chosen =
        host_.ChooseProgrammingFile(std::string(info.DialogTitle) + HexWord(idcode_), info.DialogFilter);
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
    const std::string ext = Upper(path.size() >= 3 ? path.substr(path.size() - 3) : path);
    const bool isSvf = ext == "SVF", isJic = ext == "JIC";
    if (!isSvf && !isJic && ext != "SOF" && ext != "BIN") return Fail(kTextNotProgrammingFile + path);
    const std::string svfPath = isSvf ? path : path.substr(0, path.size() - 3) + "SVF";

    SvfCompiler compiler(stream_);
    if (isJic) {
        const std::string device = info.Name;
        const std::string loader = device == "EP3C16" ? "SFL_EP3C16.SVF"
            : device == "EP4CE15"                     ? "SFL_EP4CE15.SVF"
                                                      : "UNKNOWN.SVF";
        if (compiler.SvfCompile(FindInFolder(options_.ProgramFolder, loader), true) != SvfOk)
            return Fail(kTextConversionError + svfPath);
    }

    if (!isSvf) {
        progress_.Hide();
        progress_.Show(kCaptionGenerate, 1);
        progress_.Step();
        if (!Convert(deviceClass_, path, svfPath) || !std::filesystem::exists(svfPath, ec)) {
            progress_.Hide();
            return Fail(kTextConversionError + svfPath);
        }
    }

    if (compiler.SvfCompile(svfPath, !isJic) != SvfOk) {
        progress_.Hide();
        return Fail(kTextSvfFormatError + svfPath);
    }

    bool failed;
    {
        TimerPause pause(host_.InstrumentTimers());
        progress_.Show(isSvf ? kCaptionProgram : isJic ? kCaptionProgramFlash : kCaptionProgramFpga, 100);
        port_.WriteRegister(99, 128);
        StreamPlayer player(stream_, port_);
        player.SetProgress(&progress_);
        if (sleep_) player.SetSleep(sleep_);
        failed = player.PlayStream();
        if (!failed) port_.WriteRegister(99, 0);
        progress_.Hide();
    }
    if (failed) return Fail(kTextProgramError);
    return true;
}

}  // namespace quillon::fpga

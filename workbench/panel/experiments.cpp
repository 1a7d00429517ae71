/*
 * Builds the table of the 26 experiments and carries out ModeSession's operations on the shared
 * PanelModel. Each operation fills a ModeOutcome instead of showing anything. Message boxes go in
 * as texts, and changed is set on the paths that clear, replace or save the mode and left false on
 * refusals. The panel is reset or loaded before RebuildKeyOwners. OpenModeFile and SaveModeFile
 * then gather the RefreshDevices errors before the mode is renamed.
 */
#include "workbench/panel/experiments.h"

#include "platform/codepage.h"
#include "workbench/fpga/fpga_device.h"
#include "workbench/panel/mode_file.h"

namespace quillon::panel {

namespace fs = std::filesystem;

namespace {

// Titles are kept in UTF-8; BuildTable pads them by their width in code page 936.
constexpr std::array<const char*, kExperimentCount> kTitles = {
    "实验一      1 位全加器",
    "实验二      2 选1多路选择器",
    "实验三      8 位硬件加法器",
    "实验四      7 段数码显示译码器",
    "实验五      8 位串入并出寄存器",
    "实验六      8 位并入串出寄存器",
    "实验七      内部三态总线",
    "实验八      含异步清0和同步时钟使能的4位加法计数器",
    "实验九      数控分频器",
    "实验十      4 位十进制频率计设计",
    "实验十一    译码扫描显示电路设计",
    "实验十二    用状态机实现序列检测器的设计",
    "实验十三    用状态机对ADC0832电路控制实现SIN函数发生器",
    "实验十四    用状态机实现ADC0809的采样控制电路",
    "实验十五    DMA方式A/D采样控制电路设计",
    "实验十六    硬件电子琴电路设计",
    "实验十七    硬件的乐曲自动演奏电路设计",
    "实验十八    秒表",
    "实验十九    移位相加8位硬件乘法器电路设计",
    "实验二十    VGA图象显示控制器设计（彩条）",
    "实验二十一  VGA图象显示控制器设计（图形）",
    "实验二十二  等精度频率计设计",
    "实验二十三  模拟波形发生器电路设计",
    "实验二十四  虚拟示波器",
    "实验二十五  通用异步收发器（UART）设计",
    "实验二十六  8 位 CPU 设计（KORMEL）",
};

std::array<Experiment, kExperimentCount> BuildTable() {
    std::array<Experiment, kExperimentCount> t;
    // Experiment n sits at index n - 1 and gets its file names from n, e.g. 3 gives "M3.MOD" and
    // "EX3".
    for (int n = 1; n <= kExperimentCount; ++n) {
        Experiment& e = t[n - 1];
        e.Title = kTitles[n - 1];
        // The width counts code-page-936 bytes, where each Chinese character takes two. A blank is
        // one byte in both encodings, so appending kTitleBytes - width blanks makes the converted
        // title exactly 54 bytes; a width of 40 gets 14 blanks, and a title already that long is
        // left alone.
        size_t width = platform::Utf8ToGbkLossy(e.Title).size();
        if (width < kTitleBytes) e.Title.append(kTitleBytes - width, ' ');
        e.ModeFile = "M" + std::to_string(n) + ".MOD";
        e.Stem = "EX" + std::to_string(n);
    }
    return t;
}

}  // namespace

const std::array<Experiment, kExperimentCount>& ExperimentTable() {
    // Built once on the first call and shared by every later caller.
    static const std::array<Experiment, kExperimentCount> table = BuildTable();
    return table;
}

void ModeSession::AddErrors(const std::vector<std::string>& texts, ModeOutcome& out) {
    for (const std::string& t : texts) out.boxes.push_back({platform::BoxKind::Error, t});
}

void ModeSession::ClearMode(bool refreshDevices, ModeOutcome& out) {
    panel_.ResetPanel();
    panel_.RebuildKeyOwners();
    // Only when asked: OpenModeFile clears without a device refresh when the file is missing.
    if (refreshDevices) AddErrors(panel_.RefreshDevices(), out);
    CurrentModeName = kNoModeName;
    out.changed = true;
}

ModeOutcome ModeSession::NewMode() {
    ModeOutcome out;
    CurrentModeName = kNewModeName;
    ModeFileName.clear();
    ExperimentNumber = 0;
    panel_.ResetPanel();
    panel_.RebuildKeyOwners();
    out.changed = true;
    return out;
}

ModeOutcome ModeSession::OpenModeFile(const fs::path& path) {
    ModeOutcome out;
    if (path.empty()) {
        ClearMode(true, out);
        return out;
    }
    std::error_code ec;
    // A failure to check the path, reported through ec, counts as a missing file.
    if (!fs::exists(path, ec)) {
        out.boxes.push_back({platform::BoxKind::Warning, "模式文件 " + path.string() + " 不存在!"});
        ClearMode(false, out);
        return out;
    }
    // An existing path that is not a regular file, such as a folder, gets an error box; the mode
    // stays and changed stays false.
    if (!fs::is_regular_file(path, ec)) {
        out.boxes.push_back({platform::BoxKind::Error, "文件 " + path.string() + " 不是QUILLON模式文件!"});
        return out;
    }
    ModeRead read = ReadModeFile(path);
    // A short or headerless file returns its message only; the panel is untouched.
    if (!read.mode) {
        out.boxes.push_back({platform::BoxKind::Error, read.error});
        return out;
    }
    LoadMode(panel_, *read.mode);
    ModeFileName = path.string();
    // The export is a convenience for firmware work; a folder we may not
    // write to must not stop the mode from loading.
    (void)AppendModeExport(panel_, path);
    // Key owners are rebuilt after LoadMode, because LoadMode resets the panel and rewrites every
    // element.
    panel_.RebuildKeyOwners();
    AddErrors(panel_.RefreshDevices(), out);
    CurrentModeName = path.string();
    out.changed = true;
    return out;
}

ModeOutcome ModeSession::SaveModeFile(const fs::path& path) {
    ModeOutcome out;
    if (auto error = WriteModeFile(ModeOf(panel_), path)) {
        // The old name stays: the mode on screen is not in that file.
        out.boxes.push_back({platform::BoxKind::Error, *error});
        return out;
    }
    panel_.RebuildKeyOwners();
    AddErrors(panel_.RefreshDevices(), out);
    CurrentModeName = path.string();
    out.changed = true;
    return out;
}

ModeOutcome ModeSession::ApplyExperiment(const fs::path& rootFolder, const fs::path& modeFolder) {
    // An out-of-range device class falls back to 0 and an experiment number to 1. Both are written
    // back, so the fields show what was loaded.
    if (DeviceClass < 0 || DeviceClass > 1) DeviceClass = 0;
    if (ExperimentNumber <= 0 || ExperimentNumber > kExperimentCount) ExperimentNumber = 1;
    const std::string board(fpga::FpgaDeviceOf(DeviceClass).ExperimentFolder);
    // The board folder gets "_V" appended for Verilog and "_VHD" otherwise.
    ExperimentFolder = rootFolder / (board + (UseVerilog ? "_V" : "_VHD"));
    return OpenModeFile(modeFolder / ExperimentTable()[ExperimentNumber - 1].ModeFile);
}

}  // namespace quillon::panel

#pragma once
// The "编程 FPGA" flow: identify the FPGA on the box's JTAG chain, let the user
// choose a programming file, turn SOF/JIC/BIN into SVF, compile it and play
// it while a progress window shows what happens. Plain C++: the windows it
// needs (file dialog, message boxes, progress window, timers) are reached
// through the small interfaces below, so the whole flow runs without a window.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "workbench/fpga/command_stream.h"
#include "workbench/fpga/fpga_device.h"
#include "workbench/fpga/jtag_port.h"
#include "workbench/fpga/programming_file.h"

namespace quillon::platform {
class MessageBoxes;
}
namespace quillon::link {
class ProgressSink;
}

namespace quillon::fpga {

struct ProbeResult {
    int DeviceClass = -1;      // -1: no known device answered (a row of kFpgaDevices otherwise)
    std::uint32_t Idcode = 0;  // the word that selected the class, else the last one read
};
// Probes the devices of the table in its order, as the flow does.
ProbeResult ProbeDevice(JtagPort& port);

// A timer that talks to the instrument and must stay quiet during a play.
class PausableTimer {
public:
    virtual ~PausableTimer() = default;
    virtual bool IsEnabled() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
};

// What the flow needs from the program around it.
class FpgaFlowHost {
public:
    virtual ~FpgaFlowHost() = default;
    // Halts a running experiment before anything talks to the JTAG chain.
    virtual void StopExperiment() = 0;
    // The file dialog: `title` already carries the identification word;
    // `filter` is in "text|pattern|text|pattern|" form. Nothing when cancelled.
    virtual std::optional<std::filesystem::path> ChooseProgrammingFile(const std::string& title,
                                                                       const std::string& filter) = 0;
    // A probe found this class: keep it as the workbench's DeviceClass and set
    // the IO pin table's device selector to it when it shows another one.
    virtual void DeviceClassFound(int deviceClass) { (void)deviceClass; }
    // The timers that poll the instrument (connection tick, panel poll,
    // analyser poll); they are paused during the play and restored after.
    virtual std::vector<PausableTimer*> InstrumentTimers() { return {}; }
};

struct FpgaFlowOptions {
    // Where the serial flash loader SVF files ship (the ProgramFolder).
    std::filesystem::path ProgramFolder;
    // The outside converter for class-0 SOF and JIC files: a name looked up
    // on the search path, or a path.
    std::string Converter = "quartus_cpf";
    int ConverterTimeoutMs = 18000;
};

// Message texts of the flow.
inline constexpr const char* kTextNoChip = "未找到芯片，请先连接实验仪并上电 !";
inline constexpr const char* kTextFileNotFound = "文件未找到：";
inline constexpr const char* kTextNotProgrammingFile = "不是编程文件(*.SOF, *.JIC, *.SVF)：";
inline constexpr const char* kTextConversionError = "SVF 格式转换错误：";
inline constexpr const char* kTextSvfFormatError = "SVF 文件格式错误：";
// Shown before kTextConversionError when the outside converter is not there.
inline constexpr const char* kTextConverterNotOnPath = "在搜索路径 (PATH) 中找不到转换程序 ";
inline constexpr const char* kTextConverterMissing = "找不到转换程序 ";
inline constexpr const char* kTextProgramError = "编程错误";
inline constexpr const char* kCaptionGenerate = "生成 SVF 编程文件 ...";
inline constexpr const char* kCaptionProgramFpga = "编程 FPGA ...";
inline constexpr const char* kCaptionProgram = "编程 ...";
inline constexpr const char* kCaptionProgramFlash = "编程 FPGA + FLASH ...";
inline constexpr const char* kTextSimulatedDesign = "这是为模拟实验仪生成的设计，不能编程到真实的实验仪：";

// Programming files made for the simulated FPGA (`quillon-cli hdl build`)
// carry this text; the flow plays them into the simulated instrument only.
inline constexpr const char* kSimulatedDesignMark = "QUILLON-NETLIST";
bool IsSimulatedDesign(const std::filesystem::path& file);

class FpgaProgrammer : private FileKindSteps {
public:
    FpgaProgrammer(JtagPort& port, CommandStream& stream, FpgaFlowHost& host, platform::MessageBoxes& boxes,
                   link::ProgressSink& progress, FpgaFlowOptions options = {});

    // The click handler of the sbFPGA button. True when the FPGA was
    // programmed; every failure has been shown in an error box, whose text is
    // also kept in LastError().
    bool ProgramFpga();

    // Starts a console program (argument vector, output hidden) and waits for
    // it up to the converter's time limit. True when it was started.
    bool RunHidden(const std::vector<std::string>& argv);

    int DeviceClass() const { return deviceClass_; }
    std::uint32_t Idcode() const { return idcode_; }
    const std::string& LastError() const { return lastError_; }
    // How a WAIT step of the stream pauses (tests shorten it).
    void SetSleep(std::function<void(std::uint32_t)> sleep) { sleep_ = std::move(sleep); }

private:
    bool Fail(const std::string& text);
    bool Convert(const FpgaDevice& device, const std::string& path, const std::string& svfPath);
    // The steps the file kinds ask for.
    bool CompileLoader(const std::string& svfPath) override;
    bool ConvertToSvf(const std::string& path, const std::string& svfPath) override;

    JtagPort& port_;
    CommandStream& stream_;
    FpgaFlowHost& host_;
    platform::MessageBoxes& boxes_;
    link::ProgressSink& progress_;
    FpgaFlowOptions options_;
    std::function<void(std::uint32_t)> sleep_;
    int deviceClass_ = -1;
    std::uint32_t idcode_ = 0;
    std::uint32_t generatorIdcode_ = 0;  // the word the built-in generator checks for
    std::string lastError_;
    int lastConverterExit_ = 0;
    bool lastConverterTimedOut_ = false;
    std::string lastConverterOutput_;
    std::string conversionReason_;  // why the last conversion failed, when known
};

}  // namespace quillon::fpga

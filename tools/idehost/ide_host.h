#pragma once
// The IDE's side of the debug driver: loads libQUILL_ARM.so, hands it the
// host's objects (window, callback, records, PC cell, breakpoint list) and
// calls its exports as the IDE does. quill-host and quill-gdbserver both
// drive the driver through this one host.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "armdriver/exports.h"
#include "armdriver/host_abi.h"

namespace quillon::idehost {

// The driver's entry points, found by name in the loaded library.
struct DriverLibrary {
    void* handle = nullptr;
    decltype(&AG_Init) init = nullptr;
    decltype(&AG_MemAcc) memAcc = nullptr;
    decltype(&AG_RegAcc) regAcc = nullptr;
    decltype(&AG_AllReg) allReg = nullptr;
    decltype(&AG_MemAtt) memAtt = nullptr;
    decltype(&AG_BpInfo) bpInfo = nullptr;
    decltype(&AG_BreakFunc) breakFunc = nullptr;
    decltype(&AG_GoStep) goStep = nullptr;
    decltype(&EnumUvARM7) enumProject = nullptr;
    decltype(&DllUv3Cap) uv3Cap = nullptr;
    decltype(&QuillSetBoxSink) setBoxSink = nullptr;

    bool Load(const std::string& path, std::string& error);
};

struct Breakpoint {
    std::uint32_t address = 0;
    std::uint32_t count = 1;
    std::string command;
    bool enabled = true;
};

// A range the host hands to the driver for a download (callback 15).
struct DownloadRange {
    std::uint32_t start;
    std::vector<std::uint8_t> data;
};

class IdeHost {
public:
    // One per process: the driver's callback and window carry no pointer of ours.
    static IdeHost& Instance();

    // Loads the driver. `root`, when given, is the installation root the host names to the
    // driver: it then sees itself in ROOT/ARM/BIN (its ARM folder ROOT/ARM, its flash
    // algorithms in ROOT/ARM/Flash); otherwise it is named where it lies.
    bool Load(const std::string& driverPath, const std::string& root, std::string& error);
    DriverLibrary& driver() { return d_; }
    // The path that the project record names as a file in the installation's ARM/BIN
    // (the driver derives its ARM folder and algorithm directory from it).
    void SetFolderPath(std::string path) { folderPath_ = std::move(path); }
    const std::string& FolderPath() const { return folderPath_; }

    // Hands the host's objects over, loads the option string through the project
    // entry and initialises (AG_Init(0x100)); the result of the initialise.
    std::int32_t Init(const std::string& options);
    std::int32_t Close();
    // Opens the driver's settings (DllUv3Cap 1) on `options`, with `projectFile` naming a file in
    // the project's folder (may be empty); the result, and the option string written back.
    std::int32_t Settings(const std::string& options, const std::string& projectFile, std::string& written);
    // Everything the driver told the host since the last call ("box: ...", "post: ...",
    // "command: ...", "progress: ...", "out: ..."), in order.
    std::vector<std::string> TakeEvents();
    // A line for the event list; `sink` sees every line at once as well.
    void Event(const std::string& line);
    void SetEventSink(std::function<void(const std::string&)> sink);
    // The driver posted its stop message (wParam 5): the session has ended.
    bool SessionEnded() const { return sessionEnded_; }
    // The register tree the driver handed over, or null.
    arm::RegisterTreeRecord* Tree() const { return tree_; }
    std::uint32_t Pc() const { return pcCell_; }

    void SetDownloadRanges(std::vector<DownloadRange> ranges);
    std::uint32_t DownloadTotal() const;

    // ---- memory and registers ----
    std::int32_t ReadMemory(std::uint32_t address, std::uint8_t* out, std::uint32_t n, bool uncached = false,
                            std::uint32_t* errorAddress = nullptr);
    std::int32_t WriteMemory(std::uint32_t address, const std::uint8_t* data, std::uint32_t n,
                             std::uint32_t* errorAddress = nullptr);
    std::int32_t ReadRegister(std::uint32_t index, std::uint32_t& value);
    std::int32_t WriteRegister(std::uint32_t index, std::uint32_t value);

    // ---- breakpoints, as the IDE keeps them ----
    // 0 set, 1 refused by the driver (the node stays out of the list).
    std::int32_t AddBreakpoint(const Breakpoint& b);
    // False when there is no breakpoint at `address`.
    bool RemoveBreakpoint(std::uint32_t address);
    bool EnableBreakpoint(std::uint32_t address, bool enable);
    std::uint32_t BpInfo(std::uint16_t code, std::uint32_t address);
    std::vector<Breakpoint> Breakpoints() const;
    bool HasBreakpoint(std::uint32_t address) const;

    // ---- run control ----
    // Block until the target halts; AG_GoStep's result.
    std::int32_t Go(std::optional<std::uint32_t> until = std::nullopt);
    std::int32_t Step(std::uint32_t count = 1);
    // Starts a go on a second thread; false while one is still going.
    bool GoAsync(std::optional<std::uint32_t> until = std::nullopt);
    // AG_GoStep(1) from the calling thread.
    std::int32_t Stop();
    // Waits for the go started by GoAsync; its result, or nothing when none was started.
    std::optional<std::int32_t> Wait();
    bool Going() const { return going_; }

    // Called by the driver through the host record while it waits for a run.
    void SetPollHook(std::function<void()> hook);

private:
    IdeHost();
    ~IdeHost();
    struct Node;
    Node* Find(std::uint32_t address) const;
    void Relink();
    void BuryDeadNodes();

    static void* Callback(std::int32_t code, void* pointer);
    static void PostMessage(arm::HostWindowObject*, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
    static std::intptr_t SendMessage(arm::HostWindowObject*, std::uint32_t message, std::uintptr_t wParam,
                                     std::intptr_t lParam);
    static void BoxSink(const char* kind, const char* text);
    static void Poll(std::int32_t, std::int32_t);

    DriverLibrary d_;
    std::string folderPath_;

    alignas(8) std::uint8_t hostRecord_[1024] = {};
    std::uint32_t pcCell_ = 0;
    arm::RegisterTreeRecord* tree_ = nullptr;
    arm::HostWindowObject window_;
    std::atomic<bool> sessionEnded_{false};

    mutable std::mutex eventsLock_;
    std::vector<std::string> events_;
    std::function<void(const std::string&)> sink_;
    std::function<void()> pollHook_;

    // The download ranges in the driver's record layout, ended by a length of 0.
    std::vector<DownloadRange> ranges_;
    std::vector<arm::DownloadRangeRecord> rangeRecords_;
    std::uint32_t lastPercent_ = ~0u;

    mutable std::mutex nodesLock_;
    std::vector<std::unique_ptr<Node>> nodes_;
    // Nodes taken out while a go may still read them; freed once it is over.
    std::vector<std::unique_ptr<Node>> dead_;
    void* listHead_ = nullptr;

    std::thread goThread_;
    std::atomic<bool> going_{false};
    std::int32_t goResult_ = 0;
};

// The driver built beside the running program.
std::string DefaultDriverPath();
// "0x..." hexadecimal or decimal; false for anything else.
bool ParseNumber(const std::string& text, std::uint64_t& out);
// "0x" and 8 upper-case hexadecimal digits.
std::string Hex8(std::uint32_t v);

}  // namespace quillon::idehost

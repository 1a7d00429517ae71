#pragma once
// One debug session per process: the link to the instrument, the options,
// the cache, the registers and the host's objects. The exported entry points
// are thin calls into the one Session of the library.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "armdriver/core_types.h"
#include "armdriver/driver_text.h"
#include "armdriver/emulator.h"
#include "armdriver/host_abi.h"
#include "armdriver/memory_cache.h"
#include "armdriver/options.h"
#include "armdriver/registers.h"
#include "armdriver/services.h"
#include "link/link.h"
#include "link/update.h"
#include "platform/dialogs.h"

namespace quillon::arm {

class FlmDownload;

class Session {
public:
    struct Config {
        platform::PortDirectory ports;
        std::string commandLine;                       // the host's command line (ArmBinFolder)
        std::optional<link::InstrumentImages> images;  // nothing: from ArmBinFolder, else our stand-ins
        Language language = Language::English;
    };

    explicit Session(Config config);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Where boxes go when no window shows them.
    void SetMessageSink(platform::MessageBoxes* sink) { sink_ = sink; }
    platform::MessageBoxes& MessageSink() { return *sink_; }
    Language language() const { return config_.language; }
    DriverServices& services() { return services_; }
    // The plain functions the host calls for the register tree (they reach this session).
    void SetTreeFunctions(TreeDisplayFn display, TreeEditFn edit) {
        treeDisplay_ = display;
        treeEdit_ = edit;
    }

    // ---- exports ----
    std::int32_t Init(std::uint16_t code, void* value);
    std::int32_t MemAcc(std::uint16_t code, std::uint8_t* buffer, AddressRecord* record, std::uint32_t count);
    std::int32_t RegAcc(std::uint16_t code, std::uint32_t index, std::uint32_t* value);
    std::int32_t AllReg(std::uint16_t code, void* record);
    std::int32_t MemAtt(std::uint16_t code, std::uint32_t bits, MemAttRecord* record);
    std::uint32_t BpInfo(std::uint16_t code, void* address);
    void* BreakFunc(std::uint16_t code, void* record, void* node);
    std::int32_t GoStep(std::uint16_t code, std::uint32_t count, void* record);
    std::int32_t HistFunc(std::uint32_t code);
    std::int32_t Uv3Cap(std::uint32_t code, void* record);
    std::int32_t EnumProject(void* record, std::uint32_t code);

    // Display and edit functions of the register tree.
    void TreeDisplay(TreeItem* item, std::uint32_t code);
    std::int32_t TreeEdit(TreeItem* item, const void* newValue);

    // ---- the parts the session is made of ----
    // 0 = no instrument, -1 = instrument but no core, else the IDCODE.
    std::int64_t Connect();
    link::Link& link() { return link_; }
    Emulator& emulator() { return emu_; }
    DriverOptions& options() { return options_; }
    MemoryCache& cache() { return cache_; }
    RegisterImage& registers() { return image_; }
    SavedImage& savedRegisters() { return saved_; }
    RegisterTree& tree() { return tree_; }
    EventCounters& eventCounters() { return counters_; }
    std::recursive_mutex& RunLock() { return runLock_; }
    std::mutex& TraceLock() { return traceLock_; }
    const std::string& ArmBinFolder() const { return armBinFolder_; }

    bool SessionClosed() const { return sessionClosed_; }
    bool TargetRunning() const { return targetRunning_; }
    void SetTargetRunning(bool running) { targetRunning_ = running; }
    bool RegistersLoaded() const { return registersLoaded_; }
    void SetRegistersLoaded(bool loaded) { registersLoaded_ = loaded; }
    bool DownloadBlocked() const { return downloadBlocked_; }
    std::uint32_t LowestLoaded() const { return lowestLoaded_; }
    std::int64_t LastCoreId() const { return lastCoreId_; }
    std::uint32_t Cpuid() const { return cpuid_; }
    std::uint32_t Dhcsr() const { return dhcsr_; }
    int ComparatorCount() const { return comparators_; }
    std::uint32_t TraceCapability() const { return traceCapability_; }
    bool Feature(int n) const;

    // Loads the registers from the target (two parts, and the FPU on a Cortex-M4).
    void LoadRegisters();
    // Resets the target and halts it at `address`; the command's status (0 good).
    int Reset(std::uint32_t address);
    // The driver's one way to show a box.
    void ShowBox(platform::BoxKind kind, int textNumber);
    void ShowText(platform::BoxKind kind, const std::string& text);
    std::string Text(int n) const { return DriverText(n, config_.language); }
    void PublishPc();
    // A line in the host's build window.
    void BuildOutput(const std::string& text);
    // The flash download through the configured algorithms (run control writes flash breakpoints with it).
    FlmDownload& flashDownload() { return *flash_; }

    // The objects the host handed over; null until it has.
    void* HostBreakpointList() const { return hostBreakpointList_; }
    HostCallbackFn HostCallback() const { return hostCallback_; }
    // HostPollFunction of the host record; null when the host gave none.
    HostPollFn HostPollFunction() const {
        return hostRecord_ ? LoadField<HostPollFn>(hostRecord_, HostRecordLayout::kPollFunction) : nullptr;
    }

private:
    int Initialise();
    void StartRun();
    void Uninitialise();
    void CloseSessionState();
    // The closing tail: a failed link closes the session, tells the user and the host.
    void ClosingTail(bool withBox);
    void PostStop();
    bool Refused() const { return (targetRunning_ && !Feature(1)) || sessionClosed_; }
    bool IsCortexM4() const { return (cpuid_ & 0xF0) == 0x40; }

    std::int32_t Read(AddressRecord* record, std::uint8_t* buffer, std::uint32_t count, bool useCache);
    std::int32_t WriteThrough(std::uint32_t address, const std::uint8_t* buffer, std::uint32_t count);
    std::int32_t DownloadWrite(AddressRecord* record, const std::uint8_t* buffer, std::uint32_t count);
    MemoryCache::Page* PageFor(std::uint32_t address, std::uint64_t requestEnd);
    bool InsideAlgorithmRange(std::uint32_t address, std::uint32_t count) const;
    std::int32_t LoadOptionsFromSettings(SettingsRecord* record);

    Config config_;
    std::string armBinFolder_;
    link::Link link_;
    Emulator emu_;
    std::unique_ptr<link::FirmwareUpdater> updater_;
    platform::RecordingMessageBoxes defaultSink_;
    platform::MessageBoxes* sink_ = &defaultSink_;

    RunControl defaultRun_;
    std::unique_ptr<FlmDownload> flash_;
    Trace defaultTrace_;
    AnalysisFunctions defaultAnalysis_;
    SettingsDialog defaultSettings_;
    DriverServices services_;

    std::recursive_mutex runLock_;
    std::mutex traceLock_;

    std::atomic<bool> sessionClosed_{false};
    std::atomic<bool> targetRunning_{false};
    bool registersLoaded_ = false;
    bool downloadBlocked_ = true;
    bool firstRunStart_ = true;
    std::array<std::uint8_t, 13> features_{};
    DriverOptions options_;
    std::uint32_t lowestLoaded_ = 0xFFFFFFFF;
    std::int64_t lastCoreId_ = -1;
    std::uint32_t cpuid_ = 0, dhcsr_ = 0, traceCapability_ = 0;
    int comparators_ = 0;

    TreeDisplayFn treeDisplay_ = nullptr;
    TreeEditFn treeEdit_ = nullptr;
    HostWindowObject* hostWindow_ = nullptr;
    std::uint32_t stopMessage_ = 0;
    HostCallbackFn hostCallback_ = nullptr;
    void* hostRecord_ = nullptr;
    void* hostBreakpointList_ = nullptr;
    std::uint32_t* hostPcCell_ = nullptr;

    MemoryCache cache_;
    RegisterImage image_{};
    SavedImage saved_{};
    RegisterTree tree_;
    EventCounters counters_;
};

}  // namespace quillon::arm

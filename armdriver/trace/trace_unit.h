#pragma once
// The driver's trace function: the decoder and its store, the comparator
// images, the record filter and easy set-up, and the record list, with the
// life cycle the session drives (start, stop, refresh, delete files) and
// the fetch and decode calls of the run loop.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>

#include "armdriver/driver_text.h"
#include "armdriver/options.h"
#include "armdriver/services.h"
#include "armdriver/trace/dwt.h"
#include "armdriver/trace/mask.h"
#include "armdriver/trace/swv_trace.h"
#include "armdriver/trace/trace_list.h"

namespace quillon::arm {
class Session;
}

namespace quillon::arm::trace {

// What the unit asks of the trace window when the window library is loaded.
class TraceWindowView {
public:
    virtual ~TraceWindowView() = default;
    // Captions, grid headers, pages by core type and the settings (trace start).
    virtual void SetUp() = 0;
    virtual void Show() = 0;
};

class TraceUnit final : public Trace {
public:
    TraceUnit(DriverOptions& options, std::mutex& traceLock, Language language);
    // Bound to a session: its options, TraceLock, capability word, ARM folder and run state.
    explicit TraceUnit(Session& session);

    // ---- the session's calls ----
    void Start() override;
    void Stop() override;
    void DeleteFiles() override;
    void Refresh() override { list_.Refresh(); }
    bool WindowInUse() const override { return windowInUse_; }
    void ShowWindow() override;
    bool Capturing() const override { return options_.functionSelect == 1 && captureOn_; }
    bool Fetch() override { return swv_.TraceFetch(); }
    void Decode() override;

    // New settings and images take effect here; the instrument takes no trace
    // settings, so they stay in the driver.
    void ApplyTraceConfig() {}

    void SetWindow(TraceWindowView* window) { window_ = window; }
    void SetCapabilityWord(std::uint32_t word) { images_.dwtControl = word; }
    void SetBlockFolder(std::filesystem::path folder) { swv_.SetBlockFolder(std::move(folder)); }
    bool TargetRunning() const;

    DriverOptions& options() { return options_; }
    Language language() const { return language_; }
    SwvTrace& swv() { return swv_; }
    ComparatorImages& comparators() { return comparators_; }
    TraceImages& images() { return images_; }
    MaskSettings& mask() { return mask_; }
    EasySettings& easy() { return easy_; }
    TraceList& list() { return list_; }
    bool CaptureOn() const { return captureOn_; }
    bool DisplayOn() const { return displayOn_; }

private:
    Session* session_ = nullptr;
    DriverOptions& options_;
    Language language_;
    SwvTrace swv_;
    ComparatorImages comparators_;
    TraceImages images_;
    MaskSettings mask_;
    EasySettings easy_;
    TraceList list_{swv_, mask_};
    TraceWindowView* window_ = nullptr;
    std::atomic<bool> captureOn_{false}, displayOn_{false}, windowInUse_{false};
};

// The ARM folder (block files) from the driver's ARM\BIN\ folder.
std::filesystem::path ArmFolderOf(const std::string& armBinFolder);

}  // namespace quillon::arm::trace

/*
 * Implements the trace unit's life cycle for the session. Construction builds the trace images
 * from the options, and binding to a session adds the run state and the block-file folder. Start
 * refreshes the capability word, clears the decoder's buffer, counters and comparators, applies
 * the settings, and then turns capture and display on. Stop turns them off again, and Decode
 * passes the current trace options to the decoder before each decode. Start and Stop change
 * nothing unless functionSelect is 1.
 */
#include "armdriver/trace/trace_unit.h"

#include <chrono>
#include <thread>

#include "armdriver/session.h"

namespace quillon::arm::trace {

// Trailing separators of either kind are dropped, then the last component is cut off:
// "C:\Q\ARM\BIN\" becomes "C:\Q\ARM\BIN" and then "C:\Q\ARM". A folder with no separator left,
// such as "BIN" or an empty string, gives an empty path.
std::filesystem::path ArmFolderOf(const std::string& armBinFolder) {
    std::string folder = armBinFolder;
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    auto cut = folder.find_last_of("/\\");
    return cut == std::string::npos ? std::filesystem::path() : std::filesystem::path(folder.substr(0, cut));
}

TraceUnit::TraceUnit(DriverOptions& options, std::mutex& traceLock, Language language)
    : options_(options), language_(language), swv_(traceLock) {
    RebuildTraceImages(images_, options_);
}

// session_ is set only after the delegated constructor has built the images, so those first images
// lack the session's capability word; Start reads that word again before rebuilding.
TraceUnit::TraceUnit(Session& session) : TraceUnit(session.options(), session.TraceLock(), DetectLanguage()) {
    session_ = &session;
    swv_.SetBlockFolder(ArmFolderOf(session.ArmBinFolder()));
}

bool TraceUnit::TargetRunning() const { return session_ && session_->TargetRunning(); }

void TraceUnit::Start() {
    if (options_.functionSelect != 1) return;
    // The capability word is read before the images are rebuilt, so the comparator count used
    // below matches the target of this start.
    if (session_) images_.dwtControl = session_->TraceCapability();
    RebuildTraceImages(images_, options_);
    // (1) an empty buffer, nothing captured yet.
    captureOn_ = false;
    // Cleared here so that only the core types listed in step (5) set it again.
    windowInUse_ = false;
    swv_.SwoClear();
    swv_.ClearCounters();
    // (2) the comparators the target has start cleared.
    comparators_.Clear(images_.ComparatorCount());
    // (3), (4) the settings take effect and the target gets a moment.
    ApplyTraceConfig();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // (5) the window belongs to the session on the cores that trace.
    switch (options_.coreType) {
        case 144:
        case 145:
        case 147:
        case 148:
        case 154: windowInUse_ = true; break;
        default: break;
    }
    if (window_) window_->SetUp();
    // (6)
    captureOn_ = true;
    displayOn_ = true;
}

void TraceUnit::Stop() {
    // Display is turned off before capture; a Stop while nothing is capturing leaves both flags as
    // they are.
    if (options_.functionSelect == 1 && captureOn_) {
        displayOn_ = false;
        captureOn_ = false;
    }
}

void TraceUnit::DeleteFiles() { swv_.DeleteBlockFiles(); }

void TraceUnit::ShowWindow() {
    if (window_) window_->Show();
}

void TraceUnit::Decode() {
    // The decoder takes the options on every call, so a change of trace options applies to the
    // next decode without a restart.
    swv_.SetSettings({options_.traceOptions, options_.traceDT});
    swv_.TraceDecode();
}

}  // namespace quillon::arm::trace

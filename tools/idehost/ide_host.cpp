/*
 * Hosts the debug driver library the way the IDE does. DriverLibrary finds its exports by name,
 * and the single IdeHost instance hands the driver a window object, a callback, a host record with
 * a poll function, a PC cell and a breakpoint list head through AG_Init before it initialises.
 * Everything the driver reports back through those objects goes into one locked event list and,
 * optionally, to a sink. Breakpoints are byte nodes in the driver's layout, linked into the list
 * the driver walks. Nodes removed during a go wait in dead_ until it ends. Go and Step block,
 * while GoAsync runs the go on a thread that Wait joins.
 */
#include "tools/idehost/ide_host.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace quillon::idehost {

namespace arm = quillon::arm;

namespace {
// Init hands this same number to the driver, and PostMessage and SendMessage ignore every message
// that does not carry it.
constexpr std::uint32_t kStopMessage = 0x0400 + 0x55;  // our window's private message number
// The bit in a node's flags field that Enabled and SetEnabled read and write.
constexpr std::uint32_t kEnabledFlag = 0x10;

// Build-window lines end in a blank and often a line break: the text alone.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) text.pop_back();
    // For example, "Build ok \r\n" comes back as "Build ok".
    return text;
}
}  // namespace

// "0x1F" parses as 31: stoull uses two characters and 2 more for the prefix make 4, the whole
// string. A plain "0x" takes the decimal path and fails, because only the "0" is used. A leading
// sign, an empty string, and anything stoull throws on (not a number, out of range) all give
// false.
bool ParseNumber(const std::string& s, std::uint64_t& out) {
    try {
        std::size_t used = 0;
        if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
            out = std::stoull(s.substr(2), &used, 16);
            used += 2;
        } else {
            out = std::stoull(s, &used, 10);
        }
        return !s.empty() && s[0] != '-' && s[0] != '+' && used == s.size();
    } catch (...) {
        return false;
    }
}

std::string Hex8(std::uint32_t v) {
    char b[16];
    // "0x" plus eight digits is 10 characters, which fits the 16-byte buffer with its terminating
    // zero.
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

bool DriverLibrary::Load(const std::string& path, std::string& error) {
    // RTLD_NOW resolves every symbol at load, so a library with unmet dependencies fails here and
    // not in the middle of a session; RTLD_LOCAL keeps its symbols out of the global namespace.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error = dlerror();
        return false;
    }
    auto sym = [this](const char* name) { return dlsym(handle, name); };
    init = reinterpret_cast<decltype(init)>(sym("AG_Init"));
    memAcc = reinterpret_cast<decltype(memAcc)>(sym("AG_MemAcc"));
    regAcc = reinterpret_cast<decltype(regAcc)>(sym("AG_RegAcc"));
    allReg = reinterpret_cast<decltype(allReg)>(sym("AG_AllReg"));
    memAtt = reinterpret_cast<decltype(memAtt)>(sym("AG_MemAtt"));
    bpInfo = reinterpret_cast<decltype(bpInfo)>(sym("AG_BpInfo"));
    breakFunc = reinterpret_cast<decltype(breakFunc)>(sym("AG_BreakFunc"));
    goStep = reinterpret_cast<decltype(goStep)>(sym("AG_GoStep"));
    enumProject = reinterpret_cast<decltype(enumProject)>(sym("EnumUvARM7"));
    setBoxSink = reinterpret_cast<decltype(setBoxSink)>(sym("QuillSetBoxSink"));
    uv3Cap = reinterpret_cast<decltype(uv3Cap)>(sym("DllUv3Cap"));
    // setBoxSink is the only export that may be absent; IdeHost::Load calls it only when it was
    // found.
    if (!init || !memAcc || !regAcc || !allReg || !memAtt || !bpInfo || !breakFunc || !goStep || !enumProject ||
        !uv3Cap) {
        error = "not a debug driver: " + path;
        return false;
    }
    return true;
}

// A breakpoint node in the IDE's layout, with the command text it points at.
struct IdeHost::Node {
    // The node is raw bytes in the driver's layout, kept 8-byte aligned. The command string sits
    // beside it, so the text pointer stored in the bytes stays valid for as long as the node
    // lives.
    alignas(8) std::uint8_t bytes[arm::BreakpointNodeLayout::kSize] = {};
    std::string command;

    std::uint32_t Address() const { return arm::LoadField<std::uint32_t>(bytes, arm::BreakpointNodeLayout::kAddress); }
    bool Enabled() const {
        return arm::LoadField<std::uint32_t>(bytes, arm::BreakpointNodeLayout::kFlags) & kEnabledFlag;
    }
    void SetEnabled(bool on) {
        auto flags = arm::LoadField<std::uint32_t>(bytes, arm::BreakpointNodeLayout::kFlags);
        arm::StoreField<std::uint32_t>(bytes, arm::BreakpointNodeLayout::kFlags,
                                       on ? flags | kEnabledFlag : flags & ~kEnabledFlag);
    }
};

IdeHost& IdeHost::Instance() {
    // A function-local static is built on first use, and that is thread-safe in C++11; the static
    // callbacks reach the host only through this function.
    static IdeHost host;
    return host;
}

// The window gets the two static message handlers, and the host record's poll slot gets Poll, so
// the driver can call back into the host while it waits.
IdeHost::IdeHost() : window_{&PostMessage, &SendMessage} {
    arm::StoreField(hostRecord_, arm::HostRecordLayout::kPollFunction, &Poll);
}

// A go still running when the program ends is left to the process's end.
IdeHost::~IdeHost() {
    // Destroying a std::thread that is still joinable would call std::terminate; detaching avoids
    // that.
    if (goThread_.joinable()) goThread_.detach();
}

bool IdeHost::Load(const std::string& driverPath, const std::string& root, std::string& error) {
    if (!d_.Load(driverPath, error)) return false;
    if (d_.setBoxSink) d_.setBoxSink(&BoxSink);
    namespace fs = std::filesystem;
    // Example: driver "lib/libQUILL_ARM.so" with root "/opt/q" gives
    // "/opt/q/ARM/BIN/libQUILL_ARM.so"; with no root the driver's own absolute path is used.
    folderPath_ = root.empty() ? fs::absolute(driverPath).string()
                               : (fs::absolute(root) / "ARM" / "BIN" / fs::path(driverPath).filename()).string();
    return true;
}

std::string DefaultDriverPath() {
    std::error_code ec;
    // On Linux this symlink names the running executable. If reading it fails, ec is set, self is
    // empty and the result is just the bare file name.
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (self.parent_path() / "libQUILL_ARM.so").string();
}

// ---- what the driver calls ----

void IdeHost::Event(const std::string& line) {
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard lock(eventsLock_);
        events_.push_back(line);
        // The sink is copied under the lock and called after the lock is released. A sink that
        // calls Event, TakeEvents or SetEventSink therefore does not deadlock on eventsLock_.
        sink = sink_;
    }
    if (sink) sink(line);
}

void IdeHost::SetEventSink(std::function<void(const std::string&)> sink) {
    std::lock_guard lock(eventsLock_);
    sink_ = std::move(sink);
}

std::vector<std::string> IdeHost::TakeEvents() {
    std::lock_guard lock(eventsLock_);
    std::vector<std::string> out;
    // The swap empties the list and returns all its lines in arrival order.
    out.swap(events_);
    return out;
}

void IdeHost::SetPollHook(std::function<void()> hook) {
    std::lock_guard lock(eventsLock_);
    pollHook_ = std::move(hook);
}

void IdeHost::Poll(std::int32_t, std::int32_t) {
    IdeHost& h = Instance();
    std::function<void()> hook;
    {
        std::lock_guard lock(h.eventsLock_);
        // The hook is copied under the lock and run outside it, as in Event; Poll ignores both of
        // the driver's arguments.
        hook = h.pollHook_;
    }
    if (hook) hook();
}

void* IdeHost::Callback(std::int32_t code, void* pointer) {
    IdeHost& h = Instance();
    switch (code) {
        case arm::kCbProgress: {
            auto* p = static_cast<arm::ProgressRecord*>(pointer);
            // A kind-1 record emits its text and resets lastPercent_, so the next percentage is
            // always reported. A kind-3 record emits only a changed percentage: 10, 10, 20 gives
            // two events.
            if (p && p->kind == 1) {
                h.Event("progress: " + Trimmed(p->text ? p->text : ""));
                h.lastPercent_ = ~0u;
            }
            if (p && p->kind == 3 && p->percent != h.lastPercent_) {
                h.Event("progress: " + std::to_string(p->percent));
                h.lastPercent_ = p->percent;
            }
            return nullptr;
        }
        // The pointer is only stored, for Tree(); the driver keeps ownership.
        case arm::kCbRegisterTree: h.tree_ = static_cast<arm::RegisterTreeRecord*>(pointer); return nullptr;
        case arm::kCbBreakCommand:
            h.Event(std::string("command: ") + (pointer ? static_cast<const char*>(pointer) : ""));
            return nullptr;
        case arm::kCbDownloadRange: {
            // With no ranges set, an empty set still builds the terminating record, so the driver
            // never sees an empty vector.
            if (h.rangeRecords_.empty()) h.SetDownloadRanges({});
            // A null pointer asks for the first record.
            if (!pointer) return h.rangeRecords_.data();
            // The next record after the one the driver hands back; the last one ends the walk.
            auto* r = static_cast<arm::DownloadRangeRecord*>(pointer);
            auto* first = h.rangeRecords_.data();
            // With two ranges plus the end record, passing the first record returns the second.
            // Passing the end record, or a pointer outside the vector, returns the end record
            // again.
            if (r >= first && r + 1 < first + h.rangeRecords_.size()) return r + 1;
            return &h.rangeRecords_.back();
        }
        // The host record buffer itself, whose poll slot the constructor filled.
        case arm::kCbHostRecord: return h.hostRecord_;
        default: return nullptr;
    }
}

void IdeHost::PostMessage(arm::HostWindowObject*, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (message != kStopMessage) return;
    IdeHost& h = Instance();
    // Every stop message also becomes a "post:" event, with both parameters in decimal.
    if (wParam == arm::kStopSession) h.sessionEnded_ = true;
    h.Event("post: " + std::to_string(wParam) + " " + std::to_string(lParam));
}

std::intptr_t IdeHost::SendMessage(arm::HostWindowObject*, std::uint32_t message, std::uintptr_t wParam,
                                   std::intptr_t lParam) {
    // Only build output with non-null text becomes an event; the return value is 0 in every case.
    if (message == kStopMessage && wParam == arm::kBuildOutput && lParam)
        Instance().Event("out: " + Trimmed(reinterpret_cast<const char*>(lParam)));
    return 0;
}

void IdeHost::BoxSink(const char* kind, const char* text) {
    Instance().Event(std::string("box: ") + kind + ": " + text);
}

// The records point into the byte vectors of ranges_, so they stay valid only until ranges_ is
// next replaced. Each record carries the overall total: ranges of 4 and 6 bytes give {s1,4,d1,10},
// {s2,6,d2,10}, {0,0,null,10}.
void IdeHost::SetDownloadRanges(std::vector<DownloadRange> ranges) {
    ranges_ = std::move(ranges);
    rangeRecords_.clear();
    std::uint32_t total = DownloadTotal();
    for (const auto& r : ranges_)
        rangeRecords_.push_back({r.start, std::uint32_t(r.data.size()), r.data.data(), total});
    rangeRecords_.push_back({0, 0, nullptr, total});
}

std::uint32_t IdeHost::DownloadTotal() const {
    std::uint32_t total = 0;
    for (const auto& r : ranges_) total += std::uint32_t(r.data.size());
    return total;
}

// ---- session ----

std::int32_t IdeHost::Init(const std::string& options) {
    // Cleared so that SessionEnded reflects only this session.
    sessionEnded_ = false;
    // The host's objects are handed over first, then the project record, and AG_Init(0x100) comes
    // last. The objects are members of the singleton, so they outlive the session.
    d_.init(0x30A, &window_);
    d_.init(0x30E, &listHead_);
    d_.init(0x30F, &pcCell_);
    d_.init(0x311, reinterpret_cast<void*>(std::uintptr_t(kStopMessage)));
    d_.init(0x312, reinterpret_cast<void*>(&Callback));
    // The project entry hands over the option string; there is no project file.
    std::vector<char> record(arm::ProjectRecordLayout::kSize, 0);
    // The vector is zero-filled, and the copy is limited to one less than the space before the
    // option string field. The folder path therefore stays terminated and never runs into that
    // field.
    std::strncpy(record.data() + arm::ProjectRecordLayout::kFolderPath, folderPath_.c_str(),
                 arm::ProjectRecordLayout::kOptionString - arm::ProjectRecordLayout::kFolderPath - 1);
    // At most 1023 characters of the options are copied; longer strings are cut.
    std::strncpy(record.data() + arm::ProjectRecordLayout::kOptionString, options.c_str(), 1023);
    d_.enumProject(record.data(), 2);
    return d_.init(0x100, nullptr);
}

std::int32_t IdeHost::Close() { return d_.init(0x40C, nullptr); }

std::int32_t IdeHost::Settings(const std::string& options, const std::string& projectFile, std::string& written) {
    // The options are copied into a zeroed buffer, at most size-1 characters, so it stays
    // terminated. The driver writes its result into the same buffer, and `written` reads it up to
    // the first zero.
    std::vector<char> buffer(arm::kOptionBufferSize, '\0');
    std::copy_n(options.begin(), std::min(options.size(), buffer.size() - 1), buffer.begin());
    arm::SettingsRecord record{};
    record.folderPath = folderPath_.c_str();
    record.optionBuffer = buffer.data();
    // With no project file, the driver is given a null path.
    record.projectPath = projectFile.empty() ? nullptr : projectFile.c_str();
    std::int32_t result = d_.uv3Cap(1, &record);
    written.assign(buffer.data());
    return result;
}

// ---- memory and registers ----

std::int32_t IdeHost::ReadMemory(std::uint32_t address, std::uint8_t* out, std::uint32_t n, bool uncached,
                                 std::uint32_t* errorAddress) {
    arm::AddressRecord r{address, 0};
    // Access code 4 for uncached reads and 1 otherwise. The driver reports the failing address in
    // the record, which is copied out only when the caller asked for it.
    std::int32_t result = d_.memAcc(uncached ? 4 : 1, out, &r, n);
    if (errorAddress) *errorAddress = r.errorAddress;
    return result;
}

std::int32_t IdeHost::WriteMemory(std::uint32_t address, const std::uint8_t* data, std::uint32_t n,
                                  std::uint32_t* errorAddress) {
    // memAcc takes a non-const buffer, so the caller's const data is handed over as a private
    // copy.
    std::vector<std::uint8_t> copy(data, data + n);
    arm::AddressRecord r{address, 0};
    std::int32_t result = d_.memAcc(2, copy.data(), &r, n);
    if (errorAddress) *errorAddress = r.errorAddress;
    return result;
}

std::int32_t IdeHost::ReadRegister(std::uint32_t index, std::uint32_t& value) { return d_.regAcc(1, index, &value); }

std::int32_t IdeHost::WriteRegister(std::uint32_t index, std::uint32_t value) { return d_.regAcc(2, index, &value); }

// ---- breakpoints ----

IdeHost::Node* IdeHost::Find(std::uint32_t address) const {
    // The search is linear; callers must already hold nodesLock_.
    for (const auto& n : nodes_)
        if (n->Address() == address) return n.get();
    return nullptr;
}

bool IdeHost::HasBreakpoint(std::uint32_t address) const {
    std::lock_guard lock(nodesLock_);
    return Find(address) != nullptr;
}

void IdeHost::Relink() {
    // Each node is complete before a pointer to it is stored: a go on another
    // thread may walk the list at any time.
    for (std::size_t i = nodes_.size(); i-- > 0;)
        arm::StoreField<void*>(nodes_[i]->bytes, arm::BreakpointNodeLayout::kNext,
                               i + 1 < nodes_.size() ? nodes_[i + 1]->bytes : nullptr);
    // With nodes A and B the pass sets B's next to null, then A's next to B, and only then stores
    // A as the head.
    listHead_ = nodes_.empty() ? nullptr : nodes_.front()->bytes;
}

void IdeHost::BuryDeadNodes() {
    std::lock_guard lock(nodesLock_);
    // Dead nodes are freed only when no go is running, since a running go may still be reading
    // them.
    if (!going_) dead_.clear();
}

std::int32_t IdeHost::AddBreakpoint(const Breakpoint& b) {
    std::lock_guard lock(nodesLock_);
    // A second breakpoint at the same address is refused with 1, the same code as a refusal by the
    // driver.
    if (Find(b.address)) return 1;
    // The driver marks breakpoints only in memory it keeps pages for: the page is made first.
    arm::MemAttRecord m{b.address, 0, 0};
    d_.memAtt(3, 0, &m);
    auto node = std::make_unique<Node>();
    node->command = b.command;
    arm::StoreField<std::uint32_t>(node->bytes, arm::BreakpointNodeLayout::kFlags, b.enabled ? kEnabledFlag : 0);
    arm::StoreField(node->bytes, arm::BreakpointNodeLayout::kAddress, b.address);
    arm::StoreField(node->bytes, arm::BreakpointNodeLayout::kPassCount, b.count);
    arm::StoreField<const char*>(node->bytes, arm::BreakpointNodeLayout::kCommandText,
                                 node->command.empty() ? nullptr : node->command.c_str());
    arm::AddressRecord r{b.address, 0};
    // The driver must return the node itself. On any other result the node is freed here and never
    // enters the list.
    if (d_.breakFunc(1, 0, &r, node->bytes) != node->bytes) return 1;
    nodes_.push_back(std::move(node));
    Relink();
    if (going_) {
        std::uint32_t a = b.address;
        d_.bpInfo(b.enabled ? 11 : 9, &a);  // a change while running reaches the comparators at once
    }
    return 0;
}

bool IdeHost::RemoveBreakpoint(std::uint32_t address) {
    std::lock_guard lock(nodesLock_);
    for (auto it = nodes_.begin(); it != nodes_.end(); ++it) {
        if ((*it)->Address() != address) continue;
        arm::AddressRecord r{address, 0};
        d_.breakFunc(2, 0, &r, (*it)->bytes);
        // The node moves to dead_ rather than being freed, because a go on another thread may
        // still hold it. When no go runs, it is freed at once.
        dead_.push_back(std::move(*it));
        nodes_.erase(it);
        Relink();
        if (going_) d_.bpInfo(10, &address);
        else dead_.clear();
        return true;
    }
    return false;
}

bool IdeHost::EnableBreakpoint(std::uint32_t address, bool enable) {
    std::lock_guard lock(nodesLock_);
    Node* n = Find(address);
    if (!n) return false;
    n->SetEnabled(enable);
    // Unlike AddBreakpoint, this informs the driver whether or not a go is running.
    d_.bpInfo(enable ? 8 : 9, &address);
    return true;
}

std::uint32_t IdeHost::BpInfo(std::uint16_t code, std::uint32_t address) {
    // The driver is called first; only codes 5 and 6 then change the host's nodes.
    std::uint32_t result = d_.bpInfo(code, &address);
    // The IDE's own lists follow "disable all" and "kill all".
    std::lock_guard lock(nodesLock_);
    if (code == 5) {
        for (auto& n : nodes_) n->SetEnabled(false);
    } else if (code == 6) {
        // Every node goes to dead_, for the same reason as in RemoveBreakpoint.
        for (auto& n : nodes_) dead_.push_back(std::move(n));
        nodes_.clear();
        Relink();
        if (!going_) dead_.clear();
    }
    return result;
}

std::vector<Breakpoint> IdeHost::Breakpoints() const {
    std::lock_guard lock(nodesLock_);
    std::vector<Breakpoint> out;
    for (const auto& n : nodes_)
        out.push_back({n->Address(), arm::LoadField<std::uint32_t>(n->bytes, arm::BreakpointNodeLayout::kPassCount),
                       n->command, n->Enabled()});
    return out;
}

// ---- run control ----

std::int32_t IdeHost::Go(std::optional<std::uint32_t> until) {
    // While going_ is set, breakpoint changes from other threads park nodes in dead_ and inform
    // the driver at once.
    going_ = true;
    arm::AddressRecord r{until.value_or(0), 0};
    // Code 3 runs until the given address and code 4 runs without one; the address is 0 when none
    // is given.
    std::int32_t result = d_.goStep(until ? 3 : 4, 0, &r);
    going_ = false;
    // going_ is cleared first, so BuryDeadNodes can free what was removed during the go.
    BuryDeadNodes();
    return result;
}

std::int32_t IdeHost::Step(std::uint32_t count) {
    going_ = true;
    arm::AddressRecord r{0, 0};
    // A step uses code 2 with the caller's count.
    std::int32_t result = d_.goStep(2, count, &r);
    going_ = false;
    BuryDeadNodes();
    return result;
}

bool IdeHost::GoAsync(std::optional<std::uint32_t> until) {
    if (going_) return false;
    // A finished thread that was not yet joined is joined here, because assigning to a joinable
    // std::thread would terminate the program.
    if (goThread_.joinable()) goThread_.join();
    going_ = true;
    goThread_ = std::thread([this, until] {
        arm::AddressRecord r{until.value_or(0), 0};
        // goResult_ is written on the thread and read by Wait after the join, which makes the
        // write visible.
        goResult_ = d_.goStep(until ? 3 : 4, 0, &r);
        // The thread itself frees no dead nodes; Wait does that after joining.
        going_ = false;
    });
    return true;
}

// Called from another thread while GoAsync's thread is blocked in goStep.
std::int32_t IdeHost::Stop() { return d_.goStep(1, 0, nullptr); }

std::optional<std::int32_t> IdeHost::Wait() {
    // Gives nothing when no GoAsync thread is pending, including after an earlier Wait has already
    // joined it.
    if (!goThread_.joinable()) return std::nullopt;
    goThread_.join();
    BuryDeadNodes();
    return goResult_;
}

}  // namespace quillon::idehost

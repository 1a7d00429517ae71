// The library's one session and the exported entry points that reach it.
#include "armdriver/exports.h"

#include <dlfcn.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "armdriver/driver_windows.h"
#include "armdriver/run_control.h"
#include "armdriver/session.h"
#include "armdriver/trace/trace_unit.h"
#include "platform/process.h"

namespace {

using quillon::arm::Session;

// The host's sink sees every box; without one, a GUI shows them; without
// either, each box is answered with its first button.
class CallbackBoxes : public quillon::platform::MessageBoxes {
public:
    quillon::platform::Answer Show(quillon::platform::BoxKind kind, const std::string& caption, const std::string& text,
                                   quillon::platform::Buttons buttons) override {
        if (sink) sink(quillon::platform::BoxKindName(kind), text.c_str());
        else if (auto* shown = gui.load()) return shown->Show(kind, caption, text, buttons);
        return quillon::platform::RecordingMessageBoxes::DefaultAnswer(buttons);
    }
    QuillBoxSinkFn sink = nullptr;
    std::atomic<quillon::platform::MessageBoxes*> gui{nullptr};
};

CallbackBoxes g_boxes;

void TreeDisplay(quillon::arm::TreeItem* item, std::uint32_t code);
std::int32_t TreeEdit(quillon::arm::TreeItem* item, const void* value);

// The session lives from library load to unload.
// A plain pointer: the library's unload deletes it, not the static destructors.
Session* g_session = nullptr;
quillon::arm::RunController* g_run = nullptr;
quillon::arm::trace::TraceUnit* g_trace = nullptr;
std::once_flag g_once;

Session& TheSession() {
    std::call_once(g_once, [] {
        Session::Config config;
        config.commandLine = quillon::platform::OwnCommandLine();
        config.language = quillon::arm::DetectLanguage();
        g_session = new Session(std::move(config));
        g_session->SetMessageSink(&g_boxes);
        g_session->SetTreeFunctions(&TreeDisplay, &TreeEdit);
        g_run = new quillon::arm::RunController(*g_session);
        g_session->services().run = g_run;
        g_trace = new quillon::arm::trace::TraceUnit(*g_session);
        g_session->services().trace = g_trace;
    });
    return *g_session;
}

void TreeDisplay(quillon::arm::TreeItem* item, std::uint32_t code) { TheSession().TreeDisplay(item, code); }
std::int32_t TreeEdit(quillon::arm::TreeItem* item, const void* value) { return TheSession().TreeEdit(item, value); }

// ---- the windows ----

std::mutex g_windowsLock;
void* g_windowsLibrary = nullptr;
bool g_windowsMissing = false;

// A Qt application in the host process has Qt's widget library loaded already;
// the driver never loads Qt into a host itself.
bool HostRunsQtWidgets() {
    void* qt = dlopen("libQt6Widgets.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!qt) return false;
    dlclose(qt);
    return true;
}

// The folder this library was loaded from.
std::string OwnFolder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&AG_Init), &info) || !info.dli_fname) return {};
    std::string path = info.dli_fname;
    auto cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// Opens the companion library of windows when a GUI application runs and
// lets it attach its windows (it does nothing when they are attached already).
void AttachWindows(Session& session) {
    std::lock_guard lock(g_windowsLock);
    if (g_windowsMissing || !HostRunsQtWidgets()) return;
    if (!g_windowsLibrary) {
        g_windowsLibrary = dlopen((OwnFolder() + quillon::arm::kWindowsLibraryName).c_str(), RTLD_NOW | RTLD_LOCAL);
        // Without its windows the driver goes on headless.
        if (!g_windowsLibrary) {
            g_windowsMissing = true;
            return;
        }
    }
    auto attach =
        reinterpret_cast<quillon::arm::AttachWindowsFn>(dlsym(g_windowsLibrary, quillon::arm::kAttachWindowsSymbol));
    quillon::platform::MessageBoxes* boxes = nullptr;
    if (attach && attach(session, &boxes)) g_boxes.gui = boxes;
}

void DetachWindows() {
    std::lock_guard lock(g_windowsLock);
    if (!g_windowsLibrary) return;
    auto detach =
        reinterpret_cast<quillon::arm::DetachWindowsFn>(dlsym(g_windowsLibrary, quillon::arm::kDetachWindowsSymbol));
    if (detach) detach();
    g_boxes.gui = nullptr;
}

// Library start-up: the session exists before the host's first call.
[[maybe_unused]] __attribute__((constructor)) void StartUp() { TheSession(); }
[[maybe_unused]] __attribute__((destructor)) void ShutDown() {
    DetachWindows();
    delete g_session;
    g_session = nullptr;
    delete g_run;
    g_run = nullptr;
    delete g_trace;
    g_trace = nullptr;
}

}  // namespace

std::int32_t AG_Init(std::uint16_t code, void* value) {
    // Connecting and starting a run may show windows.
    if ((code >> 8) == 1 || code == 0x40D) AttachWindows(TheSession());
    return TheSession().Init(code, value);
}
std::int32_t AG_MemAcc(std::uint16_t code, std::uint8_t* buffer, quillon::arm::AddressRecord* record,
                       std::uint32_t count) {
    return TheSession().MemAcc(code, buffer, record, count);
}
std::int32_t AG_RegAcc(std::uint16_t code, std::uint32_t index, std::uint32_t* value) {
    return TheSession().RegAcc(code, index, value);
}
std::int32_t AG_AllReg(std::uint16_t code, void* record) { return TheSession().AllReg(code, record); }
std::int32_t AG_MemAtt(std::uint16_t code, std::uint32_t bits, quillon::arm::MemAttRecord* record) {
    return TheSession().MemAtt(code, bits, record);
}
std::uint32_t AG_BpInfo(std::uint16_t code, void* address) { return TheSession().BpInfo(code, address); }
void* AG_BreakFunc(std::uint16_t code, std::uint16_t, quillon::arm::AddressRecord* record, void* node) {
    return TheSession().BreakFunc(code, record, node);
}
std::int32_t AG_GoStep(std::uint16_t code, std::uint32_t count, quillon::arm::AddressRecord* record) {
    return TheSession().GoStep(code, count, record);
}
std::int32_t AG_Serial(std::uint32_t, std::uint32_t, std::uint32_t, void*) { return 0; }
std::int32_t AG_HistFunc(std::uint32_t code) { return TheSession().HistFunc(code); }
std::int32_t DllUv3Cap(std::uint32_t code, void* record) {
    if (code == 1 || code == 110) AttachWindows(TheSession());
    return TheSession().Uv3Cap(code, record);
}
std::int32_t EnumUvARM7(void* record, std::uint32_t code) { return TheSession().EnumProject(record, code); }
void QuillSetBoxSink(QuillBoxSinkFn sink) { g_boxes.sink = sink; }

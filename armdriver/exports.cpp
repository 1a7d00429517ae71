// The library's one session and the exported entry points that reach it.
#include "armdriver/exports.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include "armdriver/run_control.h"
#include "armdriver/session.h"

namespace {

using quillon::arm::Session;

// The host's command line, the first token of which names the host program.
std::string HostCommandLine() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto end = raw.find('\0');
    std::string exe = raw.substr(0, end);
    return exe.find(' ') != std::string::npos ? "\"" + exe + "\"" : exe;
}

class CallbackBoxes : public quillon::platform::MessageBoxes {
public:
    quillon::platform::Answer Show(quillon::platform::BoxKind kind, const std::string&, const std::string& text,
                                   quillon::platform::Buttons buttons) override {
        if (sink) sink(quillon::platform::BoxKindName(kind), text.c_str());
        return quillon::platform::RecordingMessageBoxes::DefaultAnswer(buttons);
    }
    QuillBoxSinkFn sink = nullptr;
};

CallbackBoxes g_boxes;

void TreeDisplay(quillon::arm::TreeItem* item, std::uint32_t code);
std::int32_t TreeEdit(quillon::arm::TreeItem* item, const void* value);

// The session lives from library load to unload.
// A plain pointer: the library's unload deletes it, not the static destructors.
Session* g_session = nullptr;
quillon::arm::RunController* g_run = nullptr;
std::once_flag g_once;

Session& TheSession() {
    std::call_once(g_once, [] {
        Session::Config config;
        config.commandLine = HostCommandLine();
        config.language = quillon::arm::DetectLanguage();
        g_session = new Session(std::move(config));
        g_session->SetMessageSink(&g_boxes);
        g_session->SetTreeFunctions(&TreeDisplay, &TreeEdit);
        g_run = new quillon::arm::RunController(*g_session);
        g_session->services().run = g_run;
    });
    return *g_session;
}

void TreeDisplay(quillon::arm::TreeItem* item, std::uint32_t code) { TheSession().TreeDisplay(item, code); }
std::int32_t TreeEdit(quillon::arm::TreeItem* item, const void* value) { return TheSession().TreeEdit(item, value); }

// Library start-up: the session exists before the host's first call.
[[maybe_unused]] __attribute__((constructor)) void StartUp() { TheSession(); }
[[maybe_unused]] __attribute__((destructor)) void ShutDown() {
    delete g_session;
    g_session = nullptr;
    delete g_run;
    g_run = nullptr;
}

}  // namespace

std::int32_t AG_Init(std::uint16_t code, void* value) { return TheSession().Init(code, value); }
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
std::int32_t DllUv3Cap(std::uint32_t code, void* record) { return TheSession().Uv3Cap(code, record); }
std::int32_t EnumUvARM7(void* record, std::uint32_t code) { return TheSession().EnumProject(record, code); }
void QuillSetBoxSink(QuillBoxSinkFn sink) { g_boxes.sink = sink; }

#pragma once
// The companion library of the driver's windows (libQUILL_ARM_UI.so).
//
// A window file registers a factory with QUILL_ARM_WINDOW(Name, Factory). When
// the driver attaches the library to its session in a GUI application, every
// factory runs once on the GUI thread and returns the object that owns its
// windows; those objects are destroyed, in reverse order, before the
// application ends or when the driver detaches. A factory plugs its windows
// into the core through the session's services (see ServiceSlot), so the core
// calls them as it calls its headless defaults.
//
// The driver calls its services on the host's threads: whatever touches a
// widget runs through OnGuiThread.
#include <functional>
#include <memory>
#include <string>

#include <QString>

#include "armdriver/session.h"

namespace quillon::arm::ui {

// What a factory returns: owns its windows for as long as the application runs.
class WindowSet {
public:
    virtual ~WindowSet() = default;
};
using WindowFactory = std::unique_ptr<WindowSet> (*)(Session& session);

// Registers a factory when the library is loaded.
struct WindowRegistration {
    WindowRegistration(const char* name, WindowFactory factory);
};
#define QUILL_ARM_WINDOW(name, factory) \
    static const ::quillon::arm::ui::WindowRegistration quillArmWindow_##name(#name, factory)

// Runs `work` on the GUI thread and waits for it (at once when called there).
void OnGuiThread(const std::function<void()>& work);

// Puts a window's implementation of a service in place and the previous
// one back when it goes: ServiceSlot<SettingsDialog> s(session.services().settings, this).
template <typename Service>
class ServiceSlot {
public:
    ServiceSlot(Service*& slot, Service* mine) : slot_(slot), previous_(slot) { slot_ = mine; }
    ~ServiceSlot() { slot_ = previous_; }
    ServiceSlot(const ServiceSlot&) = delete;
    ServiceSlot& operator=(const ServiceSlot&) = delete;
    Service* previous() const { return previous_; }

private:
    Service*& slot_;
    Service* previous_;
};

// The session's texts as Qt strings.
QString Text(const Session& session, int number);

// Test access: attaches the registered windows to `session` in this process
// (the application must exist); false without a GUI application.
bool AttachForTest(Session& session);
void DetachForTest();
// The window set registered under `name`, while attached.
WindowSet* FindWindowSet(const std::string& name);

}  // namespace quillon::arm::ui

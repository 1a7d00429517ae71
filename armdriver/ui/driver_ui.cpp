/*
 * Keeps a registry of window factories, which static WindowRegistration objects fill at load time,
 * and attaches them to one session at a time. Attach runs every registered factory on the GUI
 * thread, in registry order, and keeps each returned window set under its name. Detaching destroys
 * those sets in reverse order, either on aboutToQuit, from the Qt post routine, or on an explicit
 * Detach. The exported C entry points wrap Attach and Detach and give the driver a message-box
 * sink that lives for the whole process. The state behind g_attached is touched only through
 * OnGuiThread.
 */
#include "armdriver/ui/driver_ui.h"

#include <QApplication>
#include <QThread>

#include <mutex>
#include <utility>
#include <vector>

#include "armdriver/driver_windows.h"
#include "platform/qt/qt_dialogs.h"

namespace quillon::arm::ui {

namespace {

struct Registered {
    std::string name;
    WindowFactory factory;
};
// A function-local static is built on first use, so registrations made by other files' static
// objects during loading never find the vector unconstructed.
std::vector<Registered>& Registry() {
    static std::vector<Registered> registry;
    return registry;
}

// The windows of the one attached session; touched on the GUI thread only.
struct Attached {
    Session* session = nullptr;
    std::vector<std::pair<std::string, std::unique_ptr<WindowSet>>> sets;
    QMetaObject::Connection quit;
};
Attached* g_attached = nullptr;

void DetachOnGuiThread() {
    if (!g_attached) return;
    QObject::disconnect(g_attached->quit);
    // Later windows may lean on earlier ones: they go first.
    while (!g_attached->sets.empty()) g_attached->sets.pop_back();
    delete g_attached;
    g_attached = nullptr;
}

// A plain function, so qAddPostRoutine and qRemovePostRoutine match the same address.
void DetachBeforeTheApplicationEnds() { DetachOnGuiThread(); }

// The driver's boxes in a GUI without a box sink of the host's: Qt message
// boxes on the GUI thread; once the application has gone, the first button.
class GuiBoxes : public platform::MessageBoxes {
public:
    platform::Answer Show(platform::BoxKind kind, const std::string& caption, const std::string& text,
                          platform::Buttons buttons) override {
        // Without a QApplication, which includes after it has been destroyed, the caller gets the
        // default answer for the buttons and no box is shown.
        platform::Answer answer = platform::RecordingMessageBoxes::DefaultAnswer(buttons);
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return answer;
        // Capturing by reference is sound because OnGuiThread waits until the work has run.
        OnGuiThread([&] { answer = platform::QtMessageBoxes().Show(kind, caption, text, buttons); });
        return answer;
    }
};
// Never destroyed: the driver may hold it after the application has ended.
GuiBoxes* TheGuiBoxes() {
    static GuiBoxes* boxes = new GuiBoxes;
    return boxes;
}

bool Attach(Session& session) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return false;
    bool attached = false;
    OnGuiThread([&] {
        // A second Attach runs no factories: it reports true for the session already attached and
        // false for any other.
        if (g_attached) {
            attached = g_attached->session == &session;
            return;
        }
        g_attached = new Attached;
        g_attached->session = &session;
        for (const auto& r : Registry()) g_attached->sets.emplace_back(r.name, r.factory(session));
        // Every window goes before the application does.
        g_attached->quit = QObject::connect(app, &QCoreApplication::aboutToQuit, [] { DetachOnGuiThread(); });
        // The post routine detaches when the application is torn down without aboutToQuit having
        // been emitted.
        qAddPostRoutine(&DetachBeforeTheApplicationEnds);
        attached = true;
    });
    return attached;
}

void Detach() {
    if (!QCoreApplication::instance()) return;
    OnGuiThread([] {
        // Removed first so that the post routine cannot run again once this detach has freed the
        // state.
        qRemovePostRoutine(&DetachBeforeTheApplicationEnds);
        DetachOnGuiThread();
    });
}

}  // namespace

WindowRegistration::WindowRegistration(const char* name, WindowFactory factory) {
    Registry().push_back({name, factory});
}

void OnGuiThread(const std::function<void()>& work) {
    QCoreApplication* app = QCoreApplication::instance();
    // Work runs inline when there is no application or when the caller is already on the GUI
    // thread; a blocking queued call from the GUI thread to itself would deadlock.
    if (!app || QThread::currentThread() == app->thread()) {
        work();
        return;
    }
    // The caller's thread blocks until the lambda returns, so `work` is still alive when it runs
    // by reference.
    QMetaObject::invokeMethod(
        app, [&work] { work(); }, Qt::BlockingQueuedConnection);
}

QString Text(const Session& session, int number) { return QString::fromStdString(session.Text(number)); }

bool AttachForTest(Session& session) { return Attach(session); }
void DetachForTest() { Detach(); }

// A linear search by name; it returns null while detached or when no factory was registered under
// `name`.
WindowSet* FindWindowSet(const std::string& name) {
    if (!g_attached) return nullptr;
    for (auto& [n, set] : g_attached->sets)
        if (n == name) return set.get();
    return nullptr;
}

}  // namespace quillon::arm::ui

extern "C" __attribute__((visibility("default"))) bool QuillAttachWindows(quillon::arm::Session& session,
                                                                          quillon::platform::MessageBoxes** boxes) {
    // The check fails the build if this export stops matching the function-pointer type the driver
    // uses to look it up.
    static_assert(std::is_same_v<decltype(&QuillAttachWindows), quillon::arm::AttachWindowsFn>);
    if (!quillon::arm::ui::Attach(session)) return false;
    // `boxes` may be null, in which case only the attach is done.
    if (boxes) *boxes = quillon::arm::ui::TheGuiBoxes();
    return true;
}

extern "C" __attribute__((visibility("default"))) void QuillDetachWindows() {
    static_assert(std::is_same_v<decltype(&QuillDetachWindows), quillon::arm::DetachWindowsFn>);
    quillon::arm::ui::Detach();
}

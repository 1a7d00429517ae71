#pragma once
// The driver's windows live in a companion library beside the driver,
// libQUILL_ARM_UI.so. The driver opens it only when the host process already
// runs a Qt application, so the driver itself never pulls Qt into a host and
// runs headless otherwise: boxes go to the host's sink and the settings entry
// keeps the options as they stand.
//
// Opened, the companion library's attach function creates every window it
// carries on the GUI thread and installs them into the session's services
// (settings dialog, trace window, analyser window); the previous services
// come back when the application ends or the driver detaches.
namespace quillon::platform {
class MessageBoxes;
}

namespace quillon::arm {

class Session;

inline constexpr const char* kWindowsLibraryName = "libQUILL_ARM_UI.so";

// True when the windows were attached: a GUI application runs in the process.
// `boxes` receives the boxes of that GUI (for hosts that set no box sink of their own).
using AttachWindowsFn = bool (*)(Session& session, platform::MessageBoxes** boxes);
inline constexpr const char* kAttachWindowsSymbol = "QuillAttachWindows";
// Takes every window down again and gives the session its previous services back.
using DetachWindowsFn = void (*)();
inline constexpr const char* kDetachWindowsSymbol = "QuillDetachWindows";

}  // namespace quillon::arm

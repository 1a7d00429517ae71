#pragma once
// quill-host --gui: a Qt application on the main thread while the script
// runs on a second one, the way an IDE calls its driver from its own threads
// while its windows live on the GUI thread. "ui ..." lines of the script act
// on the driver's windows the way a user would.
#include <functional>
#include <string>

namespace quillon::quillhost {

// Runs the application on this thread and `script` on a second one; the
// application ends when the script has; the script's result.
int RunWithGui(int& argc, char** argv, const std::function<int()>& script);

// Queues a window action for the GUI thread and returns at once; what the
// actions report goes to `report`, in order. Empty when queued, else the
// complaint about the line.
//   ui wait NAME              until a window or control NAME is visible
//   ui show NAME              reports "NAME = <what it shows>"
//   ui set NAME VALUE         chooses a combo item or radio button, types into an edit, checks a box ("on"/"off"),
//                             selects a grid row (its number); as a user does, so the handlers run
//   ui click NAME             presses a button once it is enabled (a dialog it opens runs while the queue goes on)
//   ui page NAME INDEX        shows a page of a page control
//   ui grab NAME FILE         saves a picture of the window or control
//   ui settle                 waits (on the script's thread) until the ui lines before it have run
// NAME may be WINDOW.CONTROL; a bare name is looked for in the active modal window first. Only
// shown windows count: a dialog a window owns is found once it is open.
std::string QueueUiAction(const std::string& line, const std::function<void(const std::string&)>& report);

// Waits until every queued action has run (a minute at most, for the waits
// among them); false when they have not. Called from the script's thread.
bool SettleUi();

}  // namespace quillon::quillhost

#pragma once
// What the panel's windows share. The workbench owns one of each part and
// hands this in; the windows fill in their own pointers as they are created,
// so each can reach the others the way the box's live view needs (a poll
// redraws the diagram, the device readings, the pin table and the group labels).
#include <functional>
#include <string>

#include "link/link.h"
#include "platform/dialogs.h"
#include "workbench/panel/panel_model.h"
#include "workbench/shell/settings.h"

namespace quillon::panel::ui {

class TStrucForm;
class TDevForm;
class TIOForm;
class TAnaForm;

struct PanelContext {
    PanelModel& model;
    link::Link& link;
    // The one copy of the board, experiment, mode name and running flag.
    workbench::WorkbenchSettings& settings;
    platform::MessageBoxes& boxes;
    // The shell's StopExperiment: stops the box, clears the running flag, releases sbSTART.
    std::function<void()> StopExperiment = [] {};
    std::function<void(const std::string&)> SetCaption = [](const std::string&) {};

    TStrucForm* Struc = nullptr;
    TDevForm* Dev = nullptr;
    TIOForm* IO = nullptr;
    TAnaForm* Ana = nullptr;

    void ShowBoxes(const std::vector<std::string>& errors) const {
        for (const std::string& text : errors) boxes.Error(text);
    }
};

}  // namespace quillon::panel::ui

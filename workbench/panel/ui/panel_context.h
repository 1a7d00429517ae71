#pragma once
// What the panel's windows share. The workbench owns one of each part and
// hands this in. The windows know nothing of each other: each subscribes to
// the model's changes and draws its part, and hands clicks that concern the
// box to the one BoxControl.
#include <functional>
#include <string>

#include "link/link.h"
#include "platform/dialogs.h"
#include "workbench/panel/box_control.h"
#include "workbench/panel/panel_model.h"
#include "workbench/shell/settings.h"

namespace quillon::panel::ui {

struct PanelContext {
    PanelModel& model;
    link::Link& link;
    // The one copy of the board, experiment, mode name and running flag.
    workbench::WorkbenchSettings& settings;
    platform::MessageBoxes& boxes;
    // The shell's StopExperiment: stops the box, clears the running flag, releases sbSTART.
    std::function<void()> StopExperiment = [] {};
    std::function<void(const std::string&)> SetCaption = [](const std::string&) {};

    // Start, poll, keys and clocks over the link, on this model and running flag.
    BoxControl control{link, model, settings.ExperimentRunning};

    void ShowBoxes(const std::vector<std::string>& errors) const {
        for (const std::string& text : errors) boxes.Error(text);
    }
};

}  // namespace quillon::panel::ui

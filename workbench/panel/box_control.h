#pragma once
// BoxControl: the experiment box while an experiment runs. It loads the box
// with the panel image at start, reads the panel every poll and applies the
// reading to the model, sends key presses and releases and the two clock
// selections. Plain C++ over the link: the diagram's timer calls Poll, its key
// buttons call KeyDown and KeyUp, and every window learns of a reading
// through the model's change notification. Stopping stays the workbench's
// StopExperiment, the one way to halt a running experiment.
#include "link/link.h"
#include "workbench/panel/panel_model.h"

namespace quillon::panel {

class BoxControl {
public:
    // `running` is the workbench's one ExperimentRunning flag.
    BoxControl(link::Link& link, PanelModel& model, bool& running) : link_(link), model_(model), running_(running) {}

    bool Running() const { return running_; }

    // The whole panel is shown again (PanelChange::Redraw), the box is loaded
    // with the panel image, and the experiment runs.
    void Start();
    // One panel reading while the experiment runs, applied to the model (which
    // tells its listeners). False when stopped or when the box gave no
    // reading; the model then keeps the last one.
    bool Poll();
    // Left-button press and release on key element `index` (41 … 54): the key
    // states change, and while the experiment runs the box gets them.
    void KeyDown(int index);
    void KeyUp(int index);
    // The CLK0 and CLK1 selections: kept in the model and sent to the box.
    void SetClocks(int clock0Index, int clock1Index);

private:
    void SendKeys();

    link::Link& link_;
    PanelModel& model_;
    bool& running_;
};

}  // namespace quillon::panel

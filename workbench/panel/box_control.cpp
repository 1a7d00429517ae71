#include "workbench/panel/box_control.h"

namespace quillon::panel {

void BoxControl::Start() {
    model_.Notify(PanelChange::Redraw);
    const PanelImage image = model_.BuildPanelImage();
    link_.BoxLoadPanel(image.data());
    running_ = true;
}

bool BoxControl::Poll() {
    if (!running_) return false;
    link::BoxPanelReply reply;
    if (!link_.BoxReadPanel(reply)) return false;
    BoxState state;
    state.GroupInputs = reply.groupInputs;
    state.KeyLevels = reply.keyLevels;
    state.BoxKeyValues = reply.boxKeyValues;
    state.ModeStatus = reply.modeStatus;
    model_.ApplyBoxState(state);
    return true;
}

void BoxControl::KeyDown(int index) {
    model_.KeyDown(index);
    SendKeys();
}

void BoxControl::KeyUp(int index) {
    model_.KeyUp(index);
    SendKeys();
}

void BoxControl::SendKeys() {
    // A key pressed while stopped changes the states only; the box learns them
    // with the next key exchange or the panel image.
    if (running_) link_.BoxSetKeys(model_.KeyStates);
}

void BoxControl::SetClocks(int clock0Index, int clock1Index) {
    model_.Clock0Index = clock0Index;
    model_.Clock1Index = clock1Index;
    link_.BoxSetClocks(static_cast<uint8_t>(clock0Index), static_cast<uint8_t>(clock1Index));
}

}  // namespace quillon::panel

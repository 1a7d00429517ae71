#pragma once
#include <QWidget>

#include "platform/dialogs.h"

namespace quillon::platform {

// Shows each box as a QMessageBox, modal to the active window.
class QtMessageBoxes : public MessageBoxes {
public:
    Answer Show(BoxKind kind, const std::string& caption, const std::string& text, Buttons buttons) override;
};

}  // namespace quillon::platform

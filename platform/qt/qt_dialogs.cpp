#include "platform/qt/qt_dialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace quillon::platform {

Answer QtMessageBoxes::Show(BoxKind kind, const std::string& caption, const std::string& text, Buttons buttons) {
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (kind) {
        case BoxKind::Error: icon = QMessageBox::Critical; break;
        case BoxKind::Warning: icon = QMessageBox::Warning; break;
        case BoxKind::Information: icon = QMessageBox::Information; break;
        case BoxKind::Confirmation: icon = QMessageBox::Question; break;
    }
    QMessageBox::StandardButtons set = QMessageBox::Ok;
    switch (buttons) {
        case Buttons::Ok: set = QMessageBox::Ok; break;
        case Buttons::OkCancel: set = QMessageBox::Ok | QMessageBox::Cancel; break;
        case Buttons::YesNo: set = QMessageBox::Yes | QMessageBox::No; break;
        case Buttons::YesNoCancel: set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
        case Buttons::Yes: set = QMessageBox::Yes; break;
    }
    QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text), set,
                    QApplication::activeWindow());
    switch (box.exec()) {
        case QMessageBox::Ok: return Answer::Ok;
        case QMessageBox::Yes: return Answer::Yes;
        case QMessageBox::No: return Answer::No;
        default: return Answer::Cancel;
    }
}

}  // namespace quillon::platform

#pragma once
// TWinInfoF: the system information shown before the USB driver job.
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "install/ui/installer_context.h"

namespace quillon::install::ui {

class TWinInfoF : public QDialog {
    Q_OBJECT
public:
    TWinInfoF(InstallerContext& context, QWidget* parent = nullptr);

    // Fills the lines and clears the check box before each showing.
    void Prepare();

    QLabel* VersionLine = nullptr;
    QCheckBox* Valid = nullptr;
    QLabel* ValidMsg = nullptr;
    QLabel* FileLine1 = nullptr;
    QLabel* FileLine2 = nullptr;
    QPushButton* OkButton = nullptr;

private:
    InstallerContext& context_;
};

}  // namespace quillon::install::ui

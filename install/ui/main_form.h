#pragma once
// TForm1: the installer's menu window, eight flat buttons on a tiled picture.
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>
#include <array>

#include "install/menu.h"
#include "install/ui/installer_context.h"

namespace quillon::install::ui {

class TDriverForm;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    TForm1(Menu menu, InstallerContext& context, QWidget* parent = nullptr);

    // Button k (0…7) runs the job of menu entry k.
    void RunEntry(int k);

    std::array<QPushButton*, kMenuButtons> CMD{};
    QLabel* MakerName = nullptr;
    QLabel* MakerContact = nullptr;
    QLabel* WebLink = nullptr;
    TDriverForm* DriverForm = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void UsbDriverJob();

    Menu menu_;
    InstallerContext& context_;
    QPixmap tile_;
};

// Builds the menu (showing the INSTALL.INI error box when there is one) and
// the windows; the main window is returned, not yet shown.
TForm1* StartInstaller(InstallerContext& context);

}  // namespace quillon::install::ui

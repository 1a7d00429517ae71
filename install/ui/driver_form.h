#pragma once
// TDriverForm: registers the Keil debug drivers; TDirForm: chooses a folder
// on the Wine prefix's drives.
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "install/menu.h"
#include "install/ui/installer_context.h"

namespace quillon::install::ui {

class TDirForm : public QDialog {
    Q_OBJECT
public:
    TDirForm(InstallerContext& context, QWidget* parent = nullptr);

    // Opens on the folder named by `start` (a Windows or native path) when it exists.
    void Prepare(const std::string& start);
    // The chosen folder as the folder box shows it: "C:\Keil" on a drive of
    // the prefix, the native path otherwise.
    std::string Chosen() const;
    void Enter(const std::filesystem::path& folder);

    QComboBox* DriveBox = nullptr;
    QListWidget* FolderList = nullptr;
    QLabel* FolderLabel = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* HelpButton = nullptr;

private:
    struct Drive {
        std::string name;  // "C:" or "/"
        std::filesystem::path root;
    };
    void FillDrives();
    void SelectDrive(int index);

    InstallerContext& context_;
    std::vector<Drive> drives_;
    int drive_ = -1;
    std::filesystem::path current_;
};

class TDriverForm : public QWidget {
    Q_OBJECT
public:
    TDriverForm(std::vector<InstallerEntry> drivers, InstallerContext& context, QWidget* parent = nullptr);

    // Captions and the folder search, each time the window is shown.
    void Prepare();
    void InstallClick();
    void BrowseClick();

    QPlainTextEdit* Memo1 = nullptr;
    QGroupBox* KeilGroup = nullptr;
    QLineEdit* PathKeil = nullptr;
    QPushButton* DirBtnKeil = nullptr;
    QPushButton* Install = nullptr;
    TDirForm* DirForm = nullptr;

private:
    std::vector<InstallerEntry> drivers_;
    InstallerContext& context_;
};

}  // namespace quillon::install::ui

#pragma once
// TSetOpt, the driver's settings dialog, with its two small dialogs
// (TAdvancedForm for the endianness, TDirForm to choose a folder) and the
// add-algorithm dialog TfFlashAlgoFile of its "Flash Download" page. What the
// controls mean lives in armdriver/settings_model.h; this file puts it into
// controls and forwards what the user does.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeView>
#include <memory>
#include <optional>

#include "armdriver/session.h"
#include "armdriver/settings_model.h"
#include "update/check.h"
#include "update/http.h"

namespace quillon::update::ui {
class TfHTTP;
}

namespace quillon::arm::ui {

// A group of radio buttons with an item index, as the form's radio groups.
class RadioGroup : public QGroupBox {
public:
    RadioGroup(const QString& name, QWidget* parent);
    void SetItems(const QStringList& items);
    int ItemIndex() const;
    void SetItemIndex(int index);
    QButtonGroup* buttons() const { return group_; }

private:
    QButtonGroup* group_;
};

class TAdvancedForm : public QDialog {
public:
    TAdvancedForm(Session& session, DriverOptions& options, QWidget* parent);
    QLabel* Label1;
    QComboBox* eEndian;
    QPushButton* OKBtn;

private:
    DriverOptions& o_;
};

// A drive list and a folder tree; the chosen folder shows in SelectDir.
class TDirForm : public QDialog {
public:
    TDirForm(Session& session, const QString& start, QWidget* parent);
    QString Folder() const { return SelectDir->text(); }
    QComboBox* DriveList;
    QTreeView* DirectoryList;
    QLabel* SelectDir;
    QPushButton *OKBtn, *Cancel, *Help;
};

class TfFlashAlgoFile : public QDialog {
public:
    TfFlashAlgoFile(Session& session, const DriverOptions& options, QWidget* parent);
    // The file chosen, when the user pressed OK on a row.
    std::optional<AlgorithmFile> Chosen() const;
    QTableWidget* FileList;
    QPushButton *OKBtn, *Cancel;

private:
    std::vector<AlgorithmFile> files_;
};

class TSetOpt : public QDialog {
public:
    explicit TSetOpt(Session& session, QWidget* parent = nullptr);
    ~TSetOpt() override;

    // Fills the dialog from `options` (the session's) and shows it modally; true for OK.
    bool Run(DriverOptions& options);
    // What Run does before it shows the dialog, with the connect's result (tests fill without showing).
    void Open(DriverOptions& options, std::int64_t lastCoreId);

    // The update check of the Update button (its address may be changed before).
    update::UpdateCheckOptions UpdateOptions;

    QTabWidget* PageControl;
    QWidget *DebugPage, *FlashPage;
    QGroupBox* TorvaneBox;
    QLineEdit *eSerial, *eFirmware, *eSoftware;
    QComboBox *eJTAGVolt, *eJTAGTCK, *eConnect, *eReset, *ePower, *ePort;
    QGroupBox* JTAGDevice;
    QLineEdit *eIDCODE, *eDeviceName;
    QComboBox* eDeviceType;
    RadioGroup* JTAGSelect;
    QPushButton *bReadIDCODE, *bAdvanced;
    QGroupBox* CacheOption;
    QCheckBox *cCacheMemory, *cCacheCode, *cVerifyDownload, *cSoftwareBP;
    RadioGroup* EraseSelect;
    QCheckBox *cProgram, *cVerify, *cRun;
    QGroupBox* RAMAlgo;
    QLineEdit *eAStart, *eASize;
    QLineEdit* eAlgoDirectory;
    QPushButton* DirBtn;
    QTableWidget* AlgoGrid;
    QLineEdit *eStart, *eSize, *eOffset;
    QPushButton *bAdd, *bRemove;
    QPushButton *OKBtn, *Cancel, *Help, *bUpdate;

    std::int64_t LastCoreId() const { return lastCoreId_; }

private:
    QString T(int n) const;
    void SetTexts();
    void FillOptionControls();
    void FillChipInformation();
    void RebuildGrid();
    void ShowSelectedSlot();
    void Apply();
    void Reidentify();
    void ComboChanged(std::uint32_t DriverOptions::*member, int index);
    void DeviceNameLeft();
    void DeviceTypeLeft();
    void NumberLeft(QLineEdit* edit, std::uint32_t& value);
    void SlotNumberLeft(QLineEdit* edit, std::uint32_t AlgorithmSlot::*member);
    void Browse();
    void Advanced();
    void AddAlgorithmClick();
    void RemoveAlgorithmClick();
    void UpdateClick();
    std::optional<std::size_t> SelectedSlot() const;

    Session& session_;
    DriverOptions* o_;
    DriverOptions idle_;  // stands in until Open names the options
    std::int64_t lastCoreId_ = 0;
    bool applyGuard_ = false;
    std::vector<AlgorithmRow> rows_;
    update::uHTTP http_;
    std::unique_ptr<update::ui::TfHTTP> fHTTP_;
    update::UpdateCheckHost updateHost_;
};

}  // namespace quillon::arm::ui

namespace quillon::arm::ui {
class WindowSet;
// The settings dialog of the window set registered as "TSetOpt".
TSetOpt* SettingsDialogOf(WindowSet* set);
}  // namespace quillon::arm::ui

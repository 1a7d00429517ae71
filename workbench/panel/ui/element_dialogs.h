#pragma once
// The six element connection dialogs. Each edits a copy of one element's
// record; the diagram copies it in, shows the dialog modally and applies the
// copy after OK (Cancel changes nothing).
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <vector>

#include "workbench/panel/panel_model.h"

namespace quillon::panel::ui {

// A titled group of radio buttons with an item index, as the dialogs use it.
class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString& title, const QStringList& items, QWidget* parent);
    int ItemIndex() const;
    void SetItemIndex(int index);  // no click handler runs
    QRadioButton* Item(int index) const { return buttons_[static_cast<size_t>(index)]; }
    int count() const { return static_cast<int>(buttons_.size()); }

signals:
    void Clicked(int index);

private:
    QButtonGroup* group_;
    std::vector<QRadioButton*> buttons_;
};

class TElementDialog : public QDialog {
    Q_OBJECT
public:
    // The record being edited.
    PanelElement Record;

    // Loads the controls from `record` and shows the dialog modally; true after OK.
    bool ShowFor(const PanelElement& record);
    virtual void FormShow() = 0;

    // The rows of label + IO list, top to bottom; row j edits Pins[j].
    QLabel* RowLabel(int j) const { return rowLabels_[static_cast<size_t>(j - 1)]; }
    QComboBox* RowList(int j) const { return rowLists_[static_cast<size_t>(j - 1)]; }
    int rows() const { return static_cast<int>(rowLists_.size()); }

    QLineEdit* Edit1;
    QLabel* NameLabel;
    QPushButton* bOK;
    QPushButton* bCancel;

protected:
    explicit TElementDialog(const QString& caption, QWidget* parent);
    // Rows 24 pixels apart, labels at x 8, lists at x 56 (110 wide), from `top`.
    // `onlyLine` >= 0 offers that single line instead of the 49 choices.
    void BuildRows(int count, int top, int onlyLine = -1);
    void ShowRows(int visible);
    void LoadRows();
    void PlaceButtons(int width, int height);
    virtual void cbConnectChange(int row);
    void Edit1Change();

    // Change handlers act only while set; the controls are filled with it cleared.
    bool guard_ = false;
    int onlyLine_ = -1;

private:
    std::vector<QLabel*> rowLabels_;
    std::vector<QComboBox*> rowLists_;
};

class TFSEGSet : public TElementDialog {
    Q_OBJECT
public:
    explicit TFSEGSet(QWidget* parent = nullptr);
    void FormShow() override;
    QRadioButton* rbNC8;
    QRadioButton* rbHEX;
    QRadioButton* rbBIN;
    QLabel* HEXImg;
    QLabel* BINImg;

private:
    void Choose(uint8_t kind);
    void ShowKind();
};

class TFLEDSet : public TElementDialog {
    Q_OBJECT
public:
    explicit TFLEDSet(QWidget* parent = nullptr);
    void FormShow() override;
    RadioGroup* rgConnect;
    QComboBox* cbConnect;
    QComboBox* cbColor;
};

// The key dialogs: the ordinary keys, the RESET key and the two clock keys.
class TKeyDialog : public TElementDialog {
    Q_OBJECT
public:
    void FormShow() override;
    RadioGroup* rgConnect;

protected:
    TKeyDialog(const QStringList& choices, int clockLine, QWidget* parent);
    void ShowKind();
    void cbConnectChange(int row) override;
    int clockLine_;  // -1, or the only line a clock key drives (IO0, IO1)
};

class TFKEYSet : public TKeyDialog {
    Q_OBJECT
public:
    explicit TFKEYSet(QWidget* parent = nullptr);
};
class TFRstKEYSet : public TKeyDialog {
    Q_OBJECT
public:
    explicit TFRstKEYSet(QWidget* parent = nullptr);
};
class TFCLK0KEYSet : public TKeyDialog {
    Q_OBJECT
public:
    explicit TFCLK0KEYSet(QWidget* parent = nullptr);
};
class TFCLK1KEYSet : public TKeyDialog {
    Q_OBJECT
public:
    explicit TFCLK1KEYSet(QWidget* parent = nullptr);
};

// The IO choice list's items: "不连接", then "IO0" … "IO47".
QStringList IoChoices();

}  // namespace quillon::panel::ui

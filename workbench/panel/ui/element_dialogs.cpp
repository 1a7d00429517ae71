/*
 * Provides the modal editors for one panel element: digits, LEDs and the four key variants. Each
 * dialog edits a copy, Record, which ShowFor fills. FormShow moves Record into the widgets while
 * guard_ is off, so their change signals write nothing back; once guard_ is on, every edit goes
 * straight into Record. Radio positions map to element kinds through fixed tables. A line list's
 * index is the stored pin value, with 0 meaning not connected.
 */
#include "workbench/panel/ui/element_dialogs.h"

#include <QPainter>
#include <QStyledItemDelegate>
#include <array>

#include "workbench/panel/ui/images.h"

namespace quillon::panel::ui {

namespace {

// Position i in each table is the kind of radio button i.
constexpr std::array<uint8_t, 3> kSegKinds = {DigitOff, DigitHex, DigitSegments};
constexpr std::array<uint8_t, 3> kLedKinds = {LedOff, LedKey, LedIo};
constexpr std::array<uint8_t, 5> kKeyKinds = {KeyOff, KeyRising, KeyFalling, KeyToggle, KeyCounter};

// Returns the position of kind among the first `choices` entries, or 0 if it is absent: KeyCounter
// with 4 choices gives 0.
template <size_t N>
int ChoiceOf(const std::array<uint8_t, N>& kinds, uint8_t kind, int choices) {
    for (int i = 0; i < choices; ++i)
        if (kinds[static_cast<size_t>(i)] == kind) return i;
    return 0;
}

// A digit wired through a 4-16 decoder, or segment by segment: the pictures
// beside the rows tell the student which bit goes where.
QPixmap WiringPicture(bool hex) {
    // 192×192 device pixels at ratio 2 give a 96×96 logical picture, the size of the label that
    // shows it.
    QPixmap pm(QSize(96, 96) * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(QColor(192, 192, 192));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF digit(50, 18, 37, 51);
    if (hex) SEGImgs().Draw(p, digit, 8);
    else DrawSegmentDigit(p, digit, 0xFF);
    QFont f = p.font();
    f.setPixelSize(9);
    p.setFont(f);
    p.setPen(Qt::black);
    if (hex) {
        p.drawRect(QRectF(8, 24, 30, 40));
        p.drawText(QRectF(8, 24, 30, 40), Qt::AlignCenter, "HEX");
        // Four decoder inputs, labelled 3 down to 0 at y = 30, 39, 48 and 57.
        for (int b = 0; b < 4; ++b) {
            qreal y = 30 + 9 * b;
            p.drawLine(QPointF(0, y), QPointF(8, y));
            p.drawText(QPointF(0, y - 1), QString::number(3 - b));
        }
        p.drawLine(QPointF(38, 44), QPointF(50, 44));
    } else {
        const char* names = "abcdefgh";
        // Segment lines a to h run 6.5 pixels apart from y = 20.
        for (int s = 0; s < 8; ++s) {
            qreal y = 20 + 6.5 * s;
            p.drawText(QPointF(4, y + 3), QString(QChar(names[s])));
            p.drawLine(QPointF(12, y), QPointF(46, y));
        }
    }
    p.drawText(QRectF(0, 76, 96, 16), Qt::AlignCenter, hex ? "4-16译码器" : "8段发光管");
    return pm;
}

// The colour list: each item's LED picture, then its name 6 pixels further
// right, in its own colour while it has the focus.
class ColorDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // A focused or selected item's text takes its row's colour (row & 3); otherwise the text
        // is black.
        static const QColor kText[4] = {Qt::red, Qt::green, Qt::blue, QColor(128, 128, 0)};
        p->save();
        p->fillRect(option.rect, QColor(192, 192, 192));
        QRect led(option.rect.left() + 2, option.rect.top() + (option.rect.height() - 16) / 2, 16, 16);
        LEDImgs().Draw(*p, led, index.row());
        bool focus = option.state & (QStyle::State_HasFocus | QStyle::State_Selected);
        p->setPen(focus ? kText[index.row() & 3] : QColor(Qt::black));
        // The text starts 6 pixels right of the 16-pixel LED picture.
        QRect text = option.rect.adjusted(led.right() - option.rect.left() + 6, 0, 0, 0);
        p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, index.data().toString());
        p->restore();
    }
};

}  // namespace

// Index 0 means not connected and index n + 1 is IO n, so a list index equals the stored pin
// value: IO5 sits at index 6.
QStringList IoChoices() {
    QStringList items{"不连接"};
    for (int n = 0; n < kIoCount; ++n) items << QString("IO%1").arg(n);
    return items;
}

RadioGroup::RadioGroup(const QString& title, const QStringList& items, QWidget* parent)
    : QGroupBox(title, parent), group_(new QButtonGroup(this)) {
    // Each button's id is its position, and the buttons are stacked 20 pixels apart.
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        b->setGeometry(10, 18 + 20 * i, 150, 18);
        group_->addButton(b, i);
        buttons_.push_back(b);
    }
    connect(group_, &QButtonGroup::idClicked, this, &RadioGroup::Clicked);
}

// Returns −1 while no button is checked.
int RadioGroup::ItemIndex() const { return group_->checkedId(); }

void RadioGroup::SetItemIndex(int index) {
    // An out-of-range index is ignored and keeps the current check.
    if (index >= 0 && index < count()) buttons_[static_cast<size_t>(index)]->setChecked(true);
}

TElementDialog::TElementDialog(const QString& caption, QWidget* parent) : QDialog(parent) {
    setWindowTitle(caption);
    setModal(true);
    NameLabel = new QLabel("信号名", this);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setMaxLength(kNameBytes);
    bOK = new QPushButton("OK", this);
    bOK->setObjectName("bOK");
    bCancel = new QPushButton("Cancel", this);
    bCancel->setObjectName("bCancel");
    bOK->setDefault(true);
    connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Edits made while guard_ is off, during FormShow, do not reach Record.
    connect(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
}

// Record becomes a copy of the element, and guard_ is off while FormShow fills the widgets.
// Returns true only on OK, but Record holds the edits either way.
bool TElementDialog::ShowFor(const PanelElement& record) {
    Record = record;
    guard_ = false;
    FormShow();
    guard_ = true;
    return exec() == QDialog::Accepted;
}

void TElementDialog::BuildRows(int count, int top, int onlyLine) {
    onlyLine_ = onlyLine;
    // Rows are numbered from 1 and placed 24 pixels apart from `top`; row j is kept at index j −
    // 1.
    for (int j = 1; j <= count; ++j) {
        auto* label = new QLabel(this);
        label->setGeometry(8, top + 24 * (j - 1) + 3, 48, 16);
        auto* list = new QComboBox(this);
        list->setGeometry(56, top + 24 * (j - 1), 110, 21);
        list->setMaxVisibleItems(16);
        // A fixed line gives the list that single entry, so its index is always 0.
        if (onlyLine >= 0) list->addItem(QString("IO%1").arg(onlyLine));
        else list->addItems(IoChoices());
        connect(list, &QComboBox::currentIndexChanged, this, [this, j] { cbConnectChange(j); });
        rowLabels_.push_back(label);
        rowLists_.push_back(list);
    }
}

void TElementDialog::ShowRows(int visible) {
    for (int j = 1; j <= rows(); ++j) {
        RowLabel(j)->setVisible(j <= visible);
        RowList(j)->setVisible(j <= visible);
    }
}

void TElementDialog::LoadRows() {
    for (int j = 1; j <= rows(); ++j) {
        uint8_t pin = Record.Pin(j);
        // A pin above kMaxPin shows as not connected; fixed-line lists always show their single
        // entry.
        RowList(j)->setCurrentIndex(onlyLine_ >= 0 ? 0 : (pin <= kMaxPin ? pin : 0));
    }
}

void TElementDialog::PlaceButtons(int width, int height) {
    // OK sits 170 pixels and Cancel 88 pixels left of the right edge, both 34 pixels above the
    // bottom.
    bOK->setGeometry(width - 170, height - 34, 75, 25);
    bCancel->setGeometry(width - 88, height - 34, 75, 25);
    setFixedSize(width, height);
}

void TElementDialog::cbConnectChange(int row) {
    if (!guard_) return;
    // The list index is stored as the pin: choosing IO5 (index 6) stores 6.
    Record.SetPin(row, static_cast<uint8_t>(RowList(row)->currentIndex()));
}

void TElementDialog::Edit1Change() {
    if (!guard_) return;
    // The text is cut to kNameBytes characters before FitName.
    Record.Name = FitName(Edit1->text().left(kNameBytes).toStdString());
}

// ---- 7-segment digits ----

TFSEGSet::TFSEGSet(QWidget* parent) : TElementDialog("八段发光管设置", parent) {
    setObjectName("TFSEGSet");
    rbNC8 = new QRadioButton("不连接", this);
    rbHEX = new QRadioButton("4-16译码器", this);
    rbBIN = new QRadioButton("8段发光管", this);
    rbNC8->setGeometry(8, 8, 90, 20);
    rbHEX->setGeometry(100, 8, 100, 20);
    rbBIN->setGeometry(204, 8, 100, 20);
    auto* group = new QButtonGroup(this);
    group->addButton(rbNC8, 0);
    group->addButton(rbHEX, 1);
    group->addButton(rbBIN, 2);
    // The button id selects the digit kind through kSegKinds.
    connect(group, &QButtonGroup::idClicked, this, [this](int id) {
        if (guard_) Choose(kSegKinds[static_cast<size_t>(id)]);
    });
    BuildRows(8, 40);
    HEXImg = new QLabel(this);
    HEXImg->setPixmap(WiringPicture(true));
    HEXImg->setGeometry(180, 40, 96, 96);
    BINImg = new QLabel(this);
    BINImg->setPixmap(WiringPicture(false));
    // Both pictures share one place; ShowKind shows at most one of them.
    BINImg->setGeometry(180, 40, 96, 96);
    PlaceButtons(320, 280);
}

void TFSEGSet::Choose(uint8_t kind) {
    Record.Kind = kind;
    ShowKind();
}

void TFSEGSet::ShowKind() {
    // A hex digit shows 4 rows, a segment digit 8 and an unconnected digit none.
    int n = Record.Kind == DigitHex ? 4 : Record.Kind == DigitSegments ? 8 : 0;
    ShowRows(n);
    static const char* kBits[4] = {"Bit 3", "Bit 2", "Bit 1", "Bit 0"};
    static const char* kSegs[8] = {"Seg a", "Seg b", "Seg c", "Seg d", "Seg e", "Seg f", "Seg g", "Seg h"};
    // In hex mode rows 1 to 4 read Bit 3 to Bit 0. Rows 5 to 8 keep their segment labels while
    // hidden.
    for (int j = 1; j <= 8; ++j) RowLabel(j)->setText(n == 4 && j <= 4 ? kBits[j - 1] : kSegs[j - 1]);
    HEXImg->setVisible(Record.Kind == DigitHex);
    BINImg->setVisible(Record.Kind == DigitSegments);
    // The name edit moves next to the rows.
    int y = 40 + 24 * std::max(n, 1) + 8;
    NameLabel->setGeometry(8, y + 3, 48, 16);
    Edit1->setGeometry(56, y, 110, 21);
}

void TFSEGSet::FormShow() {
    // A kind that does not fit element 1 falls back to DigitOff before the radio is chosen.
    if (!PanelModel::KindFits(1, Record.Kind)) Record.Kind = DigitOff;
    int choice = ChoiceOf(kSegKinds, Record.Kind, 3);
    (choice == 0 ? rbNC8 : choice == 1 ? rbHEX : rbBIN)->setChecked(true);
    Edit1->setText(QString::fromStdString(Record.Name));
    LoadRows();
    ShowKind();
}

// ---- LEDs ----

TFLEDSet::TFLEDSet(QWidget* parent) : TElementDialog("发光管设置", parent) {
    setObjectName("TFLEDSet");
    rgConnect = new RadioGroup("连接类型", {"不连接", "连接到对应键", "连接到IO"}, this);
    rgConnect->setGeometry(8, 8, 170, 84);
    connect(rgConnect, &RadioGroup::Clicked, this, [this](int i) {
        // The radio changes only the kind; the chosen line stays in the record.
        if (guard_) Record.Kind = kLedKinds[static_cast<size_t>(i)];
    });
    cbConnect = new QComboBox(this);
    cbConnect->setObjectName("cbConnect");
    cbConnect->addItems(IoChoices());
    cbConnect->setMaxVisibleItems(16);
    cbConnect->setGeometry(190, 62, 110, 21);
    connect(cbConnect, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!guard_) return;
        Record.SetPin(1, static_cast<uint8_t>(index));
        // Choosing a line means wiring the LED to it.
        Record.Kind = LedIo;
        // guard_ is lowered while the radio moves, so only this handler writes the kind.
        guard_ = false;
        rgConnect->SetItemIndex(2);
        guard_ = true;
    });
    cbColor = new QComboBox(this);
    cbColor->setObjectName("cbColor");
    cbColor->addItems({"红色", "绿色", "兰色", "黄色"});
    cbColor->setItemDelegate(new ColorDelegate(cbColor));
    for (int i = 0; i < 4; ++i) cbColor->setItemIcon(i, QIcon(LEDImgs().Pixmap(i, 2)));
    cbColor->setGeometry(190, 20, 110, 21);
    connect(cbColor, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (guard_) Record.Color = static_cast<uint8_t>(index);
    });
    NameLabel->setGeometry(8, 106, 48, 16);
    Edit1->setGeometry(56, 103, 110, 21);
    PlaceButtons(320, 170);
}

void TFLEDSet::FormShow() {
    if (!PanelModel::KindFits(kFirstLed, Record.Kind)) Record.Kind = LedOff;
    rgConnect->SetItemIndex(ChoiceOf(kLedKinds, Record.Kind, 3));
    // A pin above kMaxPin shows as not connected, and a colour above 3 shows as the first colour.
    cbConnect->setCurrentIndex(Record.Pin(1) <= kMaxPin ? Record.Pin(1) : 0);
    cbColor->setCurrentIndex(Record.Color <= 3 ? Record.Color : 0);
    Edit1->setText(QString::fromStdString(Record.Name));
}

// ---- keys ----

TKeyDialog::TKeyDialog(const QStringList& choices, int clockLine, QWidget* parent)
    : TElementDialog("键设置", parent), clockLine_(clockLine) {
    rgConnect = new RadioGroup("连接类型", choices, this);
    // The group grows 20 pixels per choice: five choices give a height of 124.
    rgConnect->setGeometry(8, 8, 170, 24 + 20 * static_cast<int>(choices.size()));
    connect(rgConnect, &RadioGroup::Clicked, this, [this](int i) {
        if (!guard_) return;
        Record.Kind = kKeyKinds[static_cast<size_t>(i)];
        ShowKind();
    });
    // Rows start at y = 140. The clock dialogs pass their line, so each row list has that one
    // entry.
    BuildRows(4, 140, clockLine);
    NameLabel->setGeometry(190, 16, 48, 16);
    Edit1->setGeometry(190, 34, 110, 21);
    PlaceButtons(320, 280);
}

void TKeyDialog::ShowKind() {
    // Clock dialogs always show one row, as do kinds valued from KeyRising to KeyToggle. The
    // counter shows four bit rows; other kinds show none.
    if (clockLine_ >= 0 || (Record.Kind >= KeyRising && Record.Kind <= KeyToggle)) {
        ShowRows(1);
        RowLabel(1)->setText("连接IO");
    } else if (Record.Kind == KeyCounter) {
        ShowRows(4);
        static const char* kBits[4] = {"Bit 3", "Bit 2", "Bit 1", "Bit 0"};
        for (int j = 1; j <= 4; ++j) RowLabel(j)->setText(kBits[j - 1]);
    } else {
        ShowRows(0);
    }
}

void TKeyDialog::cbConnectChange(int row) {
    if (!guard_) return;
    // Clock dialogs store clockLine_ + 1, the pin value of IO clockLine_: the Clock 1 dialog
    // stores 2, which is IO1.
    if (clockLine_ >= 0) Record.SetPin(row, static_cast<uint8_t>(clockLine_ + 1));
    else TElementDialog::cbConnectChange(row);
}

void TKeyDialog::FormShow() {
    int choices = rgConnect->count();
    uint8_t offKind = KeyOff;
    bool fits = false;
    // A kind must be among this dialog's own choices: KeyCounter in TFRstKEYSet, which has 4
    // choices, becomes KeyOff.
    for (int i = 0; i < choices; ++i) fits = fits || kKeyKinds[static_cast<size_t>(i)] == Record.Kind;
    if (!fits) Record.Kind = offKind;
    rgConnect->SetItemIndex(ChoiceOf(kKeyKinds, Record.Kind, choices));
    Edit1->setText(QString::fromStdString(Record.Name));
    LoadRows();
    ShowKind();
}

TFKEYSet::TFKEYSet(QWidget* parent)
    : TKeyDialog({"不连接", "上升沿（常低）", "下降沿（常高）", "高/低", "4位计数器"}, -1, parent) {
    setObjectName("TFKEYSet");
}
TFRstKEYSet::TFRstKEYSet(QWidget* parent)
    : TKeyDialog({"不连接", "上升沿（常低）", "下降沿（常高）", "高/低"}, -1, parent) {
    setObjectName("TFRstKEYSet");
}
TFCLK0KEYSet::TFCLK0KEYSet(QWidget* parent)
    : TKeyDialog({"Clock 0", "上升沿（常低）", "下降沿（常高）", "高/低"}, 0, parent) {
    setObjectName("TFCLK0KEYSet");
}
TFCLK1KEYSet::TFCLK1KEYSet(QWidget* parent)
    : TKeyDialog({"Clock 1", "上升沿（常低）", "下降沿（常高）", "高/低"}, 1, parent) {
    setObjectName("TFCLK1KEYSet");
}

}  // namespace quillon::panel::ui

// The comparator dialog TDWT, the record filter TMask and the easy set-up TEasySet.
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cstdio>

#include "armdriver/trace/trace_text.h"
#include "armdriver/ui/trace_windows.h"

namespace quillon::arm::ui {

namespace {

// Formats "0x" followed by uppercase hex, zero-padded to at least the given number of digits:
// Hex(0x2345, 4) gives "0x2345" and Hex(0x120, 8) gives "0x00000120".
QString Hex(std::uint32_t value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%0*X", digits, unsigned(value));
    return buffer;
}

// Sets the object name and returns the same pointer, so a widget can be created, named and stored
// in a single expression and found later by that name.
template <typename W>
W* Named(W* w, const char* name) {
    w->setObjectName(name);
    return w;
}

// Creates OK and Cancel as children of the dialog and wires them to accept and reject. OK is the
// default button, so Enter accepts. The caller adds the returned right-aligned row to its own
// layout.
QHBoxLayout* Buttons(QDialog* d, QPushButton*& ok, QPushButton*& cancel) {
    ok = Named(new QPushButton(d), "OKBtn");
    cancel = Named(new QPushButton(d), "Cancel");
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, d, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

// Items are "0" to "count-1", so a combo's index equals the value it shows.
QStringList Numbers(int count) {
    QStringList items;
    for (int i = 0; i < count; ++i) items << QString::number(i);
    return items;
}

// A line edit that reports leaving it.
void OnLeave(QLineEdit* edit, std::function<void()> done) {
    // The edit itself is the connection's context, so the handler is dropped when the edit is
    // destroyed. The handler runs on Return or loss of focus, never on setText.
    QObject::connect(edit, &QLineEdit::editingFinished, edit, done);
}

}  // namespace

// ---- TDWT ----

QString TDWT::T(int n) const { return QString::fromStdString(trace::TraceText(n, unit_.language())); }

// Every handler below writes into edit_ only while guard_ is true. DwtLoad and the cross-linked
// match handlers clear guard_ while they set controls, so their own setCurrentIndex calls are not
// taken as user edits.
TDWT::TDWT(trace::TraceUnit& unit, QWidget* parent) : QDialog(parent), unit_(unit) {
    setObjectName("TDWT");
    setModal(true);
    auto* form = new QFormLayout;
    sCOMP = new QLabel("COMP", this);
    eCOMP = Named(new QLineEdit(this), "eCOMP");
    sMASK = new QLabel("MASK", this);
    eMASK = Named(new QComboBox(this), "eMASK");
    eMASK->addItems(Numbers(32));
    sMASKS = Named(new QLabel(this), "sMASKS");
    sMASKS->setFont(QFont("Monospace"));
    sDATAVADDR1 = new QLabel("DATAVADDR1", this);
    eDATAVADDR1 = Named(new QComboBox(this), "eDATAVADDR1");
    eDATAVADDR1->addItems(Numbers(16));
    sDATAVADDR0 = new QLabel("DATAVADDR0", this);
    eDATAVADDR0 = Named(new QComboBox(this), "eDATAVADDR0");
    eDATAVADDR0->addItems(Numbers(16));
    sDATAVSIZE = new QLabel("DATAVSIZE", this);
    eDATAVSIZE = Named(new QComboBox(this), "eDATAVSIZE");
    sDATAVMATCH = new QLabel("DATAVMATCH", this);
    eDATAVMATCH = Named(new QComboBox(this), "eDATAVMATCH");
    sCYCMATCH = Named(new QLabel("CYCMATCH", this), "sCYCMATCH");
    eCYCMATCH = Named(new QComboBox(this), "eCYCMATCH");
    sACTION = Named(new QLabel(this), "sACTION");
    sACTION->setFont(QFont("Monospace"));
    eFUNCTION = Named(new QComboBox(this), "eFUNCTION");
    eFUNCTION->setFont(QFont("Monospace"));
    form->addRow(sCOMP, eCOMP);
    form->addRow(sMASK, eMASK);
    form->addRow(nullptr, sMASKS);
    form->addRow(sDATAVADDR1, eDATAVADDR1);
    form->addRow(sDATAVADDR0, eDATAVADDR0);
    form->addRow(sDATAVSIZE, eDATAVSIZE);
    form->addRow(sDATAVMATCH, eDATAVMATCH);
    form->addRow(sCYCMATCH, eCYCMATCH);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(sACTION);
    layout->addWidget(eFUNCTION);
    layout->addLayout(Buttons(this, OKBtn, Cancel));

    OnLeave(eCOMP, [this] {
        // The edit is rewritten with the text SetCompText returns, so the field shows the value
        // that was actually kept.
        if (guard_) eCOMP->setText(QString::fromStdString(edit_.SetCompText(eCOMP->text().toStdString())));
    });
    connect(eMASK, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!guard_ || i < 0) return;
        edit_.SetMask(i);
        // The legend is looked up with edit_.mask after SetMask rather than with i, so it shows
        // the mask that was stored.
        sMASKS->setText(QString::fromStdString(trace::MaskTable()[edit_.mask].legend));
    });
    connect(eDATAVADDR1, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (guard_ && i >= 0) edit_.SetDataVAddr1(i);
    });
    connect(eDATAVADDR0, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (guard_ && i >= 0) edit_.SetDataVAddr0(i);
    });
    connect(eDATAVSIZE, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (guard_ && i >= 0) edit_.SetDataVSize(i);
    });
    // DATAVMATCH and CYCMATCH exclude each other. Turning one on resets the other to 0, with
    // guard_ cleared so that reset does not run the other handler. The action list is then rebuilt
    // for the new kind.
    connect(eDATAVMATCH, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!guard_ || i < 0) return;
        guard_ = false;
        edit_.SetDataVMatch(i == 1);
        if (i == 1) eCYCMATCH->setCurrentIndex(0);
        FillActions();
        guard_ = true;
    });
    connect(eCYCMATCH, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!guard_ || i < 0) return;
        guard_ = false;
        edit_.SetCycMatch(i == 1);
        if (i == 1) eDATAVMATCH->setCurrentIndex(0);
        FillActions();
        guard_ = true;
    });
    connect(eFUNCTION, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (guard_ && i >= 0) edit_.SetAction(i);
    });
}

// SelectAction is read before the combo is cleared and is restored at the end. Both callers have
// cleared guard_, so the index changes from clear and addItem never reach SetAction.
void TDWT::FillActions() {
    eFUNCTION->clear();
    int item = edit_.SelectAction();
    for (const auto& a : trace::ActionList(edit_.Kind())) eFUNCTION->addItem(T(a.text));
    eFUNCTION->setCurrentIndex(item);
}

// Loads comparator n into edit_ and refills the translated combo items on every load, so the texts
// follow the unit's current language. guard_ stays false until every control has been set.
void TDWT::DwtLoad(int n) {
    guard_ = false;
    edit_.Load(unit_.comparators(), n);
    sCYCMATCH->setVisible(n == 0);
    eCYCMATCH->setVisible(n == 0);
    setWindowTitle(QString("DWT%1 ").arg(n) + T(180));
    eCOMP->setText(Hex(edit_.comp, 8));
    // Masking with 0x1F keeps the index within the 32 entries added by Numbers(32).
    eMASK->setCurrentIndex(int(edit_.mask & 0x1F));
    sMASKS->setText(QString::fromStdString(trace::MaskTable()[edit_.mask & 0x1F].legend));
    // The function word is split into fields: bits 16–19 for DATAVADDR1, bits 12–15 for
    // DATAVADDR0, and bits 10–11 for DATAVSIZE.
    eDATAVADDR1->setCurrentIndex(int((edit_.function >> 16) & 0xF));
    eDATAVADDR0->setCurrentIndex(int((edit_.function >> 12) & 0xF));
    eDATAVSIZE->clear();
    eDATAVSIZE->addItems({T(576), T(577), T(578)});
    eDATAVSIZE->setCurrentIndex(int((edit_.function >> 10) & 3));
    eDATAVMATCH->clear();
    eDATAVMATCH->addItems({T(573), T(574)});
    eDATAVMATCH->setCurrentIndex((edit_.function & trace::kDataVMatch) ? 1 : 0);
    eCYCMATCH->clear();
    eCYCMATCH->addItems({"0:", T(575)});
    eCYCMATCH->setCurrentIndex((edit_.function & trace::kCycMatch) ? 1 : 0);
    sACTION->setText(T(590));
    OKBtn->setText(T(142));
    Cancel->setText(T(143));
    FillActions();
    guard_ = true;
}

// Writes edit_ back into the unit's comparators and then calls ApplyTraceConfig. guard_ stays
// false, so later control changes are not recorded until the next DwtLoad.
void TDWT::DwtStore() {
    guard_ = false;
    edit_.Store(unit_.comparators());
    unit_.ApplyTraceConfig();
}

// ---- TMask ----

TMask::TMask(trace::TraceUnit& unit, QWidget* parent) : QDialog(parent), unit_(unit) {
    setObjectName("TMask");
    setModal(true);
    setWindowTitle("Mask");
    auto* grid = new QGridLayout;
    cType = Named(new QCheckBox(this), "cType");
    cNo = Named(new QCheckBox(this), "cNo");
    cAddr = Named(new QCheckBox(this), "cAddr");
    cData = Named(new QCheckBox(this), "cData");
    cPC = Named(new QCheckBox(this), "cPC");
    cDelay = Named(new QCheckBox(this), "cDelay");
    sType = Named(new QComboBox(this), "sType");
    sDelay = Named(new QComboBox(this), "sDelay");
    eNo = Named(new QLineEdit(this), "eNo");
    eAddr = Named(new QLineEdit(this), "eAddr");
    eData = Named(new QLineEdit(this), "eData");
    ePC = Named(new QLineEdit(this), "ePC");
    // Each pair becomes one grid row, with the checkbox in column 0 and its value widget in column
    // 1.
    const std::pair<QCheckBox*, QWidget*> rows[] = {{cType, sType}, {cNo, eNo}, {cAddr, eAddr},
                                                    {cData, eData}, {cPC, ePC}, {cDelay, sDelay}};
    int r = 0;
    for (auto [check, value] : rows) {
        grid->addWidget(check, r, 0);
        grid->addWidget(value, r++, 1);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(Buttons(this, OKBtn, Cancel));

    // m refers to the unit's own mask settings, and the handlers capture it by reference, so edits
    // land directly in the unit.
    auto& m = unit_.mask();
    // Each checkbox sets or clears its flag in m.enable, and ShowValues then enables or disables
    // the matching value widget. The casts narrow the result back to 16 bits, because the bit
    // operations promote it to int.
    auto bit = [this, &m](QCheckBox* box, std::uint16_t flag) {
        connect(box, &QCheckBox::clicked, this, [this, &m, flag](bool on) {
            if (!guard_) return;
            m.enable = on ? std::uint16_t(m.enable | flag) : std::uint16_t(m.enable & ~flag);
            ShowValues();
        });
    };
    bit(cType, trace::MaskSettings::kType);
    bit(cNo, trace::MaskSettings::kNumber);
    bit(cAddr, trace::MaskSettings::kAddress);
    bit(cData, trace::MaskSettings::kData);
    bit(cPC, trace::MaskSettings::kPc);
    bit(cDelay, trace::MaskSettings::kDelay);
    connect(sType, &QComboBox::currentIndexChanged, this, [this, &m](int i) {
        if (!guard_ || i < 0) return;
        m.typeChoice = std::uint32_t(i);
        ShowValues();
    });
    connect(sDelay, &QComboBox::currentIndexChanged, this, [this, &m](int i) {
        if (!guard_ || i < 0) return;
        m.delayChoice = std::uint32_t(i);
        ShowValues();
    });
    // On leaving an edit, ParseMaskNumber receives the old field value and the typed text, and its
    // result replaces the field. ShowValues then redisplays the field: a typed 261 is kept as 261
    // but shown as 5.
    auto number = [this](QLineEdit* edit, std::uint32_t& field) {
        OnLeave(edit, [this, edit, &field] {
            if (!guard_) return;
            field = trace::ParseMaskNumber(field, edit->text().toStdString());
            ShowValues();
        });
    };
    number(eNo, m.number);
    number(eAddr, m.address);
    number(eData, m.data);
    number(ePC, m.pc);
}

// Rebuilds labels and item lists in the unit's language, then calls ShowValues, which sets the
// controls and turns guard_ back on.
void TMask::MaskLoad() {
    guard_ = false;
    const Language l = unit_.language();
    auto t = [l](int n) { return QString::fromStdString(trace::TraceText(n, l)); };
    cType->setText(t(520));
    cNo->setText(t(521));
    cAddr->setText(t(522));
    cData->setText(t(523));
    cPC->setText(t(524));
    cDelay->setText(t(525));
    sType->clear();
    // Each type's item text is message 480 plus that type's code.
    for (std::uint8_t type : trace::MaskTypes()) sType->addItem(t(480 + type));
    sDelay->clear();
    sDelay->addItems({t(549), t(548)});
    OKBtn->setText(t(142));
    Cancel->setText(t(143));
    ShowValues();
}

// guard_ is held false throughout, because each setCurrentIndex would otherwise run a handler that
// calls ShowValues again.
void TMask::ShowValues() {
    guard_ = false;
    auto& m = unit_.mask();
    // A typeChoice above 13 or a delayChoice above 1 is reset to 0 before either is used as a
    // combo index.
    if (m.typeChoice > 13) m.typeChoice = 0;
    if (m.delayChoice > 1) m.delayChoice = 0;
    sType->setCurrentIndex(int(m.typeChoice));
    sDelay->setCurrentIndex(int(m.delayChoice));
    // Only the low 8 bits of the number and the low 16 bits of the address are shown, while the
    // stored values keep every bit.
    eNo->setText(QString::number(m.number & 0xFF));
    eAddr->setText(Hex(m.address & 0xFFFF, 4));
    eData->setText(Hex(m.data, 8));
    ePC->setText(Hex(m.pc, 8));
    const std::pair<QCheckBox*, std::uint16_t> boxes[] = {
        {cType, trace::MaskSettings::kType},    {cNo, trace::MaskSettings::kNumber},
        {cAddr, trace::MaskSettings::kAddress}, {cData, trace::MaskSettings::kData},
        {cPC, trace::MaskSettings::kPc},        {cDelay, trace::MaskSettings::kDelay}};
    for (auto [box, flag] : boxes) box->setChecked(m.enable & flag);
    // Each value widget is enabled only when its checkbox, and therefore its m.enable flag, is
    // set.
    sType->setEnabled(cType->isChecked());
    eNo->setEnabled(cNo->isChecked());
    eAddr->setEnabled(cAddr->isChecked());
    eData->setEnabled(cData->isChecked());
    ePC->setEnabled(cPC->isChecked());
    sDelay->setEnabled(cDelay->isChecked());
    guard_ = true;
}

// ---- TEasySet ----

QString TEasySet::T(int n) const { return QString::fromStdString(trace::TraceText(n, unit_.language())); }

TEasySet::TEasySet(trace::TraceUnit& unit, QWidget* parent) : QDialog(parent), unit_(unit) {
    setObjectName("TEasySet");
    setModal(true);
    auto* form = new QFormLayout;
    sSelect = new QLabel(this);
    eSelect = Named(new QComboBox(this), "eSelect");
    sAddress = new QLabel(this);
    eAddress = Named(new QLineEdit(this), "eAddress");
    sMASK = new QLabel(this);
    eMASK = Named(new QComboBox(this), "eMASK");
    eMASK->addItems(Numbers(32));
    sMASKS = Named(new QLabel(this), "sMASKS");
    sMASKS->setFont(QFont("Monospace"));
    sData = new QLabel(this);
    eData = Named(new QLineEdit(this), "eData");
    sDATAVSIZE = new QLabel(this);
    eDATAVSIZE = Named(new QComboBox(this), "eDATAVSIZE");
    sFUNCTION = new QLabel(this);
    sACTION = Named(new QLabel(this), "sACTION");
    sACTION->setFont(QFont("Monospace"));
    eFUNCTION = Named(new QComboBox(this), "eFUNCTION");
    eFUNCTION->setFont(QFont("Monospace"));
    form->addRow(sSelect, eSelect);
    form->addRow(sAddress, eAddress);
    form->addRow(sMASK, eMASK);
    form->addRow(nullptr, sMASKS);
    form->addRow(sDATAVSIZE, eDATAVSIZE);
    form->addRow(sData, eData);
    form->addRow(sFUNCTION, sACTION);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(eFUNCTION);
    layout->addLayout(Buttons(this, OKBtn, Cancel));

    // e refers to the unit's easy settings, so every handler writes straight into the unit.
    auto& e = unit_.easy();
    // A combo change stores the new index through take and then reruns EasyLoad, because the
    // selection and the size decide which rows are shown and which actions are listed.
    auto reload = [this](QComboBox* box, std::function<void(int)> take) {
        connect(box, &QComboBox::currentIndexChanged, this, [this, take](int i) {
            if (!guard_ || i < 0) return;
            take(i);
            EasyLoad();
        });
    };
    reload(eSelect, [&e](int i) { e.select = std::uint32_t(i); });
    reload(eMASK, [&e](int i) { e.mask = std::uint32_t(i) & 0x1F; });
    // Only bits 10–11 of function are replaced. For example, i = 2 gives 2 << 10 = 0x800.
    reload(eDATAVSIZE, [&e](int i) { e.function = (e.function & ~trace::kDataVSize) | (std::uint32_t(i & 3) << 10); });
    reload(eFUNCTION, [&e](int i) { e.SetAction(i); });
    OnLeave(eAddress, [this, &e] {
        if (!guard_) return;
        // Only the parsed value is kept, and the field is rewritten as eight-digit hex.
        e.address = trace::ParseNumber(eAddress->text().toStdString()).first;
        eAddress->setText(Hex(e.address, 8));
    });
    OnLeave(eData, [this, &e] {
        if (!guard_) return;
        e.SetDataText(eData->text().toStdString());
        // The field is rewritten with TypedDataText after SetDataText has stored the input, so it
        // shows the value as stored.
        eData->setText(QString::fromStdString(e.TypedDataText()));
    });
}

// Prepare runs before any control is filled, and the action index it returns is selected once the
// action list has been rebuilt.
void TEasySet::EasyLoad() {
    guard_ = false;
    auto& e = unit_.easy();
    int action = e.Prepare();
    sSelect->setText(T(591));
    eSelect->clear();
    eSelect->addItems({T(592), T(593), T(594)});
    eSelect->setCurrentIndex(int(e.select));
    setWindowTitle(T(515));
    sFUNCTION->setText(T(597));
    sMASKS->setText(QString::fromStdString(trace::MaskTable()[e.mask & 0x1F].legend));
    eDATAVSIZE->clear();
    eDATAVSIZE->addItems({T(576), T(577), T(578)});
    eDATAVSIZE->setCurrentIndex(int((e.function >> 10) & 3));
    // Select 0 shows only the address rows, select 1 shows the address, the data and the size, and
    // select 2 shows only the data, under a different label.
    const bool address = e.select != 2;
    const bool withData = e.select != 0;
    for (QWidget* w : std::initializer_list<QWidget*>{sAddress, eAddress, sMASK, eMASK, sMASKS}) w->setVisible(address);
    sData->setVisible(withData);
    eData->setVisible(withData);
    sDATAVSIZE->setVisible(e.select == 1);
    eDATAVSIZE->setVisible(e.select == 1);
    sAddress->setText(T(522));
    eAddress->setText(Hex(e.address, 8));
    sMASK->setText(T(595));
    eMASK->setCurrentIndex(int(e.mask & 0x1F));
    sDATAVSIZE->setText(T(596));
    sData->setText(e.select == 2 ? T(526) : T(523));
    eData->setText(QString::fromStdString(e.DataText()));
    sACTION->setText(T(590));
    OKBtn->setText(T(142));
    Cancel->setText(T(143));
    eFUNCTION->clear();
    for (const auto& a : trace::ActionList(e.Kind())) eFUNCTION->addItem(T(a.text));
    eFUNCTION->setCurrentIndex(action);
    guard_ = true;
}

// Copies the easy settings into the comparators and pushes the result with ApplyTraceConfig.
// guard_ stays false until the next EasyLoad.
void TEasySet::EasyApply() {
    guard_ = false;
    unit_.easy().Apply(unit_.comparators());
    unit_.ApplyTraceConfig();
}

}  // namespace quillon::arm::ui

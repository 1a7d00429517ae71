/*
 * Builds the analyser's Qt dialogs: the trigger dialog TFLASet, the generator dialog TWGSet, the
 * serial dialog TWG232 and the rename dialog TChgNForm. TFLASet keeps a TriggerSettings model.
 * Fill loads the model from LaConfig, Model pulls widget values back into it, and Mirror repaints
 * the grouped buttons and enabling from it after each change. TWGSet and TWG232 pass their fields
 * to a callback or to SerialDialogApply, and stay open while an error comes back. Helpers convert
 * colours and strings and pick a caption colour that reads on the dialog's background.
 */
#include "analyzer/ui/la_dialogs.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "analyzer/texts.h"

namespace quillon::analyzer::ui {

// Red sits in the low byte and blue in bits 16..23, so 0x0000FF gives pure red.
QColor ToQColor(std::uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }
namespace {
// Converts an 8-bit sRGB channel to linear light, as the WCAG relative-luminance formula does.
double Linear(int channel) {
    double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double Luminance(const QColor& c) {
    return 0.2126 * Linear(c.red()) + 0.7152 * Linear(c.green()) + 0.0722 * Linear(c.blue());
}
}  // namespace

// The ratio is always 1 or more. The +0.05 keeps black on black at 1 instead of dividing by zero.
// White on black gives 1.05 / 0.05 = 21.
double ContrastRatio(const QColor& a, const QColor& b) {
    double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Darkens the colour by a tenth per step until the contrast reaches 4.5, for at most 40 steps.
// Integer division drives each channel toward 0; from 255 it reaches 0 in about 37 steps.
QColor ReadableOn(const QColor& colour, const QColor& background) {
    constexpr double kReadable = 4.5;
    QColor c = colour;
    for (int i = 0; i < 40 && ContrastRatio(c, background) < kReadable; ++i)
        c = QColor(c.red() * 9 / 10, c.green() * 9 / 10, c.blue() * 9 / 10);
    return c;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

namespace {
// With autoDefault off, a focused button does not take Enter. Only a button set default
// explicitly, such as OkBtn, answers Enter.
QPushButton* Button(QWidget* parent, const char* name, const std::string& text) {
    auto* b = new QPushButton(Q(text), parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}
QLabel* Label(QWidget* parent, const QString& name, const std::string& text) {
    auto* l = new QLabel(Q(text), parent);
    l->setObjectName(name);
    return l;
}
// A 12 × 12 square of the channel's colour with a dark frame, so that white shows too.
QPixmap Swatch(const QColor& colour) {
    // A one-pixel pen on drawRect(0, 0, 11, 11) outlines the outermost pixels of the 12-pixel
    // square.
    QPixmap p(12, 12);
    p.fill(colour);
    QPainter g(&p);
    g.setPen(QColor(64, 64, 64));
    g.drawRect(0, 0, 11, 11);
    return p;
}
// Index b names the same button in both arrays, so LA[n][b] matches kButtons[b].
const char* const kButtonLetters[4] = {"L", "U", "H", "D"};
constexpr TriggerButton kButtons[4] = {TriggerButton::L, TriggerButton::U, TriggerButton::H, TriggerButton::D};
}  // namespace

// ---- TFLASet ----

TFLASet::TFLASet(Build build, const std::array<std::uint32_t, 8>& channelColours, QWidget* parent,
                 const TriggerDialogCaptions& t)
    : QDialog(parent) {
    setObjectName("TFLASet");
    model_.build = build;
    setWindowTitle(Q(t.form));
    auto* top = new QVBoxLayout(this);

    // Only the driver build gets the mode and port selectors. Fill and Model test TriggerModeAuto
    // to tell whether they exist.
    if (build == Build::Driver) {
        auto* row = new QHBoxLayout;
        auto* mode = new QGroupBox(Q(t.triggerMode), this);
        mode->setObjectName("TriggerMode");
        TriggerMode = mode;
        auto* ml = new QVBoxLayout(mode);
        TriggerModeAuto = new QRadioButton(Q(t.modeAuto), mode);
        TriggerModeCondition = new QRadioButton(Q(t.modeUser), mode);
        ml->addWidget(TriggerModeAuto);
        ml->addWidget(TriggerModeCondition);
        auto* sel = new QGroupBox(Q(t.inputPort), this);
        sel->setObjectName("LAPSEL");
        LAPSEL = sel;
        auto* sl = new QVBoxLayout(sel);
        LAPSELP2 = new QRadioButton(Q(t.portP2), sel);
        LAPSELExt = new QRadioButton(Q(t.portExt), sel);
        sl->addWidget(LAPSELP2);
        sl->addWidget(LAPSELExt);
        row->addWidget(mode);
        row->addWidget(sel);
        top->addLayout(row);
        // Any radio click pulls the widgets into the model and mirrors it again, so choosing
        // automatic disables the condition controls at once.
        for (QRadioButton* r : {TriggerModeAuto, TriggerModeCondition, LAPSELP2, LAPSELExt})
            connect(r, &QRadioButton::clicked, this, [this] { TriggerModeClick(); });
    }

    auto* grid = new QGridLayout;
    // Channel 7 is the top row and channel 0 the bottom; columns 1..4 hold L, U, H, D.
    for (int n = 7; n >= 0; --n) {
        int row = 7 - n;
        auto* box = new QCheckBox(Q(ChannelCheckCaption(n)), this);
        box->setObjectName(QString("LAPS%1").arg(n));
        // The swatch shows the trace's own colour; the caption takes a shade
        // of it that reads on the dialog, also for white and yellow.
        QColor colour = ToQColor(channelColours[n]);
        box->setIcon(QIcon(Swatch(colour)));
        QColor text = ReadableOn(colour, palette().color(QPalette::Window));
        QPalette p = box->palette();
        p.setColor(QPalette::WindowText, text);
        box->setPalette(p);
        box->setStyleSheet(QString("QCheckBox { color: %1; }").arg(text.name()));
        LAPS[n] = box;
        grid->addWidget(box, row, 0);
        for (int b = 0; b < 4; ++b) {
            auto* tb = new QToolButton(this);
            tb->setObjectName(QString("LA%1%2").arg(n).arg(kButtonLetters[b]));
            tb->setText(kButtonLetters[b]);
            tb->setCheckable(true);
            LA[n][b] = tb;
            grid->addWidget(tb, row, 1 + b);
            // Clicks go through the model instead of the widget's own toggle. Mirror then rewrites
            // every button's check, which is how the one-per-channel and one-edge rules appear on
            // screen.
            connect(tb, &QToolButton::clicked, this, [this, n, b] { ButtonClicked(n, kButtons[b]); });
        }
    }
    top->addLayout(grid);

    auto* pos = new QHBoxLayout;
    TriggerPosition = Label(this, "TriggerPosition", t.triggerPosition);
    TrackBar1 = new QSlider(Qt::Horizontal, this);
    TrackBar1->setObjectName("TrackBar1");
    // The range and page step match the model's 17 positions, 0..16.
    TrackBar1->setRange(0, 16);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    TrackBar1->setPageStep(1);
    pos->addWidget(TriggerPosition);
    pos->addWidget(TrackBar1, 1);
    top->addLayout(pos);

    auto* cnt = new QHBoxLayout;
    TriggerCounter = Label(this, "TriggerCounter", t.triggerCounter);
    STriggerCounter = new QLineEdit(this);
    STriggerCounter->setObjectName("STriggerCounter");
    cnt->addWidget(TriggerCounter);
    cnt->addWidget(STriggerCounter, 1);
    top->addLayout(cnt);

    auto* buttons = new QHBoxLayout;
    StartBtn = Button(this, "StartBtn", t.start);
    OkBtn = Button(this, "OkBtn", t.ok);
    Cancel = Button(this, "Cancel", t.cancel);
    Help = Button(this, "Help", t.help);
    for (QPushButton* b : {StartBtn, OkBtn, Cancel, Help}) buttons->addWidget(b);
    top->addLayout(buttons);
    OkBtn->setDefault(true);
    // exec returns TriggerOk, TriggerStart or TriggerCancelled, so the caller can tell the three
    // buttons apart.
    connect(OkBtn, &QPushButton::clicked, this, [this] { done(TriggerOk); });
    connect(StartBtn, &QPushButton::clicked, this, [this] { done(TriggerStart); });
    connect(Cancel, &QPushButton::clicked, this, [this] { done(TriggerCancelled); });
}

// The configuration is decoded into the model first and then copied to the widgets. Mirror runs
// last so the checks and enabling follow the decoded TriggerMode.
void TFLASet::Fill(const LaConfig& config) {
    model_.Fill(config);
    for (int n = 0; n < 8; ++n) LAPS[n]->setChecked(model_.checked[n]);
    STriggerCounter->setText(Q(model_.STriggerCounter));
    TrackBar1->setValue(model_.TrackBar1);
    if (TriggerModeAuto) {
        (model_.TriggerMode == 0 ? TriggerModeAuto : TriggerModeCondition)->setChecked(true);
        (model_.LAPSEL == 1 ? LAPSELExt : LAPSELP2)->setChecked(true);
    }
    Mirror();
}

// Reads the check boxes, count text, slider and radios into model_. The grouped buttons are not
// read because Click already keeps model_.down current. The caller applies with
// Model().Apply(config).
TriggerSettings& TFLASet::Model() {
    for (int n = 0; n < 8; ++n) model_.checked[n] = LAPS[n]->isChecked();
    model_.STriggerCounter = S(STriggerCounter->text());
    model_.TrackBar1 = TrackBar1->value();
    if (TriggerModeAuto) {
        model_.TriggerMode = TriggerModeAuto->isChecked() ? 0 : 1;
        model_.LAPSEL = LAPSELExt->isChecked() ? 1 : 0;
    }
    return model_;
}

void TFLASet::ButtonClicked(int channel, TriggerButton button) {
    model_.Click(channel, button);
    Mirror();
}

// The model is refreshed first so that ConditionControlsEnabled sees the newly chosen TriggerMode.
void TFLASet::TriggerModeClick() {
    Model();
    Mirror();
}

void TFLASet::Mirror() {
    for (int n = 0; n < 8; ++n)
        for (int b = 0; b < 4; ++b) LA[n][b]->setChecked(model_.down[n] == kButtons[b]);
    bool on = model_.ConditionControlsEnabled();
    for (QWidget* w :
         std::initializer_list<QWidget*>{StartBtn, TriggerPosition, TrackBar1, TriggerCounter, STriggerCounter})
        w->setEnabled(on);
    for (auto& row : LA)
        for (QToolButton* b : row) b->setEnabled(on);
}

// ---- TWGSet ----

TWGSet::TWGSet(const Generator& gen, platform::MessageBoxes& boxes, Apply apply, std::function<void()> serial,
               QWidget* parent)
    : QDialog(parent), boxes_(boxes), apply_(std::move(apply)) {
    setObjectName("TWGSet");
    GeneratorDialogTexts t;
    setWindowTitle(Q(t.caption));
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // Rows run from channel 7 down to channel 0. Each edit starts with the channel's pattern and
    // takes up to 255 characters.
    for (int n = 7; n >= 0; --n) {
        J[n] = Label(this, QString("J3%1").arg(n), gen.channels[n].name);
        JS[n] = new QLineEdit(Q(gen.channels[n].pattern), this);
        JS[n]->setObjectName(QString("J3%1S").arg(n));
        JS[n]->setMaxLength(255);
        grid->addWidget(J[n], 7 - n, 0);
        grid->addWidget(JS[n], 7 - n, 1);
    }
    top->addLayout(grid);
    WGLoop = new QCheckBox(Q(t.WGLoop), this);
    WGLoop->setObjectName("WGLoop");
    WGLoop->setChecked(gen.WgLoop);
    top->addWidget(WGLoop);
    auto* len = new QHBoxLayout;
    WGLength = Label(this, "WGLength", t.WGLength);
    LengthS = new QLineEdit(Q(gen.WgLengthText), this);
    LengthS->setObjectName("LengthS");
    len->addWidget(WGLength);
    len->addWidget(LengthS, 1);
    SCI = Button(this, "SCI", t.SCI);
    len->addWidget(SCI);
    top->addLayout(len);
    auto* buttons = new QHBoxLayout;
    StartBtn = Button(this, "StartBtn", t.StartBtn);
    OkBtn = Button(this, "OkBtn", t.OkBtn);
    Cancel = Button(this, "Cancel", t.Cancel);
    Help = Button(this, "Help", t.Help);
    for (QPushButton* b : {StartBtn, OkBtn, Cancel, Help}) buttons->addWidget(b);
    top->addLayout(buttons);
    // Start is disabled when gen.WgAuto is set.
    StartBtn->setEnabled(!gen.WgAuto);
    // The function is captured by value and tested at each click, so an empty one makes SCI do
    // nothing.
    connect(SCI, &QPushButton::clicked, this, [serial] {
        if (serial) serial();
    });
    connect(OkBtn, &QPushButton::clicked, this, [this] { Finish(false); });
    connect(StartBtn, &QPushButton::clicked, this, [this] { Finish(true); });
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

WgDialogInput TWGSet::Input() const {
    WgDialogInput in;
    for (int n = 0; n < 8; ++n) in.patterns[n] = S(JS[n]->text());
    in.loop = WGLoop->isChecked();
    in.lengthText = S(LengthS->text());
    return in;
}

void TWGSet::Finish(bool start) {
    // Without an apply callback the error is empty, and the dialog closes as if applied.
    std::string error = apply_ ? apply_(Input(), start) : std::string();
    if (!error.empty()) {
        boxes_.Error(error);
        return;  // stays open
    }
    // The result is 2 for Start and 1 for OK; Cancel rejects, which gives 0.
    done(start ? 2 : 1);
}

// ---- TWG232 ----

namespace {
template <typename Text, std::size_t N>
QComboBox* Combo(QWidget* parent, const char* name, const std::array<Text, N>& items) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    for (const auto& i : items) c->addItem(QString::fromUtf8(std::string(i).c_str()));
    return c;
}
}  // namespace

TWG232::TWG232(SerialDefinition& def, platform::MessageBoxes& boxes, QWidget* parent, SerialDialogTexts texts)
    : QDialog(parent), texts_(std::move(texts)), def_(def), boxes_(boxes) {
    setObjectName("TWG232");
    const SerialDialogTexts& t = texts_;
    setWindowTitle(Q(t.caption));
    auto* grid = new QGridLayout(this);
    SBaudrate = Combo(this, "SBaudrate", BaudRateItems);
    SData = Combo(this, "SData", t.dataItems);
    SParity = Combo(this, "SParity", t.parityItems);
    SStop = Combo(this, "SStop", t.stopItems);
    WGBaudrate = Label(this, "WGBaudrate", t.WGBaudrate);
    WGData = Label(this, "WGData", t.WGData);
    WGParity = Label(this, "WGParity", t.WGParity);
    WGStop = Label(this, "WGStop", t.WGStop);
    QLabel* labels[4] = {WGBaudrate, WGData, WGParity, WGStop};
    QComboBox* combos[4] = {SBaudrate, SData, SParity, SStop};
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(labels[i], i, 0);
        grid->addWidget(combos[i], i, 1);
    }
    auto* buttons = new QHBoxLayout;
    OkBtn = Button(this, "OkBtn", t.OkBtn);
    Cancel = Button(this, "Cancel", t.Cancel);
    Help = Button(this, "Help", t.Help);
    for (QPushButton* b : {OkBtn, Cancel, Help}) buttons->addWidget(b);
    grid->addLayout(buttons, 4, 0, 1, 2);

    // The combos already hold their items, so setEditText shows the definition's value even when
    // the list lacks it.
    SerialDialogFields f = SerialDialogFill(def_, texts_);
    SBaudrate->setEditText(Q(f.baud));
    SData->setEditText(Q(f.data));
    SParity->setEditText(Q(f.parity));
    SStop->setEditText(Q(f.stop));
    connect(OkBtn, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TWG232::OkClick() {
    // currentText of an editable combo is the typed text, so values not in the list reach
    // SerialDialogApply as typed.
    SerialDialogFields f{S(SBaudrate->currentText()), S(SData->currentText()), S(SParity->currentText()),
                         S(SStop->currentText())};
    // On an error the message box is shown and the dialog stays open; otherwise accept closes it.
    if (auto error = SerialDialogApply(def_, f, texts_)) {
        boxes_.Error(*error);
        return;
    }
    accept();
}

// ---- TChgNForm ----

TChgNForm::TChgNForm(const std::string& oldName, QWidget* parent) : QDialog(parent) {
    setObjectName("TChgNForm");
    RenameDialogTexts t = RenameDialog(oldName);
    setWindowTitle(Q(t.caption));
    auto* top = new QVBoxLayout(this);
    // ui::Label names the helper because the member Label hides it inside the class.
    Label = ui::Label(this, "Label1", t.label);
    Edit = new QLineEdit(this);
    Edit->setObjectName("Edit1");
    top->addWidget(Label);
    top->addWidget(Edit);
    auto* buttons = new QHBoxLayout;
    OkBtn = Button(this, "OkBtn", t.ok);
    Cancel = Button(this, "Cancel", t.cancel);
    buttons->addWidget(OkBtn);
    buttons->addWidget(Cancel);
    top->addLayout(buttons);
    OkBtn->setDefault(true);
    // The edit starts empty and takes focus, so typing goes straight into it. OkBtn is the
    // default, so Enter accepts.
    Edit->setFocus();
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

}  // namespace quillon::analyzer::ui

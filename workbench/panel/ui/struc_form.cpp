/*
 * Draws the box's panel from the PanelModel and turns mouse clicks on it into key presses and
 * element dialogs. TStrucForm places one ElementButton per element and one NamePanel for each of
 * elements 1 … 50 at fixed spots, plus Panel1 on the right with the board name, the IO labels and
 * the special keys. It redraws on the model's Redraw, Reading and Board notifications. A 50 ms
 * timer asks the shared BoxControl to poll, and the notification that follows draws only the
 * changed elements, and only while the experiment runs. Left clicks on keys go to BoxControl;
 * right clicks open the element's dialog, and a confirmed dialog is applied through the model
 * after the experiment has been stopped.
 */
#include "workbench/panel/ui/struc_form.h"

#include <QMouseEvent>
#include <QPainter>

#include "workbench/panel/panel_texts.h"

namespace quillon::panel::ui {

namespace {

const QColor kSilver(192, 192, 192);
// Width of Panel1 on the right. The wires drawn by paintEvent end at its left edge.
constexpr int kSidePanelWidth = 252;


// Fixed places of elements 1 … 50 on the diagram; any other index gives an empty rect. Digits 1…8
// step 48 px leftwards from 490 (i = 8 → 154), and digits 9 and 10 sit at 76 and 28. LEDs 11…40
// form three rows at y 230, 300 and 370; each row's base puts its first LED at 498 (i = 31: 1986 −
// 1488 = 498), and the ninth and tenth LEDs sit at 84 and 36. Keys 41…50 follow the digits'
// pattern at y 550 (i = 41: 2458 − 1968 = 490).
QRect ElementRect(int i) {
    if (i >= 1 && i <= 10) {
        int left = i <= 8 ? 538 - 48 * i : (i == 9 ? 76 : 28);
        return {left, 4, 41, 57};
    }
    if (i >= 11 && i <= 40) {
        int row = (i - 11) / 10, k = (i - 11) % 10;
        static const int kTop[3] = {230, 300, 370};
        static const int kBase[3] = {1026, 1506, 1986};
        int left = k < 8 ? kBase[row] - 48 * i : (k == 8 ? 84 : 36);
        return {left, kTop[row], 22, 23};
    }
    if (i >= 41 && i <= 50) {
        int left = i <= 48 ? 2458 - 48 * i : (i == 49 ? 76 : 28);
        return {left, 550, 41, 41};
    }
    return {};
}

QString Text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// ---- ElementButton ----

ElementButton::ElementButton(int tag, bool raised, QWidget* parent) : QWidget(parent), tag_(tag), raised_(raised) {
    // With this attribute off, the diagram behind shows through wherever a flat button paints
    // nothing.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void ElementButton::SetImage(const ImageList* list, int index, int segments) {
    // Returns without counting or repainting when nothing changed. redraws() relies on this, so a
    // poll that repeats a reading leaves every count as it was.
    if (list == list_ && index == index_ && segments == segments_) return;
    list_ = list;
    index_ = index;
    segments_ = segments;
    ++redraws_;
    update();
}

void ElementButton::SetCaption(const QString& caption) {
    // Same early return as SetImage, so setting the same caption again counts nothing.
    if (caption == caption_) return;
    caption_ = caption;
    ++redraws_;
    update();
}

void ElementButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    QRect r = rect();
    // down_ is only ever set on raised buttons, so flat buttons never get this frame. The frame is
    // light on the top and left and dark on the bottom and right, swapped while held.
    if (raised_ || down_) {
        // A raised button, sunken while held.
        p.fillRect(r, kSilver);
        QColor tl = down_ ? QColor(110, 110, 110) : Qt::white, br = down_ ? Qt::white : QColor(110, 110, 110);
        p.setPen(tl);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(br);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    }
    // A caption takes the bottom 13 px, and the picture is fitted into what is left.
    int captionHeight = caption_.isEmpty() ? 0 : 13;
    if (list_) {
        QSizeF s = list_->size();
        QRectF area(0, 0, width(), height() - captionHeight);
        // Images keep their own size and sit centred; a digit fills its button.
        qreal scale = std::min({area.width() / s.width(), area.height() / s.height(), 1.0});
        // Digit sets drop the 1.0 cap and may grow: a 37×51 digit in a 41×57 button gets scale
        // min(41/37, 57/51) ≈ 1.108.
        if (list_->set() == ImageList::Set::Segments || list_->set() == ImageList::Set::HexDigits)
            scale = std::min(area.width() / s.width(), area.height() / s.height());
        QSizeF shown = s * scale;
        QRectF target(area.center().x() - shown.width() / 2, area.center().y() - shown.height() / 2, shown.width(),
                      shown.height());
        // Moves the picture one pixel right and down while held, to match the sunken frame.
        if (down_) target.translate(1, 1);
        // A non-negative segments_ draws those lit segments into the target instead of picking an
        // image from the list.
        if (segments_ >= 0) DrawSegmentDigit(p, target, static_cast<unsigned char>(segments_));
        else list_->Draw(p, target, index_);
    }
    if (captionHeight) {
        p.setPen(Qt::black);
        QFont f = font();
        f.setPixelSize(11);
        p.setFont(f);
        p.drawText(QRect(0, height() - captionHeight - 1, width(), captionHeight), Qt::AlignCenter, caption_);
    }
}

void ElementButton::mousePressEvent(QMouseEvent* e) {
    // Only raised buttons show as pressed, but onDown is called for every button and every mouse
    // button; the diagram does the filtering.
    if (e->button() == Qt::LeftButton && raised_) {
        down_ = true;
        update();
    }
    if (onDown) onDown(tag_, e->button());
}

void ElementButton::mouseReleaseEvent(QMouseEvent* e) {
    // down_ is cleared on the release of any mouse button, so a right-button release also pops up
    // a held raised button.
    if (down_) {
        down_ = false;
        update();
    }
    if (onUp) onUp(tag_, e->button());
}

NamePanel::NamePanel(int tag, QWidget* parent) : QLabel(parent), tag_(tag) {
    setAlignment(Qt::AlignCenter);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    QFont f("SimSun");
    f.setPointSize(9);
    setFont(f);
    setToolTip("按右键进行设置");
}

// Forwards every mouse button; BTMouseUp acts only on the right one.
void NamePanel::mouseReleaseEvent(QMouseEvent* e) {
    if (onUp) onUp(tag_, e->button());
}

// ---- TStrucForm ----

TStrucForm::TStrucForm(PanelContext& context, QWidget* parent) : QWidget(parent), ctx_(context), model_(context.model) {
    setObjectName("TStrucForm");
    FormCreate();
    // Subscribed after FormCreate, so every button, label and dialog exists before the first
    // notification arrives.
    changes_ = model_.Subscribe([this](PanelChange change) {
        switch (change) {
            case PanelChange::Redraw: RefreshPanel(); break;
            case PanelChange::Reading: DrawChangedElements(); break;
            case PanelChange::Board: UpdatePinHints(); break;
        }
    });
}

void TStrucForm::FormCreate() {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kSilver);
    setPalette(pal);
    // The elements need 540 px, and the side panel is added to that.
    setMinimumSize(540 + kSidePanelWidth, 620);

    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    Panel1->setAutoFillBackground(true);
    Panel1->setPalette(pal);
    Panel10 = new QLabel("FPGA/EPLD", Panel1);
    Panel10->setObjectName("Panel10");
    Panel10->setGeometry(26, 16, 170, 41);
    Panel10->setAlignment(Qt::AlignCenter);
    Panel10->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel10->setLineWidth(2);
    QFont courier("Courier New");
    courier.setBold(true);
    courier.setPointSize(12);
    Panel10->setFont(courier);
    Panel10->setStyleSheet("color: blue;");

    auto keyDown = [this](int tag, Qt::MouseButton b) { KEYDown(tag, b); };
    auto keyUp = [this](int tag, Qt::MouseButton b) { KEYUp(tag, b); };
    auto btUp = [this](int tag, Qt::MouseButton b) { BTMouseUp(tag, b); };

    // Elements from kModeKey upward (the special keys and their indicator LEDs) live on Panel1 and
    // are placed by PlaceSidePanel; only the four from kModeKey to kClk0Key are raised. Key
    // buttons get both press and release handlers; every other button gets only the release
    // handler.
    for (int i = 1; i <= kElementCount; ++i) {
        bool special = i >= kModeKey;
        auto* b = new ElementButton(i, i >= kModeKey && i <= kClk0Key, special ? Panel1 : this);
        b->setObjectName(QString("Element%1").arg(i));
        if (IsKeyButton(i)) {
            b->onDown = keyDown;
            b->onUp = keyUp;
        } else {
            b->onUp = btUp;
        }
        if (!special) b->setGeometry(ElementRect(i));
        buttons_[static_cast<size_t>(i)] = b;
    }
    static const char* kSpecial[4] = {"MODE", "RESET", "CLK1", "CLK0"};
    // The four special keys are consecutive from kModeKey, in this order.
    for (int i = kModeKey; i <= kClk0Key; ++i) Button(i)->SetCaption(kSpecial[i - kModeKey]);

    for (int i = 1; i <= 50; ++i) {
        auto* n = new NamePanel(i, this);
        n->setObjectName(QString("Name%1").arg(i));
        QRect r = ElementRect(i);
        // A digit's name sits 2 px below the digit. An LED's name sits 25 px below the LED's top
        // edge, since the LED is 23 px tall. A key's name sits 6 px below the key: for key 41,
        // bottom 590 + 1 + 6 = 597.
        if (IsDigit(i)) n->setGeometry(r.left() - 2, r.bottom() + 1 + 2, 45, 17);
        else if (i <= 40) n->setGeometry(r.left() - 8, r.top() + 25, 45, 17);
        else n->setGeometry(r.left() - 2, r.bottom() + 1 + 6, 45, 17);
        n->onUp = btUp;
        names_[static_cast<size_t>(i)] = n;
    }

    QFont labelFont("MS Sans Serif");
    labelFont.setPixelSize(11);
    for (int k = 1; k <= 23; ++k) {
        auto* l = new QLabel(Panel1);
        l->setObjectName(QString("IOLabel%1").arg(k));
        l->setFont(labelFont);
        // Labels 1…10 (digits) start at y 66 and step down 13 px. Labels 11…13 (LED rows) sit at
        // 209, 279 and 349, each spanning its row's wire bus at 218, 288 or 358. Labels 14…23
        // (keys) run upward from 535 to 418, matching the y values where paintEvent's key wires
        // turn.
        int top = k <= 10 ? 13 * k + 53 : k <= 13 ? (k == 11 ? 209 : k == 12 ? 279 : 349) : 717 - 13 * k;
        l->setGeometry(5, top, kSidePanelWidth - 8, 13);
        l->setText("IO");
        ioLabels_[static_cast<size_t>(k)] = l;
    }

    FSEGSet = new TFSEGSet(this);
    FLEDSet = new TFLEDSet(this);
    FKEYSet = new TFKEYSet(this);
    FRstKEYSet = new TFRstKEYSet(this);
    FCLK1KEYSet = new TFCLK1KEYSet(this);
    FCLK0KEYSet = new TFCLK0KEYSet(this);

    // Runs from construction on; each tick is one Poll on the shared BoxControl.
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(50);
    connect(Timer1, &QTimer::timeout, this, &TStrucForm::Timer1Timer);
    Timer1->start();

    // The window has no final size yet at this point; PlaceSidePanel covers that by using the
    // minimum height.
    PlaceSidePanel();
    RefreshPanel();
    Panel10->setText("FPGA/EPLD");  // the board is named once the desktop has been loaded
}

void TStrucForm::PlaceSidePanel() {
    // Before the first resize the height can be below the minimum, so the minimum is used instead.
    // The special keys are anchored to the bottom: top = h + 58·i − 3210, so at h = 650 the MODE
    // key (index 51) sits at 398 and each following key 58 px lower. Each key's LED is element i +
    // 4, placed 45 px to the right and 10 px lower.
    int h = std::max(height(), minimumHeight());
    Panel1->setGeometry(width() - kSidePanelWidth, 0, kSidePanelWidth, h);
    for (int i = kModeKey; i <= kClk0Key; ++i) {
        int top = h + 58 * i - 3210;
        Button(i)->setGeometry(kSidePanelWidth - 95, top, 41, 41);
        Button(i + 4)->setGeometry(kSidePanelWidth - 95 + 45, top + 10, 22, 23);
    }
}

// Keeps Panel1 against the right edge, and the special keys against its bottom, as the window
// changes size.
void TStrucForm::resizeEvent(QResizeEvent*) { PlaceSidePanel(); }

void TStrucForm::DrawElement(int i, Drawn why) {
    const PanelElement& e = model_.Element(i);
    ElementButton* b = Button(i);
    if (IsDigit(i)) {
        // Hex digits show image Value & 15 of SEGImgs. Segment digits draw their lit segments from
        // Value. Any other digit shows SEGRImg's first image.
        if (e.Kind == DigitHex) b->SetImage(&SEGImgs(), e.Value & 15);
        else if (e.Kind == DigitSegments) b->SetImage(&SEGRImg(), 0, e.Value);
        else b->SetImage(&SEGRImg(), 0);
    } else if (IsLedButton(i)) {
        // A freshly wired LED shows its colour lit; afterwards it follows its line.
        if (e.Kind == LedOff) b->SetImage(&LEDImgs(), 8);
        else b->SetImage(&LEDImgs(), (e.Color & 3) + (why != Drawn::Wired && e.Value == 0 ? 4 : 0));
    } else if (IsKeyButton(i) && why != Drawn::Changed) {
        // A redrawn or freshly wired key shows the picture of its kind, active.
        b->SetImage(&KEYImgs(), e.Kind >= KeyOff && e.Kind <= KeyCounter ? e.Kind - KeyOff : 0);
        // Counters show their 4-bit count as the caption. Special keys (above 50) keep their
        // MODE/RESET/CLK captions, which is why only elements up to 50 are cleared.
        if (e.Kind == KeyCounter) b->SetCaption(QString::number(e.Value & 15));
        else if (i <= 50) b->SetCaption("");
    } else if (IsKeyButton(i)) {
        // A poll shows whether the key's line is active.
        if (e.Kind == KeyCounter) {
            // A counter shows image 4 when bit 7 of Value is set and 8 otherwise, with the low 4
            // bits as its caption: Value 0x87 shows image 4 and "7".
            b->SetImage(&KEYImgs(), 4 + ((e.Value & 0x80) ? 0 : 4));
            b->SetCaption(QString::number(e.Value & 15));
        } else if (IsSingleLineKind(e.Kind)) {
            // A single-line key shows its kind's picture, moved into the second half (+4) while
            // its line reads 0.
            b->SetImage(&KEYImgs(), e.Kind - KeyOff + (e.Value == 0 ? 4 : 0));
            if (i <= 50) b->SetCaption("");
        } else {
            b->SetImage(&KEYImgs(), 0);
            if (i <= 50) b->SetCaption("");
        }
    }
}

// Labels 1–10 follow the digits from kFirstDigit, labels 11–13 follow the three LED rows, and
// labels 14–23 follow the keys from kFirstKey.
void TStrucForm::DrawIoLabels() {
    for (int d = 0; d < 10; ++d) {
        panel::IoLabel lab = DigitIoLabel(model_.Element(kFirstDigit + d));
        IoLabel(d + 1)->setText(Text(lab.text));
        IoLabel(d + 1)->setVisible(lab.visible);
    }
    for (int row = 0; row < 3; ++row) {
        panel::IoLabel lab = LedRowIoLabel(model_, row);
        IoLabel(11 + row)->setText(Text(lab.text));
        IoLabel(11 + row)->setVisible(lab.visible);
    }
    for (int k = 0; k < 10; ++k) {
        panel::IoLabel lab = KeyIoLabel(model_.Element(kFirstKey + k));
        IoLabel(14 + k)->setText(Text(lab.text));
        IoLabel(14 + k)->setVisible(lab.visible);
    }
}

void TStrucForm::RefreshPanel() {
    // Only elements 1 … 50 have a name panel.
    for (int i = 1; i <= 50; ++i) Name(i)->setText(Text(model_.Element(i).Name));
    // Refreshed draws keys with their kind's picture and LEDs at their current level.
    for (int i = 1; i <= kElementCount; ++i) DrawElement(i, Drawn::Refreshed);
    DrawIoLabels();
    model_.RebuildKeyOwners();
    // Must run after DrawIoLabels, because each hint is derived from its label's current text.
    UpdatePinHints();
    update();  // FormPaint
}

void TStrucForm::DrawChangedElements() {
    // While stopped, readings change only the model, so the buttons keep the look of the last
    // poll.
    if (!ctx_.settings.ExperimentRunning) return;
    // Only the elements the model lists are touched, which keeps every other button's redraws()
    // count flat.
    for (int i : model_.ChangedElements()) {
        model_.MarkShown(i);
        DrawElement(i, Drawn::Changed);
    }
}

void TStrucForm::UpdatePinHints() {
    // The board's chip name heads the side panel, and each IO label's tooltip maps the label's
    // text to pins on that board.
    Panel10->setText(Text(std::string(ChipName(ctx_.settings.DeviceClass))));
    for (int k = 1; k <= 23; ++k) {
        QLabel* l = IoLabel(k);
        l->setToolTip(Text(PinHint(l->text().toStdString(), ctx_.settings.DeviceClass)));
    }
}

// The poll's reading reaches every window through the model's notification.
void TStrucForm::Timer1Timer() { ctx_.control.Poll(); }

void TStrucForm::KEYDown(int tag, Qt::MouseButton button) {
    // Only the left button presses a key; a right press does nothing until it is released.
    if (button == Qt::LeftButton) ctx_.control.KeyDown(tag);
}

void TStrucForm::KEYUp(int tag, Qt::MouseButton button) {
    // The release of any other mouse button is treated as a request for the element's dialog.
    if (button != Qt::LeftButton) {
        BTMouseUp(tag, button);
        return;
    }
    ctx_.control.KeyUp(tag);
}

// The ranges follow the element numbering: digits, LEDs and keys, then the three special keys that
// have dialogs.
TElementDialog* TStrucForm::DialogFor(int index) {
    if (index >= 1 && index <= 10) return FSEGSet;
    if (index >= 11 && index <= 40) return FLEDSet;
    if (index >= 41 && index <= 50) return FKEYSet;
    if (index == kResetKey) return FRstKEYSet;
    if (index == kClk1Key) return FCLK1KEYSet;
    if (index == kClk0Key) return FCLK0KEYSet;
    return nullptr;  // the MODE key and the indicator LEDs have nothing to set
}

void TStrucForm::BTMouseUp(int tag, Qt::MouseButton button) {
    if (button != Qt::RightButton) return;
    if (TElementDialog* dialog = DialogFor(tag)) {
        // DialogRecord(tag) fills the dialog, and only a confirmed dialog's Record is applied.
        if (dialog->ShowFor(model_.DialogRecord(tag))) ApplyElementDialog(tag, dialog->Record);
    }
    // Also runs after a cancelled dialog or a tag without a dialog.
    UpdatePinHints();
    update();
}

void TStrucForm::ApplyElementDialog(int index, const PanelElement& chosen) {
    // Stops the experiment before anything changes, even when the model then refuses the whole
    // change.
    ctx_.StopExperiment();
    std::vector<std::string> errors = model_.ApplyElementDialog(index, chosen);
    ctx_.ShowBoxes(errors);
    // Special keys have no NamePanel, so only elements 1 … 50 get their name updated.
    if (index <= 50) Name(index)->setText(Text(model_.Element(index).Name));
    // Wired shows a connected LED lit in its colour, whatever its level.
    DrawElement(index, Drawn::Wired);
    DrawIoLabels();
    UpdatePinHints();
    update();
}

void TStrucForm::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int edge = width() - kSidePanelWidth;
    const QColor white = Qt::white, grey(128, 128, 128);
    // Each wire is a white line with a grey one beside it, which gives it a raised look.
    auto pair = [&](QLine a, QLine b) {
        p.setPen(white);
        p.drawLine(a);
        p.setPen(grey);
        p.drawLine(b);
    };
    for (int i = 1; i <= 10; ++i) {
        // Unconnected digits get no wire.
        if (model_.Element(i).Kind == DigitOff) continue;
        int left = ElementRect(i).left(), bottom = ElementRect(i).bottom() + 1;
        // A digit wire drops from the button's bottom at x + 18 / x + 22 and turns right at y 75 +
        // 13·(i − 1), inside the row of IO label i. Digit 1 (left 490) runs down at x 508 to y 75,
        // then across to the edge.
        int ya = 75 + 13 * (i - 1), yb = 71 + 13 * (i - 1);
        pair(QLine(left + 18, bottom, left + 18, ya), QLine(left + 22, bottom, left + 22, yb));
        pair(QLine(left + 18, ya, edge, ya), QLine(left + 22, yb, edge, yb));
    }
    static const int kBusA[3] = {218, 288, 358};
    static const int kBusB[3] = {214, 284, 354};
    for (int row = 0; row < 3; ++row) {
        // Each connected LED draws a short stub up to its row's bus. The bus starts at the
        // leftmost connected LED, so a row with no connected LEDs draws no bus.
        int leftmost = -1;
        for (int k = 0; k < 10; ++k) {
            int i = kFirstLed + 10 * row + k;
            if (model_.Element(i).Kind != LedIo) continue;
            QRect r = ElementRect(i);
            pair(QLine(r.left() + 10, r.top(), r.left() + 10, kBusA[row]),
                 QLine(r.left() + 11, r.top(), r.left() + 11, kBusB[row]));
            if (leftmost < 0 || r.left() < leftmost) leftmost = r.left();
        }
        if (leftmost >= 0)
            pair(QLine(leftmost + 10, kBusA[row], edge, kBusA[row]),
                 QLine(leftmost + 11, kBusB[row], edge, kBusB[row]));
    }
    for (int i = 41; i <= 50; ++i) {
        const PanelElement& e = model_.Element(i);
        if (e.Kind == KeyOff) continue;
        QRect r = ElementRect(i);
        int y = 1075 - 13 * i;
        int xa = e.Kind == KeyCounter ? r.left() + 19 : r.left() + 20;
        int xb = e.Kind == KeyCounter ? r.left() + 22 : r.left() + 21;
        int yb = e.Kind == KeyCounter ? y + 3 : y + 1;
        pair(QLine(xa, r.top(), xa, y), QLine(xb, r.top(), xb, yb));
        pair(QLine(xa, y, edge, y), QLine(xb, yb, edge, yb));
    }
}

}  // namespace quillon::panel::ui

/*
 * Builds the window for the analyser and the generator. It has a canvas that passes paint, resize
 * and pointer events back to the form, three tool bars, a popup menu and a poll timer. The form
 * keeps no wave logic of its own: AnalyzerControl, the pointer model and the layout and scene
 * functions change the shared AnalyzerState, and the form copies the results into its widgets.
 * Drawing goes into an off-screen image, under drawLock_ when one is given, and the canvas only
 * copies that image. FormResize runs in a fixed order (image size, layout, scroll bar, paint), and
 * handlers that move the view end with it. analyzerGroup_ keeps the analyser's channel group while
 * the generator uses groups[0].
 */
#include "analyzer/ui/la_form.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <filesystem>

#include "analyzer/ui/la_dialogs.h"
#include "analyzer/vcd.h"
#include "analyzer/wave_file.h"

namespace quillon::analyzer::ui {

namespace {

constexpr int kToolBarHeight = 25;

// Text-only flat tool button whose caption is filled in later by RefreshCaptions; the object name
// lets the button be found by name.
QToolButton* ToolButton(QWidget* parent, const char* name) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setAutoRaise(true);
    return b;
}

// Sunken panel used as a read-only status field; the minimum width stops it from shrinking while
// its text is empty.
QLabel* Field(QWidget* parent, const char* name, int width) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setMinimumWidth(width);
    return l;
}

// Returns the bar and hands its row layout back through `row`; the constructor reuses one `row`
// variable, so widgets always go to the bar created last.
QWidget* ToolBar(QWidget* parent, const char* name, QHBoxLayout*& row) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(name);
    bar->setFixedHeight(kToolBarHeight);
    row = new QHBoxLayout(bar);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(2);
    return bar;
}

// The six probe pictures, 10 × 20: low, high, a pulse, a falling edge, a
// changing signal, and nothing (transparent).
std::array<QPixmap, 6> MakeProbeImages() {
    std::array<QPixmap, 6> images;
    for (int i = 0; i < 6; ++i) {
        // Every picture starts transparent, so index 5, which the switch never draws on, stays
        // empty.
        QPixmap p(10, 20);
        p.fill(Qt::transparent);
        if (i < 5) {
            QPainter g(&p);
            // Only the changing-signal picture (index 4) is red; the level and edge pictures are
            // dark green.
            g.setPen(QPen(i == 4 ? Qt::red : Qt::darkGreen, 2));
            switch (i) {
                // In the 20-pixel-high picture, y = 16 is the low level and y = 4 the high level.
                case 0: g.drawLine(1, 16, 9, 16); break;
                case 1: g.drawLine(1, 4, 9, 4); break;
                case 2: g.drawPolyline(QPolygon({{0, 16}, {3, 16}, {3, 4}, {6, 4}, {6, 16}, {10, 16}})); break;
                case 3: g.drawPolyline(QPolygon({{0, 4}, {5, 4}, {5, 16}, {10, 16}})); break;
                case 4:
                    g.drawPolyline(QPolygon(
                        {{0, 16}, {2, 16}, {2, 4}, {4, 4}, {4, 16}, {6, 16}, {6, 4}, {8, 4}, {8, 16}, {10, 16}}));
                    break;
            }
        }
        images[i] = p;
    }
    return images;
}

std::string QtFilter(const std::string& filter) {
    // "波形文件|*.LA|*.*|*.*" → "波形文件 (*.LA);;*.* (*)"
    QStringList parts = Q(filter).split('|');
    QStringList out;
    // Entries are caption and pattern pairs, so i steps by two and an unpaired trailing caption is
    // dropped: "A|*.x|B" gives only "A (*.x)", and an empty filter gives an empty string.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        // "*.*" becomes "*" so that files with no extension also match.
        QString pattern = parts[i + 1] == "*.*" ? "*" : parts[i + 1];
        out << parts[i] + " (" + pattern + ")";
    }
    return S(out.join(";;"));
}

}  // namespace

// ---------------------------------------------------------------- canvas

WaveCanvas::WaveCanvas(TLAForm* form) : QWidget(form), form_(form) {
    setObjectName("DrawBmp");
    // With tracking on, moves with no button held still reach MouseMove, which updates the
    // measurement fields and the cursor.
    setMouseTracking(true);
    // Qt does not clear the background first, because paintEvent draws the bitmap over it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 200);
}

// Only copies the form's finished bitmap; the waves themselves are drawn in DrawBmpPaint.
void WaveCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, form_->Bitmap());
    if (form_->zoomRectShown) {
        // The rectangle is inverted onto the picture so that it shows on any colour.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.setPen(QPen(QColor(0, 255, 255), 1));
        // The ends are put in order, so a drag to the left gives the same rectangle as a drag to
        // the right.
        int x0 = std::min(form_->zoomRectX0, form_->zoomRectX1), x1 = std::max(form_->zoomRectX0, form_->zoomRectX1);
        // Spans y = 21 to height − 5, inside the wave frame (19 … h − 4) and below the marker
        // flags.
        p.drawRect(x0, 21, x1 - x0, height() - 26);
    }
}

void WaveCanvas::resizeEvent(QResizeEvent*) { form_->FormResize(); }

void WaveCanvas::mousePressEvent(QMouseEvent* e) {
    // True only when the left button is the sole one held; left plus right gives false.
    bool leftOnly = e->buttons() == Qt::LeftButton;
    form_->MouseDown(e->position().toPoint().x(), e->position().toPoint().y(), leftOnly);
}
void WaveCanvas::mouseMoveEvent(QMouseEvent* e) {
    form_->MouseMove(e->position().toPoint().x(), e->position().toPoint().y(), e->buttons() != Qt::NoButton);
}
void WaveCanvas::mouseReleaseEvent(QMouseEvent* e) {
    form_->MouseUp(e->position().toPoint().x(), e->position().toPoint().y());
}
void WaveCanvas::mouseDoubleClickEvent(QMouseEvent* e) {
    form_->DoubleClick(e->position().toPoint().x(), e->position().toPoint().y());
}
void WaveCanvas::contextMenuEvent(QContextMenuEvent* e) {
    // The form sets up the menu's texts for this point first; exec blocks until the menu closes.
    QMenu* menu = form_->PopupMenu1Popup(e->pos().x(), e->pos().y());
    menu->exec(e->globalPos());
}

// ---------------------------------------------------------------- form

TLAForm::TLAForm(AnalyzerState& state, link::Link& link, platform::MessageBoxes& boxes, link::FirmwareUpdater* updater,
                 std::mutex* drawLock, QWidget* parent, LAFormOptions options)
    : QWidget(parent),
      state_(state),
      link_(link),
      boxes_(boxes),
      updater_(updater),
      drawLock_(drawLock),
      options_(std::move(options)) {
    setObjectName("TLAForm");
    // Created before anything else, because RefreshCaptions and ProbePanelUpdate near the end of
    // the constructor call it.
    control_ = std::make_unique<AnalyzerControl>(link_, state_, options_.pause);
    // Snapshot of the analyser's group, restored by ShowModeContents when the window leaves
    // generator mode.
    analyzerGroup_ = state_.groups[0];
    probeImages_ = MakeProbeImages();
    // 88 is also the width WaveFont assumes when it fits the channel names.
    layout_.NameWidth = 88;

    // Run falls back to exec when RunDialog is empty; by default dialogs run modally.
    RunDialog = [](QDialog& d) { return d.exec(); };
    ChooseFile = [this](bool save, const std::string& title, const std::string& filter, const std::string& ext) {
        QFileDialog dlg(this, Q(title), QString(), Q(QtFilter(filter)));
        dlg.setDefaultSuffix(Q(ext));
        dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        // The overwrite question is the window's own.
        dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
        // Cancel, or an accepted dialog with no file, gives "", which every caller treats as
        // nothing chosen.
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::string();
        return S(dlg.selectedFiles().front());
    };

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    auto* upper = new QHBoxLayout;
    upper->setSpacing(0);
    canvas_ = new WaveCanvas(this);
    upper->addWidget(canvas_, 1);
    VBar = new QScrollBar(Qt::Vertical, this);
    VBar->setObjectName("VBar");
    // The one group always fits: the vertical offset stays 0.
    VBar->setEnabled(false);
    VBar->hide();
    upper->addWidget(VBar);
    top->addLayout(upper, 1);

    QHBoxLayout* row;
    // First bar: run and zoom buttons, the two status fields and the horizontal scroll bar, which
    // takes the remaining width.
    QWidget* bar1 = ToolBar(this, "ToolBar1", row);
    bSetLA = ToolButton(bar1, "bSetLA");
    bStopLA = ToolButton(bar1, "bStopLA");
    bRunLA = ToolButton(bar1, "bRunLA");
    bZoomIn = ToolButton(bar1, "bZoomIn");
    bZoomOut = ToolButton(bar1, "bZoomOut");
    bZoomAll = ToolButton(bar1, "bZoomAll");
    for (QToolButton* b : {bSetLA, bStopLA, bRunLA, bZoomIn, bZoomOut, bZoomAll}) row->addWidget(b);
    sCOND = Field(bar1, "sCOND", 110);
    sDELAY = Field(bar1, "sDELAY", 110);
    row->addWidget(sCOND);
    row->addWidget(sDELAY);
    HBar = new QScrollBar(Qt::Horizontal, bar1);
    HBar->setObjectName("HBar");
    row->addWidget(HBar, 1);
    top->addWidget(bar1);

    // Second bar: the marker readouts and the measurements under the pointer; sNOTE stays hidden
    // until DrawBmpPaint has a note.
    QWidget* bar2 = ToolBar(this, "ToolBar2", row);
    M0Bar = Field(bar2, "M0Bar", 130);
    M1Bar = Field(bar2, "M1Bar", 130);
    M0M1Bar = Field(bar2, "M0M1Bar", 130);
    UpBar = Field(bar2, "UpBar", 70);
    WidthBar = Field(bar2, "WidthBar", 120);
    PeriodBar = Field(bar2, "PeriodBar", 120);
    FreqBar = Field(bar2, "FreqBar", 120);
    for (QLabel* l : {M0Bar, M1Bar, M0M1Bar, UpBar, WidthBar, PeriodBar, FreqBar}) row->addWidget(l);
    sNOTE = new QLabel(bar2);
    sNOTE->setObjectName("sNOTE");
    sNOTE->setStyleSheet("QLabel { color: #a00000; }");
    sNOTE->hide();
    row->addWidget(sNOTE);
    row->addStretch(1);
    top->addWidget(bar2);

    QWidget* bar3 = ToolBar(this, "ToolBar3", row);
    // Built from 7 down to 0, so channel 7 sits leftmost while LP stays indexed by channel; each
    // starts with the empty picture until ProbePanelUpdate.
    for (int n = 7; n >= 0; --n) {
        LP[n] = ToolButton(bar3, "");
        LP[n]->setObjectName(QString("LP%1").arg(n));
        LP[n]->setIconSize(QSize(10, 20));
        LP[n]->setToolButtonStyle(Qt::ToolButtonIconOnly);
        LP[n]->setIcon(QIcon(probeImages_[5]));
        row->addWidget(LP[n]);
    }
    sLPSel = new QLabel(bar3);
    sLPSel->setObjectName("sLPSel");
    LPSel = new QComboBox(bar3);
    LPSel->setObjectName("LPSel");
    // Editable with NoInsert: typed text is used by LPSelChange but never added to the list.
    LPSel->setEditable(true);
    LPSel->setInsertPolicy(QComboBox::NoInsert);
    for (int n = 7; n >= 0; --n) LPSel->addItem(QString::number(n));
    ResetBtn = new QPushButton(bar3);
    ResetBtn->setObjectName("ResetBtn");
    Counter = Field(bar3, "Counter", 150);
    Frequence = Field(bar3, "Frequence", 150);
    bLOGIC = new QPushButton(bar3);
    bLOGIC->setObjectName("bLOGIC");
    for (QWidget* w : std::initializer_list<QWidget*>{sLPSel, LPSel, ResetBtn, Counter, Frequence}) row->addWidget(w);
    row->addStretch(1);
    row->addWidget(bLOGIC);
    top->addWidget(bar3);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    // Actions are created without text; PopupMenu1Popup sets their captions and visibility each
    // time the menu opens.
    auto action = [this](QMenu* menu, const char* name, auto handler) {
        QAction* a = menu->addAction(QString());
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    E_C_Bus = action(PopupMenu1, "E_C_Bus", [this] { E_C_BusClick(); });
    Modify1 = action(PopupMenu1, "Modify1", [this] { Modify1Click(); });
    PopupMenu1->addSeparator();
    SetM01 = action(PopupMenu1, "SetM01", [this] { SetM01Click(); });
    GotoM01 = PopupMenu1->addMenu(QString());
    GotoM01->setObjectName("GotoM01");
    trig1 = action(GotoM01, "trig1", [this] { trig1Click(); });
    m01 = action(GotoM01, "m01", [this] { m01Click(); });
    // The time base entry opens the same dialog as bSetLA.
    TimeBase1 = action(PopupMenu1, "TimeBase1", [this] { bSetLAClick(); });
    PopupMenu1->addSeparator();
    LoadFile1 = action(PopupMenu1, "LoadFile1", [this] { LoadFile1Click(); });
    SaveFile1 = action(PopupMenu1, "SaveFile1", [this] { SaveFile1Click(); });
    ExportVcd = action(PopupMenu1, "ExportVcd", [this] { ExportVcdClick(); });
    ExportVcd->setText("导出 VCD");
    Backup1Menu = PopupMenu1->addMenu(QString());
    Backup1Menu->setObjectName("Backup1");
    Backup1 = Backup1Menu->menuAction();
    a1 = action(Backup1Menu, "a1", [] {});
    FindC = action(PopupMenu1, "FindC", [] {});
    Findnext1 = action(PopupMenu1, "Findnext1", [] {});
    Printwave1 = action(PopupMenu1, "Printwave1", [] {});
    FindC->setText("查找");
    Findnext1->setText("查找下一个");
    for (QAction* a : {FindC, Findnext1, Printwave1}) a->setVisible(false);

    connect(bSetLA, &QToolButton::clicked, this, [this] { bSetLAClick(); });
    connect(bRunLA, &QToolButton::clicked, this, [this] { bRunLAClick(); });
    connect(bStopLA, &QToolButton::clicked, this, [this] { bStopLAClick(); });
    connect(bZoomIn, &QToolButton::clicked, this, [this] { bZoomInClick(); });
    connect(bZoomOut, &QToolButton::clicked, this, [this] { bZoomOutClick(); });
    connect(bZoomAll, &QToolButton::clicked, this, [this] { bZoomAllClick(); });
    connect(bLOGIC, &QPushButton::clicked, this, [this] { bLOGICClick(); });
    connect(ResetBtn, &QPushButton::clicked, this, [this] { ResetBtnClick(); });
    connect(LPSel, &QComboBox::textActivated, this, [this] { LPSelChange(); });
    // actionTriggered, not valueChanged, lets the model clamp the move before the control shows
    // it.
    connect(HBar, &QScrollBar::actionTriggered, this, [this](int a) { HBarAction(a); });

    hbarModel_.SetMax(HBarMax);
    // Each model change turns the position into the view's window over TotalTicks and repaints.
    hbarModel_.OnChange = [this] {
        HBarChange(state_.view, state_.table.TotalTicks, hbarModel_.Position());
        DrawBmpPaint();
    };

    TimerLP = new QTimer(this);
    TimerLP->setObjectName("TimerLP");
    // Polls every 200 ms once started.
    TimerLP->setInterval(200);
    connect(TimerLP, &QTimer::timeout, this, [this] { TimerLPTimer(); });

    ShowRole(state_.AnalyzerMode == AnalyzerModeKind::LogicAnalyzer);
    if (InGenerator()) ShowGeneratorNames(state_);
    RefreshCaptions();
    DrawLAStr({});
    ProbePanelUpdate(control_->LastStatus());
    resize(1000, 360);
    FormResize();
    // Polling starts only when the options ask for it; otherwise only PausePoll/ResumePoll callers
    // or other code start it.
    if (options_.startPolling) TimerLP->start();
}

TLAForm::~TLAForm() = default;

void TLAForm::closeEvent(QCloseEvent* e) {
    // The window lives as long as the program: closing only hides it.
    hide();
    // Ignoring the event keeps Qt from closing the widget, so it can be shown again with its state
    // intact.
    e->ignore();
    emit Closed();
}

void TLAForm::ShowRole(bool logicAnalyzer) {
    setWindowTitle(logicAnalyzer ? "逻辑分析仪" : "波形发生器");
    bLOGIC->setText(logicAnalyzer ? "->波形发生器" : "->逻辑分析仪");
}

void TLAForm::InstrumentConnected() {
    // The instrument measures the probe input the box shows, whatever it
    // measured before.
    LPSelChange();
    // The generator's defaults are applied to state_.gen on each connection; the canvas is redrawn
    // only when the generator is showing.
    WgDefaults(state_.gen);
    if (InGenerator()) {
        ShowGeneratorNames(state_);
        DrawBmpPaint();
    }
}

void TLAForm::RefreshCaptions() {
    // Every caption depends on the current mode, so this runs again after each mode change and
    // after each capture.
    WindowCaptions c = Captions(state_.AnalyzerMode);
    sCOND->setToolTip(Q(c.sCONDHint));
    sDELAY->setToolTip(Q(c.sDELAYHint));
    UpBar->setToolTip(Q(c.UpBarHint));
    WidthBar->setToolTip(Q(c.WidthBarHint));
    PeriodBar->setToolTip(Q(c.PeriodBarHint));
    FreqBar->setToolTip(Q(c.FreqBarHint));
    sLPSel->setText(Q(c.sLPSel));
    sLPSel->setToolTip(Q(c.sLPSelHint));
    LPSel->setToolTip(Q(c.sLPSelHint));
    ResetBtn->setText(Q(c.ResetBtn));
    ResetBtn->setToolTip(Q(c.ResetBtnHint));
    Counter->setToolTip(Q(c.CounterHint));
    Frequence->setToolTip(Q(c.FrequenceHint));
    bSetLA->setText(Q(c.bSetLA));
    bStopLA->setText(Q(c.bStopLA));
    bRunLA->setText(Q(c.bRunLA));
    bZoomIn->setText(Q(c.bZoomIn));
    bZoomOut->setText(Q(c.bZoomOut));
    bZoomAll->setText(Q(c.bZoomAll));
    for (QToolButton* b : {bSetLA, bStopLA, bRunLA, bZoomIn, bZoomOut, bZoomAll}) b->setToolTip(b->text());
    // The generator's buttons ask the instrument; before it is connected a
    // question on the closed port would only mark the link as failed.
    if (InGenerator() && !link_.InstrumentReady())
        ApplyRunButtons(state_.gen.WgAuto ? RunButtons{false, false} : GeneratorRunButtons(state_.gen, 0));
    else ApplyRunButtons(control_->RefreshRunButtons());
    ProbePanelUpdate(control_->LastStatus());
}

bool TLAForm::PausePoll() {
    // Returns whether the timer was running, so that ResumePoll restarts it only in that case.
    bool was = TimerLP->isActive();
    TimerLP->stop();
    return was;
}

void TLAForm::ResumePoll(bool wasRunning) {
    if (wasRunning) TimerLP->start();
}

int TLAForm::Run(QDialog& d) { return RunDialog ? RunDialog(d) : d.exec(); }

// With no ChooseFile it returns "", which callers read as a cancelled choice.
std::string TLAForm::Choose(bool save) {
    if (!ChooseFile) return {};
    return ChooseFile(save, save ? WaveFileTexts::SaveTitle : WaveFileTexts::LoadTitle, WaveFileTexts::Filter,
                      WaveFileTexts::DefaultExt);
}

void TLAForm::ApplyRunButtons(const RunButtons& b) {
    bRunLA->setEnabled(b.runEnabled);
    bStopLA->setEnabled(b.stopEnabled);
}

// ---- layout and scroll bar ----

void TLAForm::FormResize() {
    QSize size = canvas_->size();
    // Reallocates only when the size changed; expandedTo(1, 1) keeps a zero-sized canvas from
    // leaving a null image.
    if (bitmap_.size() != size) bitmap_ = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    layout_.bitmapWidth = bitmap_.width();
    // The layout needs the new bitmap width; the scroll bar then needs the adjusted view, and
    // painting needs both.
    ApplyLayout(state_, layout_);
    SyncHBar();
    DrawBmpPaint();
}

void TLAForm::SyncHBar() {
    syncingHBar_ = true;
    // OnChange is removed while the model is set, so that setting it does not call HBarChange and
    // feed the model's values back into the view.
    auto onChange = std::move(hbarModel_.OnChange);
    hbarModel_.OnChange = nullptr;
    hbarModel_.SetPageSize(HBarPageSize(state_.view));
    hbarModel_.SetPosition(HBarPosition(state_.view, state_.table.TotalTicks));
    hbarModel_.SetLargeChange(HBarLargeChange(state_.view));
    hbarModel_.OnChange = std::move(onChange);
    int page = hbarModel_.PageSize();
    // Qt's maximum is the last thumb position, not the document end: with Max 1000 and page 100
    // the range is 0 … 901, and with page 100 that covers 1001 positions.
    int top = page > 1 ? hbarModel_.Max() - page + 1 : hbarModel_.Max();
    HBar->blockSignals(true);
    // Kept at least Min so that the range never inverts when the page is wider than the span.
    HBar->setRange(hbarModel_.Min(), std::max(top, hbarModel_.Min()));
    HBar->setPageStep(std::max(page, 1));
    HBar->setSingleStep(hbarModel_.SmallChange());
    HBar->setValue(hbarModel_.Position());
    HBar->blockSignals(false);
    syncingHBar_ = false;
}

void TLAForm::HBarAction(int action) {
    // Ignores actions caused by SyncHBar itself.
    if (syncingHBar_) return;
    using C = TScrollbar32::ScrollCode;
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: hbarModel_.Scroll(C::LineDown); break;
        case QAbstractSlider::SliderSingleStepSub: hbarModel_.Scroll(C::LineUp); break;
        case QAbstractSlider::SliderPageStepAdd: hbarModel_.Scroll(C::PageDown); break;
        case QAbstractSlider::SliderPageStepSub: hbarModel_.Scroll(C::PageUp); break;
        case QAbstractSlider::SliderToMinimum: hbarModel_.Scroll(C::Top); break;
        case QAbstractSlider::SliderToMaximum: hbarModel_.Scroll(C::Bottom); break;
        // sliderPosition is the value Qt is about to set for the drag.
        case QAbstractSlider::SliderMove: hbarModel_.Scroll(C::ThumbTrack, HBar->sliderPosition()); break;
        // Any other action, such as SliderNoAction, leaves the model untouched.
        default: return;
    }
    // The control shows the clamped position, not the one it asked for.
    HBar->setSliderPosition(hbarModel_.Position());
}

// ---- painting ----

void TLAForm::DrawBmpPaint() {
    std::unique_lock<std::mutex> lock;
    // The default lock owns no mutex, so without drawLock_ nothing is locked; with it, the early
    // return also releases the lock.
    if (drawLock_) lock = std::unique_lock<std::mutex>(*drawLock_);
    if (bitmap_.isNull()) return;
    const int w = bitmap_.width(), h = bitmap_.height();
    layout_.bitmapWidth = w;
    QFont face = WaveFont();
    QFontMetrics fm(face);
    // The width of "EE" in the wave font goes into the layout before the markers are anchored and
    // the scene is built.
    layout_.labelWidth = fm.horizontalAdvance("EE");
    AnchorMarkers(state_, layout_);
    WaveScene scene = BuildScene(state_, layout_);

    QPainter p(&bitmap_);
    p.setFont(face);
    // Grey background with a black outer and a white inner frame.
    p.fillRect(0, 0, w, h, QColor(0xC0, 0xC0, 0xC0));
    p.setPen(Qt::black);
    p.drawRect(0, 0, w - 1, h - 1);
    p.setPen(Qt::white);
    p.drawRect(1, 1, w - 3, h - 3);
    const int bottom = h - 4;
    p.setPen(Qt::black);
    // Wave frame from the name divider (NameWidth − 1) at y = 19 to 8 pixels short of the right
    // edge.
    p.drawRect(QRect(QPoint(layout_.NameWidth - 1, 19), QPoint(w - 8, bottom)));
    // Marks are drawn before the clip is set, because their flags lie above y = 20.
    DrawMarks(p, scene, bottom);
    // The traces stay below the marker flags.
    p.setClipRect(QRect(QPoint(3, 20), QPoint(w - 8, bottom)));
    DrawWaves(p, scene);
    p.end();

    M1Bar->setText(Q(scene.status.M1Bar));
    M0Bar->setText(Q(scene.status.M0Bar));
    M0M1Bar->setText(Q(scene.status.M0M1Bar));
    // The generator's status fields depend on the table, so they are refreshed on every paint; the
    // analyser's follow the probe status in ProbePanelUpdate.
    if (InGenerator()) {
        GeneratorStatusFields f = GeneratorStatusTexts(state_.gen, state_.table, state_.TickNs);
        sCOND->setText(Q(f.sCOND));
        sDELAY->setText(Q(f.sDELAY));
    }
    std::string note = InGenerator() ? GeneratorCutNote(state_.gen, state_.table, state_.TickNs) : std::string();
    sNOTE->setText(Q(note));
    sNOTE->setVisible(!note.empty());
    canvas_->update();
}

QFont TLAForm::WaveFont() const {
    // The widest name the window gives by itself, with its level; renamed
    // channels may be wider and are clipped at the divider.
    const QString widest = "WGPOD.7: 0";
    // The room is worked out from 88, the name width the constructor sets, not from
    // layout_.NameWidth.
    const int room = 88 - 1 - kNameLeft;
    QFont face = font();
    // Tries 11 down to 8 pixels and keeps the first size that fits; if none fits, 8 is returned.
    for (int size = 11; size >= 8; --size) {
        face.setPixelSize(size);
        if (QFontMetrics(face).horizontalAdvance(widest) <= room) break;
    }
    return face;
}

void TLAForm::DrawMarks(QPainter& p, const WaveScene& scene, int bottom) const {
    const QFont face = p.font();
    for (const MarkerView& m : scene.markers) {
        // Hidden markers draw neither flag nor line.
        if (!m.shown) continue;
        int x = MarkerX(layout_, m.column);
        QColor c = ToQColor(m.colour);
        // A flag covers what lies under it, so that two never mix their labels.
        QRect flag(QPoint(m.flagLeft, 5), QPoint(m.flagLeft + kFlagWidth - 1, 20));
        p.fillRect(flag, QColor(0xC0, 0xC0, 0xC0));
        p.setPen(c);
        p.drawRect(flag);
        p.drawLine(x, 20, x, bottom);
        QFont small = face;
        small.setPixelSize(10);
        p.setFont(small);
        p.drawText(flag, Qt::AlignCenter, Q(m.label));
        // The wave font is restored so the names and labels drawn later do not use the 10-pixel
        // flag font.
        p.setFont(face);
    }
}

void TLAForm::DrawWaves(QPainter& p, const WaveScene& scene) const {
    const QFontMetrics fm(p.font());
    if (scene.asBus) {
        QColor c = ToQColor(scene.groupColour);
        p.setPen(c);
        for (const Segment& s : scene.bus.lines) p.drawLine(s.a.x, s.a.y, s.b.x, s.b.y);
        for (const BusLabel& l : scene.bus.labels) {
            int tw = fm.horizontalAdvance(Q(l.text));
            // Labels are centred on centreX; the baseline is kGroupTop + 4 (20 − 14 − 2 above
            // kGroupTop).
            p.drawText(l.centreX - tw / 2, kGroupTop + 20 - 14 - 2, Q(l.text));
        }
        // The name box runs from kNameLeft to the divider, so longer names are clipped there.
        p.drawText(QRect(kNameLeft, kGroupTop + 20 - 14, layout_.NameWidth - 1 - kNameLeft, 14),
                   Qt::AlignLeft | Qt::AlignVCenter, Q(scene.busName));
    } else {
        for (const TraceView& t : scene.traces) {
            QColor c = ToQColor(t.colour);
            p.setPen(c);
            // A trace with fewer than two points draws no line, but its name is still drawn.
            if (t.line.size() >= 2) {
                QPolygon poly;
                poly.reserve(int(t.line.size()));
                for (const Point& pt : t.line) poly << QPoint(pt.x, pt.y);
                p.drawPolyline(poly);
            }
            p.drawText(QRect(kNameLeft, t.nameTop, layout_.NameWidth - 1 - kNameLeft, 14),
                       Qt::AlignLeft | Qt::AlignVCenter, Q(t.name));
        }
    }
}

void TLAForm::DrawLAStr(const Measurement& m) {
    // Called with an empty Measurement from the constructor to set the fields' first texts.
    UpBar->setText(Q(m.UpBar()));
    WidthBar->setText(Q(m.WidthBar()));
    PeriodBar->setText(Q(m.PeriodBar()));
    FreqBar->setText(Q(m.FreqBar()));
}

void TLAForm::ProbePanelUpdate(const ProbeStatus& status) {
    std::unique_lock<std::mutex> lock;
    if (drawLock_) lock = std::unique_lock<std::mutex>(*drawLock_);
    // The previous picture for channel 7 goes into ProbeImages, and its new result is kept for the
    // next call.
    std::array<int, 8> images = ProbeImages(status, state_.groups[0].AsBus != 0, lp7Image_);
    lp7Image_ = images[7];
    for (int n = 0; n < 8; ++n) {
        // The clamp keeps the index inside the six pictures; the unclamped value is stored in the
        // "image" property.
        LP[n]->setIcon(QIcon(probeImages_[std::clamp(images[n], 0, 5)]));
        LP[n]->setProperty("image", images[n]);
    }
    Frequence->setText(Q(FrequencyCaption(status)));
    Counter->setText(Q(CounterCaption(status)));
    // The two status fields are filled from the trigger configuration or from the generator,
    // depending on the mode.
    if (!InGenerator()) {
        AnalyzerStatusFields f = AnalyzerStatusTexts(state_.config, status);
        sCOND->setText(Q(f.sCOND));
        sDELAY->setText(Q(f.sDELAY));
    } else {
        GeneratorStatusFields f = GeneratorStatusTexts(state_.gen, state_.table, state_.TickNs);
        sCOND->setText(Q(f.sCOND));
        sDELAY->setText(Q(f.sDELAY));
    }
}

// ---- buttons ----

void TLAForm::bSetLAClick() {
    if (InGenerator()) ShowGeneratorDialog();
    else ShowTriggerDialog();
}

void TLAForm::ShowTriggerDialog() {
    // The check boxes take the colours of the analyser group's eight channels.
    std::array<std::uint32_t, 8> colours{};
    for (int n = 0; n < 8; ++n) colours[n] = state_.groups[0].channels[n].colour;
    TFLASet dlg(options_.driverBuild ? Build::Driver : Build::Workbench, colours, this,
                options_.triggerTexts ? *options_.triggerTexts : WorkbenchTriggerCaptions());
    dlg.Fill(state_.config);
    int r = Run(dlg);
    // Any result other than OK or Start, including a rejected dialog, leaves everything unchanged.
    if (r != TriggerOk && r != TriggerStart) return;
    ApplyRunButtons(control_->ApplyTriggerDialog(dlg.Model(), r == TriggerStart));
    ProbePanelUpdate(control_->LastStatus());
    DrawBmpPaint();
}

void TLAForm::ShowGeneratorDialog() {
    TWGSet dlg(
        state_.gen, boxes_,
        [this](const WgDialogInput& input, bool start) {
            // Runs when the dialog's OK or Start is pressed; the returned error, if any, is shown
            // by the dialog, which then stays open.
            AnalyzerControl::GeneratorDialogResult r = control_->ApplyGeneratorDialog(input, start);
            // The window shows what was built, also up to a compile error.
            ShowGeneratorNames(state_);
            FormResize();
            // The run buttons change only after a successful compile.
            if (r.error.empty()) ApplyRunButtons(r.buttons);
            return r.error;
        },
        [this] { ShowSerialDialog(); }, this);
    Run(dlg);
}

void TLAForm::ShowSerialDialog() {
    // The dialog edits state_.gen.serial directly through its reference.
    TWG232 dlg(state_.gen.serial, boxes_, this, options_.serialTexts ? *options_.serialTexts : SerialDialogTexts{});
    Run(dlg);
}

void TLAForm::bRunLAClick() {
    ApplyRunButtons(control_->RunClick());
    DrawBmpPaint();
}

void TLAForm::bStopLAClick() {
    // Unlike Run, Stop also refreshes the probe panel and the scroll bar before repainting.
    ApplyRunButtons(control_->StopClick());
    ProbePanelUpdate(control_->LastStatus());
    SyncHBar();
    DrawBmpPaint();
}

void TLAForm::bZoomInClick() {
    // Each zoom changes only the view; FormResize then redoes the layout, the scroll bar and the
    // picture.
    ZoomIn(state_.view);
    FormResize();
}

void TLAForm::bZoomOutClick() {
    ZoomOut(state_.view, state_.table.TotalTicks);
    FormResize();
}

void TLAForm::bZoomAllClick() {
    ZoomAll(state_.view);
    FormResize();
}

void TLAForm::SwitchMode(bool toGenerator) {
    // Only a real change saves the analyser group and swaps the contents; asking for the current
    // mode just shows the role again and refreshes it.
    if (toGenerator != InGenerator()) {
        if (toGenerator) analyzerGroup_ = state_.groups[0];
        state_.AnalyzerMode = toGenerator ? AnalyzerModeKind::WaveGenerator : AnalyzerModeKind::LogicAnalyzer;
        ShowRole(!toGenerator);
        ShowModeContents(toGenerator);
        return;
    }
    ShowRole(!toGenerator);
    RefreshCaptions();
    DrawBmpPaint();
}

void TLAForm::bLOGICClick() {
    bool toGenerator = !InGenerator();
    // The snapshot must be taken before ShowModeContents, which puts the generator's names into
    // groups[0].
    if (toGenerator) analyzerGroup_ = state_.groups[0];
    state_.AnalyzerMode = toGenerator ? AnalyzerModeKind::WaveGenerator : AnalyzerModeKind::LogicAnalyzer;
    // Polling is paused around the updater calls and resumed only if it was running.
    bool wasPolling = PausePoll();
    if (updater_) {
        updater_->SetAnalyzerMode(toGenerator ? 1 : 0);
        updater_->UpdateAnalysisFunction();
    } else {
        ShowRole(!toGenerator);
    }
    ResumePoll(wasPolling);
    ShowModeContents(toGenerator);
}

void TLAForm::ShowModeContents(bool toGenerator) {
    if (toGenerator) {
        ShowGeneratorNames(state_);
        state_.gen.WgRunning = false;
    } else {
        // The analyser's names come back, with any renaming done meanwhile kept
        // in the generator's table.
        bool bus = state_.groups[0].AsBus;
        int height = state_.groups[0].height;
        // Restoring the saved group brings back the analyser's channel names and colours.
        state_.groups[0] = analyzerGroup_;
        state_.groups[0].AsBus = bus;
        state_.groups[0].height = height;
        state_.LaRunning = false;
    }
    // The third marker starts over: no trigger, or the generator's start.
    state_.table.TriggerTicks = toGenerator ? state_.gen.WgPosition : -1;
    RefreshCaptions();
    DrawBmpPaint();
}

void TLAForm::LPSelChange() {
    // The control picks the input from the typed or chosen text; the box then shows the text the
    // control returns.
    ProbeSelection sel = control_->SelectProbeInput(S(LPSel->currentText()));
    LPSel->setEditText(Q(sel.comboText));
}

// Reset only selects the shown input again.
void TLAForm::ResetBtnClick() { LPSelChange(); }

void TLAForm::TimerLPTimer() {
    // The control is told whether the window can be seen; when it reports that nothing ran,
    // nothing changes.
    PollResult r = control_->TimerLPTimer(isVisible() && !isMinimized());
    if (!r.ran) return;
    if (r.buttonsChanged) ApplyRunButtons(r.buttons);
    // A new capture needs new captions and a new scroll range; a moved marker only needs a
    // repaint.
    if (r.captureShown) {
        RefreshCaptions();
        SyncHBar();
        DrawBmpPaint();
    } else if (r.markerMoved) {
        DrawBmpPaint();
    }
    ProbePanelUpdate(r.status);
}

// ---- files ----

void TLAForm::SaveFile1Click() {
    std::string path = Choose(true);
    if (path.empty()) return;
    // The overwrite question is asked here, since the file dialog's own is turned off; declining
    // leaves the file untouched.
    if (std::filesystem::exists(std::filesystem::u8path(path)) && !boxes_.Confirm(OverwriteQuestion(path), "Confirm"))
        return;
    // A failed save is not reported: the file on disk is either the old one
    // or the new one, never a half-written one.
    SaveWaveFile(std::filesystem::u8path(path), state_);
}

void TLAForm::LoadFile1Click() {
    std::string path = Choose(false);
    if (path.empty()) return;
    // A failed load is reported, but the names and layout are still refreshed from whatever the
    // state holds.
    if (!control_->LoadWaveFile(std::filesystem::u8path(path))) boxes_.Error(LoadErrorText(path));
    if (InGenerator()) ShowGeneratorNames(state_);
    else analyzerGroup_ = state_.groups[0];
    FormResize();
}

void TLAForm::ExportVcdClick() {
    if (!ChooseFile) return;
    // Uses its own title and filter; the filter becomes "VCD (*.vcd);;*.* (*)".
    std::string path = ChooseFile(true, "导出 VCD", "VCD|*.vcd|*.*|*.*", "vcd");
    if (path.empty()) return;
    if (std::filesystem::exists(std::filesystem::u8path(path)) && !boxes_.Confirm(OverwriteQuestion(path), "Confirm"))
        return;
    VcdOptions o;
    for (int n = 0; n < 8; ++n) o.channelNames[n] = state_.groups[0].channels[n].name;
    // An unnamed group is written under the scope "LAPOD".
    o.scope = state_.groups[0].name.empty() ? "LAPOD" : state_.groups[0].name;
    o.tickNs = state_.TickNs;
    if (!SaveVcd(std::filesystem::u8path(path), state_.table, o)) boxes_.Error("写文件错:  " + path);
}

// ---- popup ----

QMenu* TLAForm::PopupMenu1Popup(int x, int y) {
    PopupMenuTexts t = PopupMenu(state_, x, y, layout_.bitmapWidth, kGroupTop);
    // The channel and x are kept for the entries' handlers, which run after the menu has closed.
    popupChannel_ = t.channelUnderPointer;
    popupX_ = x;
    E_C_Bus->setVisible(t.E_C_BusVisible);
    E_C_Bus->setText(Q(t.E_C_Bus));
    Modify1->setVisible(t.Modify1Visible);
    Modify1->setText(Q(t.Modify1));
    SetM01->setText(Q(t.SetM01));
    GotoM01->setTitle(Q(t.GotoM01));
    trig1->setText(Q(t.trig1));
    m01->setText(Q(t.m01));
    TimeBase1->setText(Q(t.TimeBase1));
    LoadFile1->setText(Q(t.LoadFile1));
    SaveFile1->setText(Q(t.SaveFile1));
    Backup1Menu->setTitle(Q(t.Backup1));
    Backup1->setVisible(t.Backup1Visible);
    a1->setText(Q(t.a1));
    return PopupMenu1;
}

void TLAForm::SetM01Click() {
    // Uses the x where the menu was opened, not where the pointer is now.
    SetM0AtPointer(state_, layout_, popupX_);
    DrawBmpPaint();
}

void TLAForm::trig1Click() {
    // Jumping moves the view, so the layout and scroll bar are redone.
    GotoTrigger(state_);
    FormResize();
}

void TLAForm::m01Click() {
    GotoM0(state_);
    FormResize();
}

void TLAForm::E_C_BusClick() {
    ToggleBus(state_.groups[0]);
    // The probe pictures depend on the bus flag, so the panel is redrawn too.
    ProbePanelUpdate(control_->LastStatus());
    DrawBmpPaint();
}

void TLAForm::Modify1Click() {
    // The channel under the pointer may be outside 0 … 7, for example when the menu opens over no
    // channel.
    if (popupChannel_ < 0 || popupChannel_ > 7) return;
    TChgNForm dlg(state_.groups[0].channels[popupChannel_].name, this);
    if (Run(dlg) != QDialog::Accepted) return;
    RenameChannel(state_, popupChannel_, S(dlg.Edit->text()));
    // In analyser mode the new name also goes into the snapshot so that it survives a switch to
    // the generator and back.
    if (!InGenerator()) analyzerGroup_.channels[popupChannel_].name = state_.groups[0].channels[popupChannel_].name;
    DrawBmpPaint();
}

// ---- pointer ----

void TLAForm::MouseDown(int x, int y, bool leftOnly) {
    PointerOutcome o = pointer_.Press(state_, layout_, x, y, leftOnly);
    // The zoom rectangle is shown only when the pointer model starts one; the canvas repaints just
    // the overlay.
    if (o.drawZoomRect) {
        zoomRectShown = true;
        zoomRectX0 = o.zoomRectX0;
        zoomRectX1 = o.zoomRectX1;
        canvas_->update();
    }
}

void TLAForm::MouseMove(int x, int y, bool buttonDown) {
    PointerOutcome o = pointer_.Move(state_, layout_, x, y, buttonDown);
    DrawLAStr(o.measurement);
    // Split cursor over the divider or while it is dragged, arrow cursor otherwise.
    canvas_->setCursor(o.splitCursor || pointer_.drag() == WavePointer::Drag::Divider ? Qt::SplitHCursor
                                                                                      : Qt::ArrowCursor);
    if (o.drawZoomRect) {
        zoomRectShown = true;
        zoomRectX0 = o.zoomRectX0;
        zoomRectX1 = o.zoomRectX1;
        canvas_->update();
    }
    if (o.repaint) {
        // Dragging the divider changes the wave width, so the scroll bar is synced before the
        // repaint.
        if (pointer_.drag() == WavePointer::Drag::Divider) SyncHBar();
        DrawBmpPaint();
    }
}

void TLAForm::MouseUp(int x, int y) {
    PointerOutcome o = pointer_.Release(state_, layout_, x, y);
    // The rectangle is always hidden, and either path repaints the canvas, which erases it.
    zoomRectShown = false;
    if (o.relayout) FormResize();
    else DrawBmpPaint();
}

void TLAForm::DoubleClick(int x, int y) {
    const SignalGroup& g = state_.groups[0];
    // Hit box is the name column (x between 3 and NameWidth) and the group's height shifted down
    // 6: with height 160, y runs from kGroupTop + 7 to kGroupTop + 165.
    if (x > 3 && x < layout_.NameWidth && y > kGroupTop + 6 && y < kGroupTop + g.height + 6) {
        ToggleBus(state_.groups[0]);
        ProbePanelUpdate(control_->LastStatus());
        DrawBmpPaint();
    }
}

}  // namespace quillon::analyzer::ui

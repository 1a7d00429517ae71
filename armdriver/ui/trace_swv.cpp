// TFSWV, the trace window, and its place among the driver's windows.
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>
#include <memory>

#include "armdriver/trace/trace_text.h"
#include "armdriver/ui/driver_ui.h"
#include "armdriver/ui/trace_windows.h"

namespace quillon::arm::ui {

namespace {

// Builds a read-only table that starts with 2 rows and selects one whole row at a time; columns
// can be dragged and resized, and there is no row header. The parent may be null, because the page
// lambda in the constructor reparents the grid.
QTableWidget* Grid(const QString& name, int columns, QWidget* parent) {
    auto* grid = new QTableWidget(2, columns, parent);
    grid->setObjectName(name);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->horizontalHeader()->setSectionsMovable(true);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->verticalHeader()->hide();
    return grid;
}

// Creates the item only on the first write to a cell and reuses it afterwards, so repeated timer
// ticks change only the text of existing items.
void SetCell(QTableWidget* grid, int row, int column, const std::string& text) {
    auto* item = grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        grid->setItem(row, column, item);
    }
    item->setText(QString::fromStdString(text));
}

}  // namespace

// Looks up text number n in the unit's current language; SetUp calls this for every label, so
// running SetUp again relabels the whole window.
QString TFSWV::T(int n) const { return QString::fromStdString(trace::TraceText(n, unit_.language())); }

// Builds the tabs, the panel, the three dialogs and their connections, and starts the 500 ms
// refresh timer. Most labels and tab texts are left empty here; SetUp fills them at the end.
TFSWV::TFSWV(trace::TraceUnit& unit) : unit_(unit) {
    setObjectName("TFSWV");
    setMinimumSize(746, 312);
    resize(860, 420);
    TraceOpt = new QTabWidget(this);
    TraceOpt->setObjectName("TraceOpt");

    // Settings page.
    TracePage = new QWidget;
    TracePage->setObjectName("TracePage");
    auto* settings = new QGridLayout(TracePage);
    gbTimestamps = new QGroupBox(TracePage);
    gbTimestamps->setObjectName("gbTimestamps");
    auto* ts = new QGridLayout(gbTimestamps);
    cbTSEnable = new QCheckBox(gbTimestamps);
    cbTSEnable->setObjectName("cbTSEnable");
    sPreTT = new QLabel(gbTimestamps);
    ePreTT = new QComboBox(gbTimestamps);
    ePreTT->setObjectName("ePreTT");
    // Four entries, so the index always fits the two bits that ShowSettings reads from traceDT
    // (traceDT & 3).
    ePreTT->addItems({"1", "4", "16", "64"});
    ts->addWidget(cbTSEnable, 0, 0, 1, 2);
    ts->addWidget(sPreTT, 1, 0);
    ts->addWidget(ePreTT, 1, 1);
    dbPCSample = new QGroupBox(TracePage);
    dbPCSample->setObjectName("dbPCSample");
    auto* pc = new QGridLayout(dbPCSample);
    sPCSPre = new QLabel(dbPCSample);
    ePCSPre = new QComboBox(dbPCSample);
    ePCSPre->setObjectName("ePCSPre");
    // Adds 2 × 16 = 32 entries, so every index from traceDC & 31 has an item; for example, index
    // 17 shows "1024*2".
    for (int base : {64, 1024})
        for (int i = 1; i <= 16; ++i) ePCSPre->addItem(QString("%1*%2").arg(base).arg(i));
    cbPeriodic = new QCheckBox(dbPCSample);
    cbPeriodic->setObjectName("cbPeriodic");
    sPeriod = new QLabel(dbPCSample);
    ePeriod = new QLineEdit(dbPCSample);
    ePeriod->setObjectName("ePeriod");
    // Read-only because ShowSettings derives this text from the options, traceDC and the core
    // clock.
    ePeriod->setReadOnly(true);
    pc->addWidget(cbPeriodic, 0, 0, 1, 2);
    pc->addWidget(sPCSPre, 1, 0);
    pc->addWidget(ePCSPre, 1, 1);
    pc->addWidget(sPeriod, 2, 0);
    pc->addWidget(ePeriod, 2, 1);
    gbTraceEvents = new QGroupBox(TracePage);
    gbTraceEvents->setObjectName("gbTraceEvents");
    auto* events = new QVBoxLayout(gbTraceEvents);
    // The index of each name pairs with kEventBits in ShowSettings and SettingsChanged: CPI at
    // index 0 uses bit 5, and so on to EXCTRC at index 5, which uses bit 4.
    const char* eventNames[6] = {"CPI: Cycle per Instruction", "EXC: Exception overhead",
                                 "SLEEP: Sleep Cycles",        "LSU: Load Store Unit Cycles",
                                 "FOLD: Folded Instructions",  "EXCTRC: Exception Tracing"};
    for (int i = 0; i < 6; ++i) {
        cbTE[std::size_t(i)] = new QCheckBox(eventNames[i], gbTraceEvents);
        cbTE[std::size_t(i)]->setObjectName(QString("cbTE%1").arg(i));
        events->addWidget(cbTE[std::size_t(i)]);
    }
    DWTGroup = new QGroupBox(TracePage);
    DWTGroup->setObjectName("DWTGroup");
    auto* dwtButtons = new QVBoxLayout(DWTGroup);
    for (int i = 0; i < 4; ++i) {
        DWTSet[std::size_t(i)] = new QPushButton(DWTGroup);
        DWTSet[std::size_t(i)]->setObjectName(QString("DWT%1Set").arg(i));
        dwtButtons->addWidget(DWTSet[std::size_t(i)]);
    }
    UserSet = new QPushButton(DWTGroup);
    UserSet->setObjectName("UserSet");
    dwtButtons->addWidget(UserSet);
    settings->addWidget(gbTimestamps, 0, 0);
    settings->addWidget(dbPCSample, 1, 0);
    settings->addWidget(gbTraceEvents, 0, 1, 2, 1);
    settings->addWidget(DWTGroup, 0, 2, 2, 1);

    // Wraps a grid in a page with no margins, reparents the grid to that page, and writes the new
    // page into the caller's pointer.
    auto page = [](QWidget*& w, const char* name, QTableWidget* grid) {
        w = new QWidget;
        w->setObjectName(name);
        auto* layout = new QVBoxLayout(w);
        layout->setContentsMargins(0, 0, 0, 0);
        grid->setParent(w);
        layout->addWidget(grid);
    };
    RecordStringGrid = Grid("RecordStringGrid", 9, nullptr);
    ExceptionStringGrid = Grid("ExceptionStringGrid", 11, nullptr);
    FunctionStringGrid = Grid("FunctionStringGrid", 11, nullptr);
    EventStringGrid = Grid("EventStringGrid", 3, nullptr);
    // Seven rows: the row labelled T(529) plus the six counter rows CYCCNT to FOLD that SetUp
    // labels and TraceUpdateTimer fills.
    EventStringGrid->setRowCount(7);
    page(RecordPage, "RecordPage", RecordStringGrid);
    page(ExceptionPage, "ExceptionPage", ExceptionStringGrid);
    page(FunctionPage, "FunctionPage", FunctionStringGrid);
    page(EventPage, "EventPage", EventStringGrid);
    // Tab texts are set by index in SetUp (T(501)..T(505)), and index 2 is the exception tab that
    // SetUp may hide, so this order of tabs must be kept.
    TraceOpt->addTab(TracePage, "");
    TraceOpt->addTab(RecordPage, "");
    TraceOpt->addTab(ExceptionPage, "");
    TraceOpt->addTab(FunctionPage, "");
    TraceOpt->addTab(EventPage, "");

    // The panel below the pages.
    auto* panel = new QWidget(this);
    panel->setObjectName("Panel");
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(4, 0, 4, 0);
    Run = new QToolButton(panel);
    Run->setObjectName("Run");
    Run->setText(QString::fromUtf8("\u25B6"));
    Pause = new QToolButton(panel);
    Pause->setObjectName("Pause");
    Pause->setText(QString::fromUtf8("\u2016"));
    // "C:0" is only the initial text; every timer tick overwrites it with the list's counter.
    sRecords = new QLabel("C:0", panel);
    sRecords->setObjectName("sRecords");
    sRecords->setMinimumWidth(80);
    eGo = new QLineEdit("0", panel);
    eGo->setObjectName("eGo");
    eGo->setMaximumWidth(90);
    auto button = [panel](QPushButton*& b, const char* name, const char* text) {
        b = new QPushButton(text, panel);
        b->setObjectName(name);
    };
    button(Go, "Go", "Go");
    button(Top, "Top", "Top");
    button(PageUp, "PageUp", "PageUp");
    button(PageDown, "PageDown", "PageDown");
    button(Bottom, "Bottom", "Bottom");
    pDelay = new QLabel("D", panel);
    pDelay->setObjectName("pDelay");
    // pDelay and pUnknow start hidden; the timer shows them only while their counts are non-zero.
    pDelay->hide();
    cMask = new QCheckBox(panel);
    cMask->setObjectName("cMask");
    button(Mask, "Mask", "Mask");
    pOverflow = new QLabel(panel);
    pOverflow->setObjectName("pOverflow");
    pUnknow = new QLabel(panel);
    pUnknow->setObjectName("pUnknow");
    pUnknow->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{Run, Pause, sRecords, eGo, Go, Top, PageUp, PageDown, Bottom,
                                                      pDelay, cMask, Mask, pOverflow, pUnknow})
        row->addWidget(w);
    row->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    // Stretch factor 1 gives all extra height to the tabs, so the panel keeps its natural height.
    layout->addWidget(TraceOpt, 1);
    layout->addWidget(panel);

    // The dialogs are children of this window, so Qt deletes them together with it.
    dwt = new TDWT(unit_, this);
    mask = new TMask(unit_, this);
    easy = new TEasySet(unit_, this);

    // Settings: any change while the guard is set.
    connect(cbTSEnable, &QCheckBox::clicked, this, [this] { SettingsChanged(); });
    connect(cbPeriodic, &QCheckBox::clicked, this, [this] { SettingsChanged(); });
    for (auto* box : cbTE) connect(box, &QCheckBox::clicked, this, [this] { SettingsChanged(); });
    // ShowSettings also triggers currentIndexChanged when it sets an index in code, but guard_ is
    // false at that moment, so SettingsChanged returns at once.
    connect(ePreTT, &QComboBox::currentIndexChanged, this, [this] { SettingsChanged(); });
    connect(ePCSPre, &QComboBox::currentIndexChanged, this, [this] { SettingsChanged(); });
    for (int i = 0; i < 4; ++i) {
        // i is captured by value, so each button loads its own comparator; DwtStore runs only when
        // the dialog is accepted, and Cancel leaves the stored settings as they were.
        connect(DWTSet[std::size_t(i)], &QPushButton::clicked, this, [this, i] {
            dwt->DwtLoad(i);
            if (dwt->exec() == QDialog::Accepted) dwt->DwtStore();
        });
    }
    // EasyApply runs only when the dialog is accepted; EasyLoad refills the dialog before every
    // opening.
    connect(UserSet, &QPushButton::clicked, this, [this] {
        easy->EasyLoad();
        if (easy->exec() == QDialog::Accepted) easy->EasyApply();
    });

    // Navigation.
    trace::TraceList& list = unit_.list();
    connect(Top, &QPushButton::clicked, this, [&list] { list.Top(); });
    connect(PageUp, &QPushButton::clicked, this, [&list] { list.PageUp(); });
    connect(PageDown, &QPushButton::clicked, this, [&list] { list.PageDown(); });
    connect(Bottom, &QPushButton::clicked, this, [&list] { list.Bottom(); });
    // Go receives the trimmed text of eGo; this code does no parsing or range check.
    connect(Go, &QPushButton::clicked, this, [this, &list] { list.Go(eGo->text().trimmed().toStdString()); });
    // Passes the new check state together with the number in column 0 of the current record row,
    // or an empty string when no row is current.
    connect(cMask, &QCheckBox::clicked, this,
            [this, &list](bool checked) { list.MaskClicked(checked, SelectedNumber().toStdString()); });
    // The record number passes to MaskAccepted only after OK; a cancelled dialog changes nothing
    // in the list.
    connect(Mask, &QPushButton::clicked, this, [this, &list] {
        mask->MaskLoad();
        if (mask->exec() == QDialog::Accepted) list.MaskAccepted(SelectedNumber().toStdString());
    });
    connect(Run, &QToolButton::clicked, this, [&list] { list.Run(); });
    connect(Pause, &QToolButton::clicked, this, [&list] { list.Pause(); });

    // Ticks every 500 ms, whether or not the window is visible; TraceUpdateTimer itself returns
    // early when the unit's display is off.
    TraceUpdate = new QTimer(this);
    TraceUpdate->setObjectName("TraceUpdate");
    TraceUpdate->setInterval(500);
    connect(TraceUpdate, &QTimer::timeout, this, [this] { TraceUpdateTimer(); });
    TraceUpdate->start();

    // Runs last because it uses every widget created above.
    SetUp();
}

// Returns the column 0 text of the current record row, or an empty string when currentRow is -1 or
// that cell has no item.
QString TFSWV::SelectedNumber() const {
    int row = RecordStringGrid->currentRow();
    auto* item = row >= 0 ? RecordStringGrid->item(row, 0) : nullptr;
    return item ? item->text() : QString();
}

void TFSWV::closeEvent(QCloseEvent* event) {
    // Closing only hides the window; it belongs to the session.
    hide();
    // Ignoring the event stops Qt from closing the widget, so Show can bring back the same window
    // with its contents.
    event->ignore();
}

// Only forwards to QWidget, so resizing uses the default handling.
void TFSWV::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }

// Relabels all controls, reloads the settings, adapts the tabs and buttons to the core type and
// rebuilds the statistics rows. It runs from the constructor and, through GuiView, on the GUI
// thread.
void TFSWV::SetUp() {
    setWindowTitle(T(500));
    for (int i = 0; i < 5; ++i) TraceOpt->setTabText(i, T(501 + i));
    gbTimestamps->setTitle(T(362));
    cbTSEnable->setText(T(363));
    sPreTT->setText(T(364));
    dbPCSample->setTitle(T(365));
    sPCSPre->setText(T(366));
    cbPeriodic->setText(T(367));
    sPeriod->setText(T(368));
    gbTraceEvents->setTitle(T(370));
    DWTGroup->setTitle(T(510));
    for (int i = 0; i < 4; ++i) DWTSet[std::size_t(i)]->setText(T(511 + i));
    UserSet->setText(T(515));
    cMask->setText("");
    // Nine labels for nine columns: T(528) first, then T(520)..T(527), matching the nine cells
    // that RecordCells returns.
    RecordStringGrid->setHorizontalHeaderLabels(
        {T(528), T(520), T(521), T(522), T(523), T(524), T(525), T(526), T(527)});
    RecordStringGrid->setRowCount(10);
    // "   #" plus T(530)..T(539) makes 11 labels for the 11 columns: number, name, and the nine
    // cells of FillStatsRow.
    QStringList stats = {"   #"};
    for (int n = 530; n <= 539; ++n) stats << T(n);
    ExceptionStringGrid->setHorizontalHeaderLabels(stats);
    FunctionStringGrid->setHorizontalHeaderLabels(stats);
    EventStringGrid->setHorizontalHeaderLabels({T(520), T(526), T(527)});
    // Seven labels, one per row of EventStringGrid, written into column 0.
    const QStringList eventRows = {T(529), "CYCCNT", "CPI", "EXC", "SLEEP", "LSU", "FOLD"};
    for (int r = 0; r < eventRows.size(); ++r) SetCell(EventStringGrid, r, 0, eventRows[r].toStdString());
    ShowSettings();

    // For core type 144 or 145 (m0), comparator buttons 2 and 3 are hidden; the exception tab is
    // shown for m0 and for 147, 148 and 154, and hidden for any other value.
    const std::uint32_t core = unit_.options().coreType;
    const bool m0 = core == 144 || core == 145;
    TraceOpt->setTabVisible(2, m0 || core == 147 || core == 148 || core == 154);
    DWTSet[2]->setVisible(!m0);
    DWTSet[3]->setVisible(!m0);
    // After the rows are rebuilt, the Records tab is made current, so every SetUp ends on that
    // tab.
    SetUpRows();
    TraceOpt->setCurrentWidget(RecordPage);
}

// The exception rows of the core and the 256 function rows; the statistics
// start from their reset values, so every row is drawn on the next tick.
void TFSWV::SetUpRows() {
    // exceptionRows_ maps a grid row to an exception number that the timer uses as an index into
    // ExceptionStats; for example, if rows[3].number is 15, grid row 3 shows ExceptionStats()[15].
    exceptionRows_.clear();
    auto rows = trace::ExceptionRowsOf(unit_.options().coreType);
    ExceptionStringGrid->clearContents();
    ExceptionStringGrid->setRowCount(int(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        exceptionRows_.push_back(rows[r].number);
        SetCell(ExceptionStringGrid, int(r), 0, trace::RightAligned(std::to_string(rows[r].number), 4));
        SetCell(ExceptionStringGrid, int(r), 1, rows[r].name);
    }
    FunctionStringGrid->clearContents();
    FunctionStringGrid->setRowCount(256);
    for (int r = 0; r < 256; ++r) SetCell(FunctionStringGrid, r, 0, trace::RightAligned(std::to_string(r), 4));
    // This is the same lock the timer holds while it reads the statistics, so the reset of the
    // shown flags does not interleave with a tick.
    std::lock_guard lock(unit_.swv().Lock());
    for (auto& s : unit_.swv().ExceptionStats()) s.shown = 0;
    for (auto& s : unit_.swv().FunctionStats()) s.shown = 0;
    unit_.swv().EventCounters().shown = false;
}

// raise() brings an already visible window in front of its siblings as well.
void TFSWV::Show() {
    show();
    raise();
}

// guard_ stays false while the controls are set in code, so their signals do not write back
// through SettingsChanged. For example, traceOptions 0x26 has bits 1, 2 and 5 set, which checks
// timestamps, periodic sampling and CPI.
void TFSWV::ShowSettings() {
    guard_ = false;
    const DriverOptions& o = unit_.options();
    cbTSEnable->setChecked(o.traceOptions & 2);
    cbPeriodic->setChecked(o.traceOptions & 4);
    static constexpr int kEventBits[6] = {5, 6, 7, 8, 9, 4};
    for (int i = 0; i < 6; ++i) cbTE[std::size_t(i)]->setChecked(o.traceOptions & (1u << kEventBits[i]));
    ePreTT->setCurrentIndex(int(o.traceDT & 3));
    ePCSPre->setCurrentIndex(int(o.traceDC & 31));
    ePeriod->setText(QString::fromStdString(trace::TracePeriodText(o.traceOptions, o.traceDC, o.coreClock)));
    guard_ = true;
}

// Does nothing unless guard_ is set. It rebuilds traceOptions from the controls, keeping every bit
// outside 0x3F6; for example, 0x1001 with only timestamps checked becomes 0x1003. ShowSettings
// then redraws the controls and sets the guard again, and last the unit applies the configuration.
void TFSWV::SettingsChanged() {
    if (!guard_) return;
    guard_ = false;
    DriverOptions& o = unit_.options();
    std::uint32_t to = o.traceOptions & ~std::uint32_t(0x3F6);  // bits 1, 2 and 4..9 come from the controls
    if (cbTSEnable->isChecked()) to |= 2;
    if (cbPeriodic->isChecked()) to |= 4;
    static constexpr int kEventBits[6] = {5, 6, 7, 8, 9, 4};
    for (int i = 0; i < 6; ++i)
        if (cbTE[std::size_t(i)]->isChecked()) to |= 1u << kEventBits[i];
    o.traceOptions = to;
    // max(0, ...) turns -1, the index of a combo box with no current item, into 0.
    o.traceDT = std::uint32_t(std::max(0, ePreTT->currentIndex()));
    o.traceDC = std::uint32_t(std::max(0, ePCSPre->currentIndex()));
    ShowSettings();
    unit_.ApplyTraceConfig();
}

// Writes the nine cells from StatsCells into columns 2..10, leaving the number and the name
// untouched. The context includes the CYCCNT event counter, which the timer reads while it holds
// the swv lock.
void TFSWV::FillStatsRow(QTableWidget* grid, int row, const trace::TraceStats& s) {
    const DriverOptions& o = unit_.options();
    trace::StatsContext context{o.traceDT, o.coreClock, o.coreType, unit_.swv().EventCounters().cyccnt};
    auto cells = trace::StatsCells(s, context);
    for (int c = 0; c < 9; ++c) SetCell(grid, row, c + 2, cells[std::size_t(c)]);
}

// Runs only while the unit's display is on and functionSelect is 1. The work is done in the
// numbered steps below.
void TFSWV::TraceUpdateTimer() {
    if (!unit_.DisplayOn() || unit_.options().functionSelect != 1) return;
    trace::TraceList& list = unit_.list();
    const bool running = unit_.TargetRunning();
    // 1. Buttons.
    const bool live = running && !list.Paused();
    Run->setEnabled(running && list.Paused());
    Pause->setEnabled(live);
    for (QWidget* w : std::initializer_list<QWidget*>{eGo, Go, Top, PageUp, PageDown, Bottom, cMask})
        w->setEnabled(!live);
    Mask->setEnabled(!live && cMask->isChecked());
    // 2. Counters.
    trace::SwvTrace& swv = unit_.swv();
    // The overflow label is empty while the count is 0 and shows "O:n" otherwise.
    pOverflow->setText(swv.OverflowCount() ? QString("O:%1").arg(swv.OverflowCount()) : QString());
    pUnknow->setText(QString("U:%1").arg(swv.UnknownCount()));
    pUnknow->setVisible(swv.UnknownCount() != 0);
    pDelay->setVisible(swv.DelayedCount() != 0);
    // 3. Records.
    auto u = list.Tick(running);
    if (!u.listSkipped) {
        const std::uint32_t clock = unit_.options().coreClock;
        if (!u.rows.empty()) RecordStringGrid->setUpdatesEnabled(false);
        if (u.cleared) {
            RecordStringGrid->clearContents();
            // A cleared list leaves 2 empty rows for the loop below to grow.
            RecordStringGrid->setRowCount(2);
        }
        for (const auto& row : u.rows) {
            if (RecordStringGrid->rowCount() < row.row + 1 && row.row > 1) RecordStringGrid->setRowCount(row.row + 1);
            auto cells = trace::RecordCells(row.number, row.record, unit_.language(), clock);
            for (int c = 0; c < 9; ++c) SetCell(RecordStringGrid, row.row - 1, c, cells[std::size_t(c)]);
        }
        RecordStringGrid->setRowCount(std::max(1, u.rowCount - 1));
        RecordStringGrid->setUpdatesEnabled(true);
        // selectRow is 1-based, and 0 means nothing to select.
        if (u.selectRow > 0) RecordStringGrid->selectRow(u.selectRow - 1);
    }
    sRecords->setText(QString::fromStdString(u.counter));
    // 4., 5. Statistics rows that changed since they were shown.
    {
        // The lock covers both statistics loops and the event counters, so each check and update
        // of a shown flag is one step with respect to other holders of the lock.
        std::lock_guard lock(swv.Lock());
        for (std::size_t r = 0; r < exceptionRows_.size(); ++r) {
            // The exception number is masked to 0..255. A row is skipped while its shown flag is 1
            // and is redrawn once something sets the flag back to 0, as SetUpRows does.
            auto& s = swv.ExceptionStats()[std::size_t(exceptionRows_[r]) & 0xFF];
            if (s.shown == 1) continue;
            s.shown = 1;
            FillStatsRow(ExceptionStringGrid, int(r), s);
        }
        // All 256 function rows are checked on every tick, but only those whose flag is not 1 are
        // redrawn.
        for (int r = 0; r < 256; ++r) {
            auto& s = swv.FunctionStats()[std::size_t(r)];
            if (s.shown == 1) continue;
            s.shown = 1;
            FillStatsRow(FunctionStringGrid, r, s);
        }
        // 6. Event counters.
        auto& events = swv.EventCounters();
        // Row 0 gets an empty count and the elapsed time, computed with -1 as the first argument.
        // Rows 1..6 are filled only for core types 147 and 148; for any other core they keep
        // whatever they held before.
        if (!events.shown) {
            events.shown = true;
            const DriverOptions& o = unit_.options();
            SetCell(EventStringGrid, 0, 1, "");
            SetCell(EventStringGrid, 0, 2, trace::TraceTimeUs(-1, events.elapsed, o.coreClock));
            if (o.coreType == 147 || o.coreType == 148) {
                // The order matches the row labels CYCCNT, CPI, EXC, SLEEP, LSU and FOLD set in
                // SetUp.
                const std::uint64_t counters[6] = {events.cyccnt, events.cpi, events.exc,
                                                   events.sleep,  events.lsu, events.fold};
                for (int r = 0; r < 6; ++r) {
                    SetCell(EventStringGrid, r + 1, 1, std::to_string(counters[r]));
                    SetCell(EventStringGrid, r + 1, 2, trace::TraceTimeUs(int(o.traceDT), counters[r], o.coreClock));
                }
            }
        }
    }
}

// ---- the trace service ----

namespace {

// The window decorates the driver's trace unit: the session's calls go to
// the unit, and the window shows what the unit holds.
class TraceWindows : public WindowSet, public Trace {
public:
    // Takes the session's trace service slot and installs this object in it. If the service found
    // there was a TraceUnit, that unit is used; otherwise a new unit is created and owned. The
    // view is handed over last, after the form exists.
    explicit TraceWindows(Session& session) : slot_(session.services().trace, this) {
        unit_ = dynamic_cast<trace::TraceUnit*>(slot_.previous());
        if (!unit_) {
            own_ = std::make_unique<trace::TraceUnit>(session);
            unit_ = own_.get();
        }
        form_ = std::make_unique<TFSWV>(*unit_);
        unit_->SetWindow(this->window());
    }
    // Clears the unit's window pointer before the form and view_ are destroyed, so the unit is
    // left without a pointer to them.
    ~TraceWindows() override { unit_->SetWindow(nullptr); }

    void Start() override { unit_->Start(); }
    void Stop() override { unit_->Stop(); }
    void DeleteFiles() override { unit_->DeleteFiles(); }
    void Refresh() override { unit_->Refresh(); }
    bool WindowInUse() const override { return unit_->WindowInUse(); }
    // Runs through OnGuiThread, so a caller on another thread still gets the form shown on the GUI
    // thread.
    void ShowWindow() override {
        OnGuiThread([this] { form_->Show(); });
    }
    bool Capturing() const override { return unit_->Capturing(); }
    bool Fetch() override { return unit_->Fetch(); }
    void Decode() override { unit_->Decode(); }

    TFSWV& form() { return *form_; }
    trace::TraceUnit& unit() { return *unit_; }

private:
    // The unit calls the window from the session's threads.
    class GuiView : public trace::TraceWindowView {
    public:
        explicit GuiView(TraceWindows& w) : w_(w) {}
        void SetUp() override {
            OnGuiThread([this] { w_.form_->SetUp(); });
        }
        void Show() override {
            OnGuiThread([this] { w_.form_->Show(); });
        }

    private:
        TraceWindows& w_;
    };
    trace::TraceWindowView* window() { return &view_; }

    // slot_ is declared first, so it already holds the previous service when the constructor body
    // reads it.
    ServiceSlot<Trace> slot_;
    std::unique_ptr<trace::TraceUnit> own_;
    trace::TraceUnit* unit_ = nullptr;
    std::unique_ptr<TFSWV> form_;
    // Declared last and bound to *this; window() returns its address, which the constructor body
    // hands to the unit.
    GuiView view_{*this};
};

std::unique_ptr<WindowSet> MakeTraceWindows(Session& session) { return std::make_unique<TraceWindows>(session); }

}  // namespace

QUILL_ARM_WINDOW(TFSWV, MakeTraceWindows);

// Returns null when the set is not a TraceWindows object, for example a window set of another
// kind.
TFSWV* TraceWindowOf(WindowSet* set) {
    auto* windows = dynamic_cast<TraceWindows*>(set);
    return windows ? &windows->form() : nullptr;
}

}  // namespace quillon::arm::ui

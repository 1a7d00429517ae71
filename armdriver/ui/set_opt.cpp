/*
 * Builds the driver's option dialogs in Qt. They are a small endian dialog, a folder picker, an
 * algorithm-file picker, and the two-page TSetOpt, which edits a DriverOptions in place. TSetOpt
 * builds its widgets once and refreshes texts and values on each Open. Outside Run, o_ points at
 * the internal idle_ options, so stray signals never reach the caller's options. Each user change
 * goes straight into the options, and the controls are then refilled from them, with applyGuard_
 * and signal blockers stopping that refill from feeding back. SettingsWindows installs the dialog
 * as the session's settings service and runs it on the GUI thread.
 */
#include "armdriver/ui/set_opt.h"

#include <QDir>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "armdriver/ui/driver_ui.h"
#include "platform/process.h"
#include "update/ui/http_form.h"

namespace quillon::arm::ui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Each helper creates a child of `parent` with an object name; SetTexts looks the labels up by
// these names, so a name must match its entry in SetTexts.
QLineEdit* Edit(const char* name, QWidget* parent, bool readOnly = false) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setReadOnly(readOnly);
    return e;
}
QComboBox* Combo(const char* name, QWidget* parent) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    return c;
}
QCheckBox* Check(const char* name, QWidget* parent) {
    auto* c = new QCheckBox(parent);
    c->setObjectName(name);
    return c;
}
QPushButton* Button(const char* name, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    return b;
}
QLabel* Label(const char* name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    return l;
}

// The combo boxes whose items are fixed texts rather than numbered ones.
const QStringList kVoltages = {"1.2V", "1.5V", "1.8V", "2.5V", "3.3V", "3.6V", "5.0V"};
const QStringList kClocks = {"10K", "20K", "50K", "100K",  "200K",  "500K", "1M",
                             "2M",  "5M",  "10M", "12.5M", "16.7M", "25M"};
const QStringList kPorts = {"JTAG", "SWD", "SPD"};

// The current index survives a refill and is clamped to the new list: index 5 with three new items
// becomes 2, and an empty box (-1) becomes 0. The blocker keeps the refill from emitting
// index-change signals.
void SetItems(QComboBox* box, const QStringList& items) {
    QSignalBlocker block(box);
    int index = box->currentIndex();
    box->clear();
    box->addItems(items);
    box->setCurrentIndex(index < 0 ? 0 : std::min(index, int(items.size()) - 1));
}

}  // namespace

// ---- RadioGroup ----

RadioGroup::RadioGroup(const QString& name, QWidget* parent) : QGroupBox(parent), group_(new QButtonGroup(this)) {
    setObjectName(name);
    new QVBoxLayout(this);
}

// Existing buttons are only relabelled, which keeps their check state and connections; a new
// button gets its position as its id, which ItemIndex and SetItemIndex depend on.
void RadioGroup::SetItems(const QStringList& items) {
    auto buttons = group_->buttons();
    for (int i = 0; i < items.size(); ++i) {
        if (i < buttons.size()) {
            buttons[i]->setText(items[i]);
            continue;
        }
        auto* b = new QRadioButton(items[i], this);
        b->setObjectName(objectName() + "_" + QString::number(i));
        group_->addButton(b, i);
        layout()->addWidget(b);
    }
}

// Gives -1 when no button is checked.
int RadioGroup::ItemIndex() const { return group_->checkedId(); }

void RadioGroup::SetItemIndex(int index) {
    QSignalBlocker block(group_);
    // An index that has no button is ignored and leaves the current check as it is.
    if (auto* b = group_->button(index)) b->setChecked(true);
}

// ---- TAdvancedForm ----

TAdvancedForm::TAdvancedForm(Session& session, DriverOptions& options, QWidget* parent) : QDialog(parent), o_(options) {
    setObjectName("TAdvancedForm");
    // The title uses chip 0's name, or the name of its core type when that name is empty.
    std::string name = o_.chips[0].name.empty() ? NameOfCoreType(o_.chips[0].type) : o_.chips[0].name;
    setWindowTitle(Q(name) + " " + Text(session, 180));
    auto* layout = new QGridLayout(this);
    Label1 = Label("Label1", this);
    Label1->setText(Text(session, 181));
    eEndian = Combo("eEndian", this);
    eEndian->addItems({Text(session, 182), Text(session, 183)});
    eEndian->setCurrentIndex(o_.endian ? 1 : 0);
    OKBtn = Button("OKBtn", this);
    OKBtn->setText(Text(session, 142));
    layout->addWidget(Label1, 0, 0);
    layout->addWidget(eEndian, 0, 1);
    layout->addWidget(OKBtn, 1, 1);
    // The endian choice is written into the options at once, not on OK, so it stays however the
    // dialog closes.
    connect(eEndian, &QComboBox::currentIndexChanged, this, [this](int i) { o_.endian = i != 0 ? 1 : 0; });
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
}

// ---- TDirForm ----

TDirForm::TDirForm(Session& session, const QString& start, QWidget* parent) : QDialog(parent) {
    setObjectName("TDirForm");
    setWindowTitle(Text(session, 260));
    resize(420, 360);
    auto* layout = new QVBoxLayout(this);
    DriveList = Combo("DriveList", this);
    for (const QFileInfo& drive : QDir::drives()) DriveList->addItem(drive.absolutePath());
    SelectDir = Label("SelectDir", this);
    auto* model = new QFileSystemModel(this);
    model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    // The first listed drive is the model's root until another drive is chosen.
    model->setRootPath(DriveList->currentText());
    DirectoryList = new QTreeView(this);
    DirectoryList->setObjectName("DirectoryList");
    DirectoryList->setModel(model);
    for (int c = 1; c < model->columnCount(); ++c) DirectoryList->hideColumn(c);
    DirectoryList->setHeaderHidden(true);
    DirectoryList->setRootIndex(model->index(DriveList->currentText()));
    // A start folder that does not exist falls back to the process's current directory.
    QString folder = QDir(start).exists() ? QDir(start).absolutePath() : QDir::currentPath();
    SelectDir->setText(folder);
    DirectoryList->setCurrentIndex(model->index(folder));
    DirectoryList->scrollTo(model->index(folder));
    connect(DirectoryList->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this, model](const QModelIndex& current) {
                // An invalid index leaves the label showing the last folder.
                if (current.isValid()) SelectDir->setText(model->filePath(current));
            });
    connect(DriveList, &QComboBox::currentTextChanged, this, [this, model](const QString& drive) {
        DirectoryList->setRootIndex(model->index(drive));
        // A change of drive resets the shown folder to that drive's root.
        SelectDir->setText(drive);
    });
    auto* buttons = new QHBoxLayout;
    OKBtn = Button("OKBtn", this);
    Cancel = Button("Cancel", this);
    Help = Button("Help", this);
    OKBtn->setText(Text(session, 142));
    Cancel->setText(Text(session, 143));
    Help->setText(Text(session, 144));
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(Cancel);
    buttons->addWidget(Help);
    layout->addWidget(DriveList);
    layout->addWidget(DirectoryList, 1);
    layout->addWidget(SelectDir);
    layout->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// ---- TfFlashAlgoFile ----

TfFlashAlgoFile::TfFlashAlgoFile(Session& session, const DriverOptions& options, QWidget* parent)
    : QDialog(parent), files_(ListAlgorithmFiles(options, session.language())) {
    setObjectName("TfFlashAlgoFile");
    setWindowTitle(Text(session, 149));
    resize(520, 300);
    auto* layout = new QVBoxLayout(this);
    // Table rows follow the order of files_, so a row number is also an index into files_.
    FileList = new QTableWidget(int(files_.size()), 2, this);
    FileList->setObjectName("FileList");
    FileList->setHorizontalHeaderLabels({Text(session, 135), Text(session, 136)});
    FileList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FileList->setSelectionMode(QAbstractItemView::SingleSelection);
    FileList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FileList->verticalHeader()->hide();
    FileList->horizontalHeader()->setStretchLastSection(true);
    for (int r = 0; r < int(files_.size()); ++r) {
        FileList->setItem(r, 0, new QTableWidgetItem(Q(files_[std::size_t(r)].description)));
        FileList->setItem(r, 1, new QTableWidgetItem(Q(files_[std::size_t(r)].type)));
    }
    FileList->resizeColumnToContents(0);
    // The first file is preselected, so OK without a click still picks one.
    if (!files_.empty()) FileList->selectRow(0);
    auto* buttons = new QHBoxLayout;
    OKBtn = Button("OKBtn", this);
    Cancel = Button("Cancel", this);
    OKBtn->setText(Text(session, 140));
    Cancel->setText(Text(session, 143));
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(Cancel);
    layout->addWidget(FileList, 1);
    layout->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
    // A double-click accepts with the clicked row as the current row.
    connect(FileList, &QTableWidget::cellDoubleClicked, this, &QDialog::accept);
}

std::optional<AlgorithmFile> TfFlashAlgoFile::Chosen() const {
    int row = FileList->currentRow();
    // No file is chosen after a reject or when no valid row is current.
    if (result() != QDialog::Accepted || row < 0 || row >= int(files_.size())) return std::nullopt;
    return files_[std::size_t(row)];
}

// ---- TSetOpt ----

TSetOpt::TSetOpt(Session& session, QWidget* parent) : QDialog(parent), session_(session), o_(&idle_) {
    setObjectName("TSetOpt");
    resize(640, 500);
    auto* root = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");
    DebugPage = new QWidget;
    DebugPage->setObjectName("DebugPage");
    FlashPage = new QWidget;
    FlashPage->setObjectName("FlashPage");
    PageControl->addTab(DebugPage, {});
    PageControl->addTab(FlashPage, {});
    root->addWidget(PageControl, 1);

    // Debug page: the instrument, the chip, the cache and the breakpoints.
    auto* debug = new QGridLayout(DebugPage);
    TorvaneBox = new QGroupBox(DebugPage);
    TorvaneBox->setObjectName("TorvaneBox");
    auto* torvane = new QGridLayout(TorvaneBox);
    eSerial = Edit("eSerial", TorvaneBox, true);
    eFirmware = Edit("eFirmware", TorvaneBox, true);
    eSoftware = Edit("eSoftware", TorvaneBox, true);
    eJTAGVolt = Combo("eJTAGVolt", TorvaneBox);
    eJTAGTCK = Combo("eJTAGTCK", TorvaneBox);
    eConnect = Combo("eConnect", TorvaneBox);
    eReset = Combo("eReset", TorvaneBox);
    ePower = Combo("ePower", TorvaneBox);
    ePort = Combo("ePort", TorvaneBox);
    // Each pair becomes one grid row, label then field, in the order listed.
    const std::pair<const char*, QWidget*> torvaneRows[] = {
        {"lSerial", eSerial},     {"lFirmware", eFirmware}, {"lSoftware", eSoftware},
        {"lJTAGVolt", eJTAGVolt}, {"lJTAGTCK", eJTAGTCK},   {"lPort", ePort},
        {"lConnect", eConnect},   {"lReset", eReset},       {"lPower", ePower}};
    int row = 0;
    for (auto [label, w] : torvaneRows) {
        torvane->addWidget(Label(label, TorvaneBox), row, 0);
        torvane->addWidget(w, row++, 1);
    }
    debug->addWidget(TorvaneBox, 0, 0, 2, 1);

    JTAGDevice = new QGroupBox(DebugPage);
    JTAGDevice->setObjectName("JTAGDevice");
    auto* device = new QGridLayout(JTAGDevice);
    eIDCODE = Edit("eIDCODE", JTAGDevice);
    // The IDCODE field is filled only by FillChipInformation and cannot be edited.
    eIDCODE->setEnabled(false);
    eDeviceName = Edit("eDeviceName", JTAGDevice);
    eDeviceType = Combo("eDeviceType", JTAGDevice);
    eDeviceType->setEditable(true);
    // Typed text is not added to the list; DeviceTypeLeft converts it into a type.
    eDeviceType->setInsertPolicy(QComboBox::NoInsert);
    device->addWidget(Label("lIDCODE", JTAGDevice), 0, 0);
    device->addWidget(eIDCODE, 0, 1);
    device->addWidget(Label("lDeviceName", JTAGDevice), 1, 0);
    device->addWidget(eDeviceName, 1, 1);
    device->addWidget(Label("lDeviceType", JTAGDevice), 2, 0);
    device->addWidget(eDeviceType, 2, 1);
    JTAGSelect = new RadioGroup("JTAGSelect", JTAGDevice);
    device->addWidget(JTAGSelect, 3, 0, 1, 2);
    bReadIDCODE = Button("bReadIDCODE", JTAGDevice);
    bAdvanced = Button("bAdvanced", JTAGDevice);
    device->addWidget(bReadIDCODE, 4, 0);
    device->addWidget(bAdvanced, 4, 1);
    debug->addWidget(JTAGDevice, 0, 1);

    CacheOption = new QGroupBox(DebugPage);
    CacheOption->setObjectName("CacheOption");
    auto* cache = new QVBoxLayout(CacheOption);
    cCacheMemory = Check("cCacheMemory", CacheOption);
    cCacheCode = Check("cCacheCode", CacheOption);
    cVerifyDownload = Check("cVerifyDownload", CacheOption);
    cSoftwareBP = Check("cSoftwareBP", CacheOption);
    for (QWidget* w : {cCacheMemory, cCacheCode, cVerifyDownload, cSoftwareBP}) cache->addWidget(w);
    debug->addWidget(CacheOption, 1, 1);

    // Flash page: the download steps, the algorithms' RAM, their directory and the grid.
    auto* flash = new QGridLayout(FlashPage);
    EraseSelect = new RadioGroup("EraseSelect", FlashPage);
    flash->addWidget(EraseSelect, 0, 0);
    auto* steps = new QWidget(FlashPage);
    auto* stepsLayout = new QVBoxLayout(steps);
    cProgram = Check("cProgram", steps);
    cVerify = Check("cVerify", steps);
    cRun = Check("cRun", steps);
    for (QWidget* w : {cProgram, cVerify, cRun}) stepsLayout->addWidget(w);
    flash->addWidget(steps, 0, 1);
    RAMAlgo = new QGroupBox(FlashPage);
    RAMAlgo->setObjectName("RAMAlgo");
    auto* ram = new QGridLayout(RAMAlgo);
    eAStart = Edit("eAStart", RAMAlgo);
    eASize = Edit("eASize", RAMAlgo);
    ram->addWidget(Label("lAStart", RAMAlgo), 0, 0);
    ram->addWidget(eAStart, 0, 1);
    ram->addWidget(Label("lASize", RAMAlgo), 1, 0);
    ram->addWidget(eASize, 1, 1);
    flash->addWidget(RAMAlgo, 0, 2);
    auto* dir = new QHBoxLayout;
    eAlgoDirectory = Edit("eAlgoDirectory", FlashPage);
    DirBtn = Button("DirBtn", FlashPage);
    dir->addWidget(Label("lAlgoDirectory", FlashPage));
    dir->addWidget(eAlgoDirectory, 1);
    dir->addWidget(DirBtn);
    flash->addLayout(dir, 1, 0, 1, 3);
    AlgoGrid = new QTableWidget(0, 4, FlashPage);
    AlgoGrid->setObjectName("AlgoGrid");
    AlgoGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    AlgoGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    AlgoGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    AlgoGrid->verticalHeader()->hide();
    AlgoGrid->horizontalHeader()->setStretchLastSection(true);
    flash->addWidget(AlgoGrid, 2, 0, 1, 3);
    auto* slot = new QHBoxLayout;
    eStart = Edit("eStart", FlashPage);
    eSize = Edit("eSize", FlashPage);
    eOffset = Edit("eOffset", FlashPage);
    bAdd = Button("bAdd", FlashPage);
    bRemove = Button("bRemove", FlashPage);
    for (auto [label, w] :
         {std::pair<const char*, QWidget*>{"lStart", eStart}, {"lSize", eSize}, {"lOffset", eOffset}}) {
        slot->addWidget(Label(label, FlashPage));
        slot->addWidget(w);
    }
    slot->addStretch();
    slot->addWidget(bAdd);
    slot->addWidget(bRemove);
    flash->addLayout(slot, 3, 0, 1, 3);
    flash->setRowStretch(2, 1);

    auto* buttons = new QHBoxLayout;
    bUpdate = Button("bUpdate", this);
    OKBtn = Button("OKBtn", this);
    Cancel = Button("Cancel", this);
    Help = Button("Help", this);
    buttons->addWidget(bUpdate);
    buttons->addStretch();
    for (QWidget* w : {OKBtn, Cancel, Help}) buttons->addWidget(w);
    root->addLayout(buttons);
    // SetTexts also fills the combo items before any connection exists, so filling them emits
    // nothing.
    SetTexts();

    // What the user does.
    const std::pair<QComboBox*, std::uint32_t DriverOptions::*> combos[] = {
        {eJTAGVolt, &DriverOptions::voltageIndex}, {eJTAGTCK, &DriverOptions::clockIndex},
        {eConnect, &DriverOptions::connect},       {eReset, &DriverOptions::reset},
        {ePower, &DriverOptions::powerIndex},      {ePort, &DriverOptions::port}};
    // Each combo stores its chosen index in the named options field. activated fires only on a
    // choice by the user, not on setCurrentIndex, so FillOptionControls cannot trigger it.
    for (auto [box, member] : combos)
        connect(box, &QComboBox::activated, this, [this, member](int index) { ComboChanged(member, index); });
    // clicked, unlike toggled, fires only on user clicks, so setChecked during a refill never
    // calls Apply.
    for (QCheckBox* c : {cCacheMemory, cCacheCode, cVerifyDownload, cSoftwareBP, cProgram, cVerify, cRun})
        connect(c, &QCheckBox::clicked, this, &TSetOpt::Apply);
    connect(EraseSelect->buttons(), &QButtonGroup::idClicked, this, &TSetOpt::Apply);
    // Switching between automatic and manual selection also identifies the chip again, because the
    // selection changes how the chip is identified.
    connect(JTAGSelect->buttons(), &QButtonGroup::idClicked, this, [this] {
        if (!applyGuard_) return;
        Apply();
        Reidentify();
    });
    connect(bReadIDCODE, &QPushButton::clicked, this, &TSetOpt::Reidentify);
    connect(bAdvanced, &QPushButton::clicked, this, &TSetOpt::Advanced);
    connect(eDeviceName, &QLineEdit::editingFinished, this, &TSetOpt::DeviceNameLeft);
    // Both the typed text and a picked item end in DeviceTypeLeft.
    connect(eDeviceType->lineEdit(), &QLineEdit::editingFinished, this, &TSetOpt::DeviceTypeLeft);
    connect(eDeviceType, &QComboBox::activated, this, &TSetOpt::DeviceTypeLeft);
    connect(eAStart, &QLineEdit::editingFinished, this, [this] { NumberLeft(eAStart, o_->ramStart); });
    connect(eASize, &QLineEdit::editingFinished, this, [this] { NumberLeft(eASize, o_->ramSize); });
    connect(eAlgoDirectory, &QLineEdit::editingFinished, this,
            [this] { o_->algorithmDir = S(eAlgoDirectory->text()); });
    connect(DirBtn, &QPushButton::clicked, this, &TSetOpt::Browse);
    connect(AlgoGrid, &QTableWidget::itemSelectionChanged, this, &TSetOpt::ShowSelectedSlot);
    connect(eStart, &QLineEdit::editingFinished, this, [this] { SlotNumberLeft(eStart, &AlgorithmSlot::start); });
    connect(eSize, &QLineEdit::editingFinished, this, [this] { SlotNumberLeft(eSize, &AlgorithmSlot::size); });
    connect(eOffset, &QLineEdit::editingFinished, this, [this] { SlotNumberLeft(eOffset, &AlgorithmSlot::offset); });
    connect(bAdd, &QPushButton::clicked, this, &TSetOpt::AddAlgorithmClick);
    connect(bRemove, &QPushButton::clicked, this, &TSetOpt::RemoveAlgorithmClick);
    // OK applies the controls once more before accepting, so the options match what the dialog
    // shows.
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        Apply();
        accept();
    });
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(bUpdate, &QPushButton::clicked, this, &TSetOpt::UpdateClick);

    // The driver's own entry in the update list, beside the IDE's driver folder.
    UpdateOptions.OwnName = "QUILL_ARM.DLL";
    UpdateOptions.OwnVersion = 0x166;
    UpdateOptions.ServerFolder = "EMU";
    UpdateOptions.Caption = "QUILL_ARM";
    fHTTP_ = std::make_unique<update::ui::TfHTTP>(http_, session_.language() == Language::Chinese, this);
    updateHost_.StartProgram = [](const std::vector<std::string>& argv) { return platform::StartDetached(argv); };
    updateHost_.Wait = &update::ui::WaitPainting;
    // Closing for an update counts as Cancel: the options stay as they were.
    updateHost_.CloseProgram = [this] { reject(); };
}

TSetOpt::~TSetOpt() = default;

QString TSetOpt::T(int n) const { return Text(session_, n); }

void TSetOpt::SetTexts() {
    setWindowTitle(T(100));
    PageControl->setTabText(0, T(350));
    PageControl->setTabText(1, T(352));
    TorvaneBox->setTitle(T(101));
    // Each pair maps a label's object name to its text number; two pairs of labels share numbers
    // 145 and 146.
    const std::pair<const char*, int> labels[] = {
        {"lSerial", 103},     {"lFirmware", 104},   {"lSoftware", 105}, {"lJTAGVolt", 106}, {"lJTAGTCK", 108},
        {"lConnect", 200},    {"lReset", 210},      {"lPower", 240},    {"lPort", 230},     {"lIDCODE", 111},
        {"lDeviceName", 112}, {"lDeviceType", 113}, {"lAStart", 145},   {"lASize", 146},    {"lAlgoDirectory", 260},
        {"lStart", 145},      {"lSize", 146},       {"lOffset", 157}};
    for (auto [name, n] : labels)
        if (auto* l = findChild<QLabel*>(name)) l->setText(T(n));
    // A combo's index is what the options store (see ComboChanged), so these lists must keep their
    // order.
    SetItems(eJTAGVolt, kVoltages);
    SetItems(eJTAGTCK, kClocks);
    SetItems(ePort, kPorts);
    // Both ends are included: 201 to 203 gives three items.
    auto numbered = [this](int from, int to) {
        QStringList items;
        for (int n = from; n <= to; ++n) items << T(n);
        return items;
    };
    SetItems(eConnect, numbered(201, 203));
    SetItems(eReset, numbered(211, 216));
    SetItems(ePower, numbered(241, 248));
    JTAGDevice->setTitle(T(110));
    JTAGSelect->setTitle(T(114));
    JTAGSelect->SetItems(numbered(115, 116));
    bReadIDCODE->setText(T(117));
    bAdvanced->setText(T(118));
    CacheOption->setTitle(T(120));
    cCacheMemory->setText(T(122));
    cCacheCode->setText(T(123));
    cVerifyDownload->setText(T(178));
    cSoftwareBP->setText(T(190));
    EraseSelect->setTitle(T(124));
    EraseSelect->SetItems(numbered(125, 127));
    cProgram->setText(T(132));
    cVerify->setText(T(133));
    cRun->setText(T(134));
    RAMAlgo->setTitle(T(128));
    DirBtn->setText(T(262));
    AlgoGrid->setHorizontalHeaderLabels({T(135), T(136), T(156), T(158)});
    bAdd->setText(T(147));
    bRemove->setText(T(148));
    OKBtn->setText(T(142));
    Cancel->setText(T(143));
    Help->setText(T(144));
    bUpdate->setText(T(2123));
}

// The guard is off while the controls are loaded, so no handler writes into the options. It is
// turned on only after the grid, the number fields, the option controls and the chip information
// are all filled.
void TSetOpt::Open(DriverOptions& options, std::int64_t lastCoreId) {
    o_ = &options;
    lastCoreId_ = lastCoreId;
    applyGuard_ = false;
    PageControl->setCurrentWidget(DebugPage);
    SetTexts();
    {
        QSignalBlocker block(eDeviceType);
        eDeviceType->clear();
        // The device types are reloaded on each Open, under a blocker so the refill triggers no
        // handler.
        for (const auto& t : CoreTypeNames()) eDeviceType->addItem(t.name);
    }
    RebuildGrid();
    eAlgoDirectory->setText(Q(o_->algorithmDir));
    eAStart->setText(Q(Hex8Text(o_->ramStart)));
    eASize->setText(Q(Hex8Text(o_->ramSize)));
    FillOptionControls();
    FillChipInformation();
    applyGuard_ = true;
}

bool TSetOpt::Run(DriverOptions& options) {
    Open(options, session_.LastCoreId());
    // exec is modal, and every edit has already gone into `options` by the time it returns.
    bool ok = exec() == QDialog::Accepted;
    // Handlers that fire after the dialog closes write into idle_, not into the caller's options.
    o_ = &idle_;
    return ok;
}

void TSetOpt::FillOptionControls() {
    // The guard is saved and restored, so this works both from Open, with the guard off, and from
    // Apply, with it on.
    bool guard = applyGuard_;
    applyGuard_ = false;
    DialogChoices c = ChoicesOf(*o_);
    JTAGSelect->SetItemIndex(c.automatic ? 0 : 1);
    // Device name and type can be edited only when the selection is manual.
    eDeviceName->setEnabled(!c.automatic);
    eDeviceType->setEnabled(!c.automatic);
    const std::pair<QCheckBox*, bool> checks[] = {{cCacheMemory, c.cacheMemory},
                                                  {cCacheCode, c.cacheCode},
                                                  {cVerifyDownload, c.verifyDownload},
                                                  {cSoftwareBP, c.softwareBreakpoints},
                                                  {cProgram, c.program},
                                                  {cVerify, c.verify},
                                                  {cRun, c.resetAndRun}};
    for (auto [box, on] : checks) {
        QSignalBlocker block(box);
        box->setChecked(on);
    }
    EraseSelect->SetItemIndex(int(c.erase));
    // The combo indexes are read after ForceDialogSettings, so the combos show the options as it
    // leaves them.
    ForceDialogSettings(*o_);
    const std::pair<QComboBox*, std::uint32_t> combos[] = {{eJTAGVolt, o_->voltageIndex}, {eJTAGTCK, o_->clockIndex},
                                                           {eConnect, o_->connect},       {eReset, o_->reset},
                                                           {ePower, o_->powerIndex},      {ePort, o_->port}};
    for (auto [box, index] : combos) {
        QSignalBlocker block(box);
        box->setCurrentIndex(int(index));
    }
    applyGuard_ = guard;
}

void TSetOpt::FillChipInformation() {
    ChipInformation info = IdentifyChip(*o_, lastCoreId_, session_.Cpuid(), session_.language());
    eSerial->setText(Q(info.serial));
    eFirmware->setText(Q(info.firmware));
    eSoftware->setText(Q(info.software));
    eIDCODE->setText(Q(info.idcode));
    eDeviceName->setText(Q(info.deviceName));
    QSignalBlocker block(eDeviceType);
    // The index is cleared before the text is set, so the shown type is the identified text even
    // when it is not one of the items.
    eDeviceType->setCurrentIndex(-1);
    eDeviceType->setEditText(Q(info.deviceType));
}

void TSetOpt::Apply() {
    if (!applyGuard_) return;
    DialogChoices c;
    // An unchecked group (-1) also counts as automatic.
    c.automatic = JTAGSelect->ItemIndex() != 1;  // any index but "manual" is automatic
    c.cacheMemory = cCacheMemory->isChecked();
    c.cacheCode = cCacheCode->isChecked();
    c.verifyDownload = cVerifyDownload->isChecked();
    c.softwareBreakpoints = cSoftwareBP->isChecked();
    int erase = EraseSelect->ItemIndex();
    // Index 0 is full chip, 1 is sector, and any other index, including -1, is none.
    c.erase = erase == 0 ? DialogChoices::FullChip : erase == 1 ? DialogChoices::Sector : DialogChoices::None;
    c.program = cProgram->isChecked();
    c.verify = cVerify->isChecked();
    c.resetAndRun = cRun->isChecked();
    ApplyChoices(*o_, c);
    // The controls are refilled from the options afterwards, so they show whatever ApplyChoices
    // kept or changed.
    FillOptionControls();
    FillChipInformation();
}

void TSetOpt::Reidentify() {
    // The fields are cleared and repainted first so they show empty while Connect runs on the GUI
    // thread.
    eIDCODE->clear();
    eDeviceName->clear();
    eDeviceType->setEditText({});
    repaint();
    // The new core id replaces the one given at Open and is used by later FillChipInformation
    // calls.
    lastCoreId_ = session_.Connect();
    FillChipInformation();
}

void TSetOpt::ComboChanged(std::uint32_t DriverOptions::*member, int index) {
    // Index -1 is ignored. The order matters: the field is written, then Apply refills the
    // controls, then the chip is identified again with the new setting.
    if (!applyGuard_ || index < 0) return;
    o_->*member = std::uint32_t(index);
    Apply();
    Reidentify();
}

void TSetOpt::DeviceNameLeft() {
    if (!applyGuard_ || !eDeviceName->isEnabled()) return;
    // At most 40 bytes of the UTF-8 text are kept: a 50-byte name is stored as its first 40 bytes.
    o_->chips[0].name = S(eDeviceName->text()).substr(0, 40);
}

void TSetOpt::DeviceTypeLeft() {
    // Ignored while the field is disabled in automatic mode.
    if (!applyGuard_ || !eDeviceType->isEnabled()) return;
    o_->chips[0].type = DeviceTypeOfText(S(eDeviceType->currentText()));
}

void TSetOpt::NumberLeft(QLineEdit* edit, std::uint32_t& value) {
    // Text that does not parse leaves the value unchanged, and the field is rewritten as 8-digit
    // hex of whatever the value now is.
    if (auto v = ParseNumberText(S(edit->text()))) value = *v;
    edit->setText(Q(Hex8Text(value)));
}

std::optional<std::size_t> TSetOpt::SelectedSlot() const {
    int row = AlgoGrid->currentRow();
    // Both a current row and a selection are required, since the current row can remain after
    // clearSelection. The row maps to an options slot through rows_, not by position.
    if (row < 0 || row >= int(rows_.size()) || AlgoGrid->selectedItems().isEmpty()) return std::nullopt;
    return rows_[std::size_t(row)].slot;
}

void TSetOpt::RebuildGrid() {
    // The kept row is clamped to the new count: with row 2 of 3 selected and a row removed, row 1
    // is selected.
    int keep = AlgoGrid->currentRow();
    rows_ = AlgorithmRows(*o_, session_.language());
    // Signals are blocked while the rows are rebuilt, so ShowSelectedSlot is called once
    // explicitly at the end instead.
    QSignalBlocker block(AlgoGrid);
    AlgoGrid->setRowCount(int(rows_.size()));
    for (int r = 0; r < int(rows_.size()); ++r) {
        const auto& row = rows_[std::size_t(r)];
        int c = 0;
        for (const std::string* text : {&row.description, &row.type, &row.range, &row.offset})
            AlgoGrid->setItem(r, c++, new QTableWidgetItem(Q(*text)));
    }
    AlgoGrid->resizeColumnsToContents();
    if (!rows_.empty()) AlgoGrid->selectRow(std::clamp(keep, 0, int(rows_.size()) - 1));
    else AlgoGrid->clearSelection();
    ShowSelectedSlot();
}

void TSetOpt::ShowSelectedSlot() {
    auto slot = SelectedSlot();
    // The slot fields and Remove are enabled only while a slot is selected.
    for (QWidget* w : {static_cast<QWidget*>(eStart), static_cast<QWidget*>(eSize), static_cast<QWidget*>(eOffset),
                       static_cast<QWidget*>(bRemove)})
        w->setEnabled(slot.has_value());
    if (!slot) {
        for (QLineEdit* e : {eStart, eSize, eOffset}) e->clear();
        return;
    }
    // The fields show the options' values in 8-digit hex.
    const AlgorithmSlot& a = o_->algorithms[*slot];
    eStart->setText(Q(Hex8Text(a.start)));
    eSize->setText(Q(Hex8Text(a.size)));
    eOffset->setText(Q(Hex8Text(a.offset)));
}

void TSetOpt::SlotNumberLeft(QLineEdit* edit, std::uint32_t AlgorithmSlot::*member) {
    auto slot = SelectedSlot();
    if (!slot) return;
    // Text that does not parse leaves the slot unchanged. The rebuild refreshes the row's range
    // and offset, and refills these fields from the options.
    std::uint32_t& value = o_->algorithms[*slot].*member;
    if (auto v = ParseNumberText(S(edit->text()))) value = *v;
    RebuildGrid();
}

void TSetOpt::Browse() {
    TDirForm form(session_, eAlgoDirectory->text(), this);
    if (form.exec() != QDialog::Accepted) return;
    // On accept, both the field and the options take the picked folder; cancelling changes
    // neither.
    eAlgoDirectory->setText(form.Folder());
    o_->algorithmDir = S(form.Folder());
}

void TSetOpt::Advanced() {
    // The advanced dialog writes the endian choice into o_ itself.
    TAdvancedForm form(session_, *o_, this);
    form.exec();
}

void TSetOpt::AddAlgorithmClick() {
    TfFlashAlgoFile dialog(session_, *o_, this);
    if (dialog.exec() != QDialog::Accepted) return;
    auto file = dialog.Chosen();
    if (!file) return;
    // When AddAlgorithm gives no slot, the rebuilt grid keeps its previous selection; otherwise
    // the row showing the new slot is selected.
    auto slot = AddAlgorithm(*o_, *file);
    RebuildGrid();
    if (slot) {
        for (int r = 0; r < int(rows_.size()); ++r)
            if (rows_[std::size_t(r)].slot == *slot) AlgoGrid->selectRow(r);
    }
}

void TSetOpt::RemoveAlgorithmClick() {
    auto slot = SelectedSlot();
    if (!slot) return;
    // After removal the rebuild keeps the selection on the same row number, clamped to the new
    // count.
    RemoveAlgorithm(*o_, *slot);
    RebuildGrid();
}

void TSetOpt::UpdateClick() {
    // The button stays disabled until CheckForUpdate returns. Each check copies UpdateOptions and
    // fills in the session's folder and texts.
    bUpdate->setEnabled(false);
    update::UpdateCheckOptions options = UpdateOptions;
    options.Folder = session_.ArmBinFolder();
    options.ConnectHead = session_.Text(2120);
    options.ConnectTail.clear();
    options.NoUpdate = session_.Text(2121);
    options.NeedUpdate = session_.Text(2122);
    options.StartFailed = session_.Text(2124);
    update::CheckForUpdate(http_, options, session_.MessageSink(), updateHost_);
    bUpdate->setEnabled(true);
}

// ---- the settings service ----

namespace {

class SettingsWindows : public WindowSet, public SettingsDialog {
public:
    explicit SettingsWindows(Session& session)
        : dialog_(std::make_unique<TSetOpt>(session)), slot_(session.services().settings, this) {}
    bool Run(DriverOptions& options) override {
        bool ok = false;
        // The caller's thread waits until the modal dialog has closed on the GUI thread.
        OnGuiThread([&] { ok = dialog_->Run(options); });
        return ok;
    }
    TSetOpt& dialog() { return *dialog_; }

private:
    std::unique_ptr<TSetOpt> dialog_;
    // Declared after dialog_, so it is destroyed first and restores the previous settings service
    // before the dialog goes.
    ServiceSlot<SettingsDialog> slot_;
};

std::unique_ptr<WindowSet> MakeSettingsWindows(Session& session) { return std::make_unique<SettingsWindows>(session); }

}  // namespace

QUILL_ARM_WINDOW(TSetOpt, MakeSettingsWindows);

TSetOpt* SettingsDialogOf(WindowSet* set) {
    // Returns null for any set that is not the settings windows, including a null set.
    auto* windows = dynamic_cast<SettingsWindows*>(set);
    return windows ? &windows->dialog() : nullptr;
}

}  // namespace quillon::arm::ui

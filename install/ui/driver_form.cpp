#include "install/ui/driver_form.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "install/paths.h"

namespace fs = std::filesystem;

namespace quillon::install::ui {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

TDirForm::TDirForm(InstallerContext& context, QWidget* parent) : QDialog(parent), context_(context) {
    setObjectName("TDirForm");
    setWindowTitle(Q("Keil " + context_.Text(137)));
    auto* layout = new QVBoxLayout(this);
    DriveBox = new QComboBox(this);
    FolderList = new QListWidget(this);
    FolderLabel = new QLabel(this);
    layout->addWidget(DriveBox);
    layout->addWidget(FolderLabel);
    layout->addWidget(FolderList, 1);
    auto* buttons = new QHBoxLayout;
    OkButton = new QPushButton(Q(context_.Text(138)), this);
    CancelButton = new QPushButton(Q(context_.Text(139)), this);
    HelpButton = new QPushButton(Q(context_.Text(140)), this);
    OkButton->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    buttons->addWidget(HelpButton);
    layout->addLayout(buttons);
    resize(360, 380);

    connect(DriveBox, &QComboBox::activated, this, [this](int i) { SelectDrive(i); });
    connect(FolderList, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        if (item->text() == "..") Enter(current_.parent_path());
        else Enter(current_ / item->text().toStdString());
    });
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Help says where the chosen drive folder really is on this computer.
    connect(HelpButton, &QPushButton::clicked, this, [this] {
        if (context_.boxes)
            context_.boxes->Information(Chosen() + "\n= " + current_.string(), "Keil " + context_.Text(137));
    });
    FillDrives();
}

void TDirForm::FillDrives() {
    drives_.clear();
    DriveBox->clear();
    for (char letter = 'c'; letter <= 'z'; ++letter)
        if (auto root = context_.prefix.Drive(letter))
            drives_.push_back({std::string(1, static_cast<char>(letter - 'a' + 'A')) + ":", *root});
    // Without a Wine prefix the folders of this computer are offered as they are.
    if (drives_.empty()) drives_.push_back({"/", "/"});
    for (const Drive& d : drives_) DriveBox->addItem(Q(d.name));
    SelectDrive(0);
}

void TDirForm::SelectDrive(int index) {
    if (index < 0 || index >= static_cast<int>(drives_.size())) return;
    drive_ = index;
    DriveBox->setCurrentIndex(index);
    Enter(drives_[static_cast<std::size_t>(index)].root);
}

void TDirForm::Enter(const fs::path& folder) {
    const fs::path& root = drives_[static_cast<std::size_t>(drive_)].root;
    fs::path target = folder.lexically_normal();
    if (!IsWithin(root, target)) target = root;  // never above the drive
    current_ = target;
    FolderList->clear();
    if (current_ != root) FolderList->addItem("..");
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(current_, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec)) names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return UpperAscii(a) < UpperAscii(b); });
    for (const std::string& n : names) FolderList->addItem(Q(n));
    FolderLabel->setText(Q(Chosen()));
}

std::string TDirForm::Chosen() const {
    if (drive_ < 0) return {};
    const Drive& d = drives_[static_cast<std::size_t>(drive_)];
    if (d.name == "/") return current_.string();
    std::string out = d.name;
    for (const auto& part : current_.lexically_relative(d.root))
        if (part != ".") out += "\\" + part.string();
    if (out.size() == 2) out += "\\";
    return out;
}

void TDirForm::Prepare(const std::string& start) {
    FillDrives();
    KeilFolder k = ResolveKeilFolder(start, context_.prefix);
    std::error_code ec;
    if (k.native.empty() || !fs::is_directory(k.native, ec)) return;
    fs::path real = fs::canonical(k.native, ec);
    for (std::size_t i = 0; i < drives_.size(); ++i) {
        const fs::path& root = drives_[i].root;
        if (drives_[i].name != "/" && k.windows.size() >= 2 && !EqualsNoCase(k.windows.substr(0, 2), drives_[i].name))
            continue;
        if (!IsWithin(root, real)) continue;
        drive_ = static_cast<int>(i);
        DriveBox->setCurrentIndex(drive_);
        Enter(real);
        return;
    }
}

TDriverForm::TDriverForm(std::vector<InstallerEntry> drivers, InstallerContext& context, QWidget* parent)
    : QWidget(parent, Qt::Window), drivers_(std::move(drivers)), context_(context) {
    setObjectName("TDriverForm");
    auto* layout = new QVBoxLayout(this);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    layout->addWidget(Memo1, 1);
    KeilGroup = new QGroupBox(this);
    auto* row = new QHBoxLayout(KeilGroup);
    PathKeil = new QLineEdit(KeilGroup);
    PathKeil->setObjectName("PathKeil");
    DirBtnKeil = new QPushButton(KeilGroup);
    DirBtnKeil->setObjectName("DirBtnKeil");
    row->addWidget(PathKeil, 1);
    row->addWidget(DirBtnKeil);
    layout->addWidget(KeilGroup);
    Install = new QPushButton(this);
    Install->setObjectName("Install");
    Install->setDefault(true);
    layout->addWidget(Install, 0, Qt::AlignRight);
    resize(480, 320);
    DirForm = new TDirForm(context_, this);
    connect(Install, &QPushButton::clicked, this, [this] { InstallClick(); });
    connect(DirBtnKeil, &QPushButton::clicked, this, [this] { BrowseClick(); });
    Prepare();
}

void TDriverForm::Prepare() {
    setWindowTitle(Q(context_.Text(149)));
    KeilGroup->setTitle(Q("Keil " + context_.Text(137)));
    DirBtnKeil->setText(Q(context_.Text(145)));
    Install->setText(Q(context_.Text(164)));
    PathKeil->setText(Q(FindKeilFolder(context_.prefix).value_or(context_.Text(165))));
}

void TDriverForm::BrowseClick() {
    DirForm->Prepare(PathKeil->text().toStdString());
    if (DirForm->exec() == QDialog::Accepted) PathKeil->setText(Q(DirForm->Chosen()));
}

void TDriverForm::InstallClick() {
    Memo1->clear();
    KeilInstallResult r = InstallKeilDrivers(drivers_, context_.installerFolder, PathKeil->text().toStdString(),
                                             context_.prefix, context_.language);
    for (std::string line : r.log) {
        std::erase(line, '\r');
        while (!line.empty() && line.back() == '\n') line.pop_back();
        Memo1->appendPlainText(Q(line));
    }
}

}  // namespace quillon::install::ui

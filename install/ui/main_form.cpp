#include "install/ui/main_form.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "install/ui/driver_form.h"
#include "install/ui/win_info_form.h"
#include "platform/process.h"

namespace quillon::install::ui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

constexpr int kWidth = 407, kHeight = 489;
constexpr int kButtonWidth = 310, kButtonHeight = 30, kButtonTop = 36, kButtonStep = 36;

// The window's background: a small tile of fine diagonal lines on a pale blue,
// repeated over the whole window.
QPixmap MakeTile() {
    QPixmap tile(24, 24);
    tile.fill(QColor(0xE4, 0xEC, 0xF4));
    QPainter p(&tile);
    p.setPen(QPen(QColor(0xD2, 0xDE, 0xEA), 1));
    p.drawLine(0, 24, 24, 0);
    p.drawLine(-12, 12, 12, -12);
    p.drawLine(12, 36, 36, 12);
    return tile;
}

}  // namespace

TForm1::TForm1(Menu menu, InstallerContext& context, QWidget* parent)
    : QWidget(parent), menu_(std::move(menu)), context_(context), tile_(MakeTile()) {
    setObjectName("TForm1");
    setWindowTitle(Q(context_.language == Language::Chinese ? "QUILLON 安装" : "QUILLON Setup"));
    setFixedSize(kWidth, kHeight);
    for (int k = 0; k < kMenuButtons; ++k) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString("CMD%1").arg(k + 1));
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(
            "QPushButton { background: rgba(255,255,255,150); border: 1px solid #8EA6BE; font-size: 14px; }"
            "QPushButton:hover { background: rgba(255,255,255,230); }");
        b->setGeometry((kWidth - kButtonWidth) / 2, kButtonTop + k * kButtonStep, kButtonWidth, kButtonHeight);
        bool present = k < static_cast<int>(menu_.entries.size());
        if (present) b->setText(Q(menu_.entries[static_cast<std::size_t>(k)].Caption(context_.language)));
        b->setVisible(present);
        connect(b, &QPushButton::clicked, this, [this, k] { RunEntry(k); });
        CMD[static_cast<std::size_t>(k)] = b;
    }
    int y = kButtonTop + kMenuButtons * kButtonStep + 24;
    auto label = [&](const std::string& text, const char* name) {
        auto* l = new QLabel(Q(text), this);
        l->setObjectName(name);
        l->setAlignment(Qt::AlignCenter);
        l->setGeometry(10, y, kWidth - 20, 22);
        y += 26;
        return l;
    };
    MakerName = label(context_.maker.company, "MakerName");
    MakerContact = label(context_.maker.contact, "MakerContact");
    WebLink = label(context_.maker.web, "WebLink");
    WebLink->setText(QString("<a href=\"#\">%1</a>").arg(Q(context_.maker.web).toHtmlEscaped()));
    WebLink->setCursor(Qt::PointingHandCursor);
    connect(WebLink, &QLabel::linkActivated, this, [this] { OpenAddress(context_.maker.web, context_.launch); });

    DriverForm = new TDriverForm(menu_.keilDrivers, context_, this);
    if (auto* screen = QGuiApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());
}

void TForm1::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawTiledPixmap(rect(), tile_);
}

void TForm1::RunEntry(int k) {
    if (k < 0 || k >= static_cast<int>(menu_.entries.size())) return;
    const InstallerEntry& e = menu_.entries[static_cast<std::size_t>(k)];
    switch (e.kind) {
        case kUsbDriver: UsbDriverJob(); break;
        case kKeilDriver:
            DriverForm->Prepare();
            DriverForm->show();
            DriverForm->raise();
            break;
        case kStartFile:
            if (!StartEntryFile(context_.installerFolder, e.file, context_.launch) && context_.boxes)
                context_.boxes->Information(context_.Text(200) + (context_.installerFolder / e.file).string());
            break;
        default: break;
    }
}

// The instrument needs no driver here: the job installs the udev rule that
// opens its serial port to the user, asking for administrator rights.
void TForm1::UsbDriverJob() {
    auto elevation =
        ChooseElevation(context_.session, [](const std::string& p) { return platform::FindOnPath(p).has_value(); });
    if (!elevation) {
        if (context_.boxes) context_.boxes->Information(context_.Text(DeviceText::NoElevation));
        return;
    }
    TWinInfoF info(context_, this);
    info.Prepare();
    if (info.exec() != QDialog::Accepted) return;
    if (!info.Valid->isChecked())
        for (const std::string& box : RepairSystemFiles(context_.systemFiles))
            if (context_.boxes) context_.boxes->Information(box);
    DeviceAccessResult r = InstallUdevRule(context_.udev, *elevation, context_.run);
    if (!context_.boxes) return;
    if (r.ok) context_.boxes->Information(context_.Text(DeviceText::Installed) + r.detail);
    else context_.boxes->Error(context_.Text(DeviceText::InstallFailed) + r.detail);
}

TForm1* StartInstaller(InstallerContext& context) {
    Menu menu = LoadMenu(context.installerFolder, !UdevRuleInstalled(context.udev));
    if (menu.errorLine && context.boxes) context.boxes->Error(menu.ErrorText());
    return new TForm1(std::move(menu), context);
}

}  // namespace quillon::install::ui

#include "install/ui/win_info_form.h"

#include <QVBoxLayout>

namespace quillon::install::ui {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

TWinInfoF::TWinInfoF(InstallerContext& context, QWidget* parent) : QDialog(parent), context_(context) {
    setObjectName("TWinInfoF");
    setWindowTitle(context_.language == Language::Chinese ? QStringLiteral("系统信息") : QStringLiteral("System"));
    auto* layout = new QVBoxLayout(this);
    VersionLine = new QLabel(this);
    Valid = new QCheckBox(Q(context_.Text(180)), this);
    Valid->setObjectName("Valid");
    ValidMsg = new QLabel(this);
    ValidMsg->setObjectName("ValidMsg");
    ValidMsg->setWordWrap(true);
    FileLine1 = new QLabel(this);
    FileLine2 = new QLabel(this);
    OkButton = new QPushButton(Q(context_.Text(138)), this);
    OkButton->setDefault(true);
    for (QWidget* w : std::initializer_list<QWidget*>{VersionLine, Valid, ValidMsg, FileLine1, FileLine2})
        layout->addWidget(w);
    layout->addWidget(OkButton, 0, Qt::AlignRight);
    connect(Valid, &QCheckBox::toggled, this,
            [this](bool on) { ValidMsg->setText(on ? QString() : Q(context_.Text(181))); });
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    setMinimumWidth(420);
    Prepare();
}

void TWinInfoF::Prepare() {
    VersionLine->setText(Q(SystemVersionLine(context_.osRelease)));
    Valid->setChecked(false);
    ValidMsg->setText(Q(context_.Text(181)));
    // The system files the repair looks at, when the system has them.
    std::error_code ec;
    auto shown = [&](const std::filesystem::path& p) {
        return !p.empty() && std::filesystem::exists(p, ec) ? Q(p.string()) : QString();
    };
    FileLine1->setText(shown(context_.systemFiles.mdmcpq));
    FileLine2->setText(shown(context_.systemFiles.usbser));
}

}  // namespace quillon::install::ui

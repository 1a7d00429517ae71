#include "workbench/panel/ui/ex_sel.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>

#include "workbench/panel/experiments.h"

namespace quillon::panel::ui {

TFEx_Sel::TFEx_Sel(QWidget* parent) : QDialog(parent) {
    setObjectName("TFEx_Sel");
    setWindowTitle("实验选择");
    cbExamSel = new QComboBox(this);
    cbExamSel->setObjectName("cbExamSel");
    cbExamSel->setGeometry(10, 8, 393, 22);
    rgSelect = new RadioGroup("编程语言选择", {"VHDL", "Verilog"}, this);
    rgSelect->setObjectName("rgSelect");
    rgSelect->setGeometry(10, 36, 200, 66);
    rgSelect->Item(1)->setGeometry(100, 18, 90, 18);
    rgSelect->Item(0)->setGeometry(10, 18, 80, 18);
    bOK = new QPushButton("OK", this);
    bCancel = new QPushButton("Cancel", this);
    bOK->setGeometry(240, 60, 75, 25);
    bCancel->setGeometry(326, 60, 75, 25);
    bOK->setDefault(true);
    connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cbExamSel, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!filling_ && index >= 0) ExperimentNumber = index + 1;
    });
    connect(rgSelect, &RadioGroup::Clicked, this, [this](int index) {
        UseVerilog = index == 1;
        FormShow();
    });
    setFixedSize(414, 112);
}

void TFEx_Sel::FormShow() {
    filling_ = true;
    rgSelect->SetItemIndex(UseVerilog ? 1 : 0);
    cbExamSel->clear();
    for (const Experiment& e : ExperimentTable()) cbExamSel->addItem(QString::fromStdString(e.Title));
    if (ExperimentNumber <= 0 || ExperimentNumber > kExperimentCount) ExperimentNumber = 1;
    cbExamSel->setCurrentIndex(ExperimentNumber - 1);
    filling_ = false;
}

int TFEx_Sel::exec() {
    FormShow();
    if (QScreen* s = QGuiApplication::primaryScreen()) move(s->geometry().center() - rect().center());
    return QDialog::exec();
}

TFEx_JPG::TFEx_JPG(const workbench::WorkbenchSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings) {
    setObjectName("TFEx_JPG");
    sbGraph = new QScrollArea(this);
    sbGraph->setObjectName("sbGraph");
    Image = new QLabel;
    sbGraph->setWidget(Image);
    sbGraph->setFrameShape(QFrame::NoFrame);
}

bool TFEx_JPG::FormShow() {
    if (FileName.empty()) FileName = "NoImg.JPG";
    setWindowTitle(QString::fromStdString(Caption));
    // A picture that is missing or cannot be read (damaged, not a picture)
    // gives way to NoImg.JPG alike; the files that failed are kept for the error.
    std::vector<std::filesystem::path> tries{settings_.folders.PictureFolder / FileName};
    if (FileName != "NoImg.JPG") tries.push_back(settings_.folders.PictureFolder / "NoImg.JPG");
    failed_.clear();
    QImage picture;
    for (const auto& path : tries) {
        picture = QImageReader(QString::fromStdString(path.string())).read();
        if (!picture.isNull()) break;
        failed_.push_back(path);
    }
    if (picture.isNull()) return false;
    Image->setPixmap(QPixmap::fromImage(picture));
    Image->resize(picture.size());
    int w = picture.width() > 631 ? 640 : picture.width() + 30;
    int h = picture.height() > 452 ? 480 : picture.height() + 40;
    setFixedSize(w, h);
    sbGraph->setGeometry(0, 0, w, h);
    return true;
}

std::string TFEx_JPG::LoadError() const {
    std::string text = "无法读取图片";
    for (std::size_t i = 0; i < failed_.size(); ++i) text += (i ? ", " : " ") + failed_[i].string();
    return text;
}

int TFEx_JPG::exec() {
    if (!FormShow()) return QDialog::Rejected;  // no picture to show, not even the stand-in
    return QDialog::exec();
}

}  // namespace quillon::panel::ui

#include "workbench/shell/ui/initform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

namespace quillon::workbench::ui {

TInitForm::TInitForm(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("TInitForm");
    setWindowTitle("Init Torvane II");
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setTextVisible(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ProgressBar);
    setFixedSize(360, 60);
}

void TInitForm::Show(const std::string& caption, int maximum) {
    setWindowTitle(QString::fromStdString(caption));
    ProgressBar->setRange(0, maximum);
    ProgressBar->setValue(0);
    steps_ = 0;
    if (QScreen* s = screen()) move(s->geometry().center() - rect().center());
    show();
    raise();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TInitForm::Step() {
    ++steps_;
    ProgressBar->setValue(ProgressBar->value() + 1);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TInitForm::Hide() {
    hide();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void WaitPainting(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(20, ms - t.elapsed() > 0 ? ms - t.elapsed() : 0)));
    }
}

}  // namespace quillon::workbench::ui

#include "update/ui/tvu_form.h"

#include <QCloseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/process.h"
#include "update/ui/http_form.h"

namespace quillon::update::ui {

TfTVU::TfTVU(TvuCommand command, TvuEnvironment env, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName("TfTVU");
    setFixedSize(495, 306);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName("Memo");
    Memo->setReadOnly(true);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    StatusBar->setSizeGripEnabled(false);
    layout->addWidget(Memo, 1);
    layout->addWidget(StatusBar);
    if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());

    if (!env.Wait) env.Wait = &WaitPainting;
    if (!env.Start) env.Start = [](const std::vector<std::string>& argv) { return platform::StartDetached(argv); };
    env.Log = [this](const std::string& line) { Memo->appendPlainText(QString::fromStdString(line)); };
    env.Status = [this](const std::string& text) { StatusBar->showMessage(QString::fromStdString(text)); };
    env.ShowProgress = [this](bool on) {
        if (on) Timer1->start();
        else Timer1->stop();
    };
    http_.Runner = &RunPainting;
    session_ = std::make_unique<TvuSession>(http_, std::move(command), std::move(env));
    setWindowTitle(QString::fromStdString(session_->Text(1)));

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TfTVU::Timer1Timer);
    Timer2 = new QTimer(this);
    Timer2->setObjectName("Timer2");
    Timer2->setInterval(100);
    connect(Timer2, &QTimer::timeout, this, &TfTVU::Timer2Timer);
    Timer2->start();
}

void TfTVU::Timer1Timer() {
    std::string progress = http_.TransferProgress();
    if (progress == lastProgress_) return;
    lastProgress_ = progress;
    StatusBar->showMessage(QString::fromStdString(progress + " " + session_->Text(2)));
}

void TfTVU::Timer2Timer() {
    Timer2->stop();
    busy_ = true;
    bool more = session_->Step();
    if (more) {
        busy_ = false;
        Timer2->start(100);
        return;
    }
    session_->Finish();
    busy_ = false;
    finished_ = true;
    emit done();
    close();
}

void TfTVU::closeEvent(QCloseEvent* event) {
    // A file half installed is worse than a wait: the window closes between files.
    if (busy_) {
        event->ignore();
        return;
    }
    Timer2->stop();
    event->accept();
}

}  // namespace quillon::update::ui

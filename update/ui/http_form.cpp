#include "update/ui/http_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QVBoxLayout>
#include <thread>

namespace quillon::update::ui {

void RunPainting(const std::function<void()>& work) {
    QEventLoop loop;
    std::thread worker([&] {
        work();
        // Queued: runs on this thread once the loop is running, however soon the work ends.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
}

void WaitPainting(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

TfHTTP::TfHTTP(uHTTP& http, bool chinese, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), http_(http) {
    setObjectName("TfHTTP");
    setWindowTitle(chinese ? "检查更新" : "Update");
    setWindowModality(Qt::ApplicationModal);
    bytes_ = chinese ? "字节" : "bytes";
    auto* layout = new QVBoxLayout(this);
    Progress = new QLabel(this);
    Progress->setObjectName("Progress");
    Progress->setMinimumWidth(240);
    Progress->setAlignment(Qt::AlignCenter);
    layout->addWidget(Progress);
    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TfHTTP::ShowProgress);
    http_.Runner = [this](const std::function<void()>& work) {
        busy_ = true;
        last_.clear();
        Progress->setText("0 / 0 " + bytes_);
        show();
        raise();
        Timer1->start();
        RunPainting(work);
        Timer1->stop();
        ShowProgress();
        hide();
        busy_ = false;
    };
}

TfHTTP::~TfHTTP() { http_.Runner = nullptr; }

void TfHTTP::ShowProgress() {
    QString text = QString::fromStdString(http_.TransferProgress());
    if (text == last_) return;
    last_ = text;
    ++updates_;
    Progress->setText(text + " " + bytes_);
}

void TfHTTP::closeEvent(QCloseEvent* event) {
    // The request ends by itself or by its time-out; closing cannot stop it.
    if (busy_) event->ignore();
    else event->accept();
}

}  // namespace quillon::update::ui

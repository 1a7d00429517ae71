#pragma once
// TfHTTP: the downloader's window. A request runs on a worker thread while
// this thread goes on painting; the window shows the transfer counters and,
// being modal, keeps the user from starting anything else meanwhile.
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "update/http.h"

namespace quillon::update::ui {

// Runs `work` on a worker thread; this thread keeps handling its events
// (painting, timers) until the work is done.
void RunPainting(const std::function<void()>& work);
// Waits `ms` while painting; user input waits until afterwards.
void WaitPainting(int ms);

class TfHTTP : public QWidget {
    Q_OBJECT
public:
    TfHTTP(uHTTP& http, bool chinese, QWidget* parent = nullptr);
    ~TfHTTP() override;

    QLabel* Progress;
    QTimer* Timer1;
    // The text last shown ("n / total bytes"), and how many times it changed.
    QString Shown() const { return Progress->text(); }
    int Updates() const { return updates_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowProgress();
    uHTTP& http_;
    QString bytes_;
    QString last_;
    int updates_ = 0;
    bool busy_ = false;
};

}  // namespace quillon::update::ui

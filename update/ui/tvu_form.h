#pragma once
// TfTVU: the updater's window. A log, a status line with the transfer
// counters, and two timers: Timer1 shows progress, Timer2 works through the
// files one step per tick.
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>

#include "update/http.h"
#include "update/tvu.h"

namespace quillon::update::ui {

class TfTVU : public QWidget {
    Q_OBJECT
public:
    // Waits and the restart default to real ones when `env` leaves them empty.
    TfTVU(TvuCommand command, TvuEnvironment env, QWidget* parent = nullptr);

    QPlainTextEdit* Memo;
    QStatusBar* StatusBar;
    QTimer* Timer1;
    QTimer* Timer2;

    uHTTP& http() { return http_; }
    const TvuSession& session() const { return *session_; }
    bool Finished() const { return finished_; }

    void Timer1Timer();
    void Timer2Timer();

signals:
    void done();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    uHTTP http_;
    std::unique_ptr<TvuSession> session_;
    std::string lastProgress_;
    bool busy_ = false;
    bool finished_ = false;
};

}  // namespace quillon::update::ui

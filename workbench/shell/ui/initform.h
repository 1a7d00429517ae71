#pragma once
// TInitForm: the progress window of an instrument update.
#include <QDialog>
#include <QProgressBar>

#include "link/update.h"

namespace quillon::workbench::ui {

class TInitForm : public QDialog, public link::ProgressSink {
    Q_OBJECT
public:
    explicit TInitForm(QWidget* parent = nullptr);

    void Show(const std::string& caption, int maximum) override;
    void Step() override;
    void Hide() override;

    QProgressBar* ProgressBar;
    int steps() const { return steps_; }

private:
    int steps_ = 0;
};

// Waits while keeping the windows painted; no user input is taken meanwhile.
void WaitPainting(int ms);

}  // namespace quillon::workbench::ui

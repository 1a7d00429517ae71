#pragma once
// The driver's analyser window: the analyser and generator window of the
// workbench in its driver build, created hidden when the windows attach and
// driven by the session's analysis functions (started with the target, its
// poll paused around the driver's boxes).
#include <QObject>
#include <memory>

#include "analyzer/ui/la_form.h"
#include "armdriver/analysis_functions.h"
#include "armdriver/ui/driver_ui.h"
#include "platform/qt/qt_dialogs.h"

namespace quillon::arm::ui {

class AnalyzerWindows : public WindowSet, public AnalyzerWindowHook {
public:
    // `pause`: the arming wait of the window and the service (tests shorten it).
    explicit AnalyzerWindows(Session& session, analyzer::Pause pause = analyzer::SleepPause);
    ~AnalyzerWindows() override;

    analyzer::ui::TLAForm& form() { return *form_; }
    AnalyzerService& service() { return service_; }

    // ---- AnalyzerWindowHook ----
    void Post(std::function<void()> work) override;
    void Refresh() override;
    void ShowMode(bool generator) override;
    void SetPolling(bool on) override;
    void Minimise() override;

private:
    AnalyzerService service_;
    platform::QtMessageBoxes boxes_;
    std::unique_ptr<analyzer::ui::TLAForm> form_;
    // Work posted from the host's threads is queued here; it is dropped with
    // the windows when they go first.
    QObject context_;
    ServiceSlot<AnalysisFunctions> slot_;
};

}  // namespace quillon::arm::ui

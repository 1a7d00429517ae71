#include "armdriver/ui/la_window.h"

#include <utility>

namespace quillon::arm::ui {

namespace {
std::unique_ptr<WindowSet> MakeAnalyzerWindows(Session& session) { return std::make_unique<AnalyzerWindows>(session); }
}  // namespace

QUILL_ARM_WINDOW(LogicAnalyzer, MakeAnalyzerWindows);

AnalyzerWindows::AnalyzerWindows(Session& session, analyzer::Pause pause)
    : service_(session.link(), pause), slot_(session.services().analysis, &service_) {
    analyzer::ui::LAFormOptions options;
    options.driverBuild = true;
    options.pause = pause;
    // Background polling starts with the first run of the target.
    options.startPolling = false;
    TextSource text = [&session](int n) { return session.Text(n); };
    options.triggerTexts = DriverTriggerCaptions(text);
    options.serialTexts = DriverSerialTexts(text);
    // The instrument's analysis function follows the options, chosen at
    // connection: the window only shows what the session selected.
    form_ = std::make_unique<analyzer::ui::TLAForm>(service_.state(), session.link(), boxes_, nullptr, nullptr, nullptr,
                                                    options);
    form_->hide();
    service_.AttachWindow(this);
}

AnalyzerWindows::~AnalyzerWindows() { service_.AttachWindow(nullptr); }

void AnalyzerWindows::Post(std::function<void()> work) {
    QMetaObject::invokeMethod(&context_, std::move(work), Qt::QueuedConnection);
}

void AnalyzerWindows::Refresh() {
    form_->RefreshCaptions();
    form_->FormResize();
}

void AnalyzerWindows::ShowMode(bool generator) {
    form_->SwitchMode(generator);
    // A run with the analyser or the generator selected brings its window up.
    if (form_->isHidden()) form_->show();
}

void AnalyzerWindows::SetPolling(bool on) {
    if (on) form_->TimerLP->start();
    else form_->TimerLP->stop();
}

void AnalyzerWindows::Minimise() {
    if (form_->isVisible()) form_->showMinimized();
}

}  // namespace quillon::arm::ui

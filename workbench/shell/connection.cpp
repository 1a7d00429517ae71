/*
 * Keeps the instrument connection going from a periodic tick. While unconnected, each tick runs
 * ConnectInstrument, polls and prepares the box if the link holds, then refreshes the caption and
 * stops any experiment. While connected, each tick only polls, and on link failure it closes the
 * link, clears ExperimentRunning and refreshes the caption.
 */
#include "workbench/shell/connection.h"

namespace quillon::workbench {

Connection::Connection(link::Link& link, link::FirmwareUpdater& updater, WorkbenchSettings& settings, ShellView& view,
                       std::string makerShortName)
    : link_(link), updater_(updater), settings_(settings), view_(view), makerShort_(std::move(makerShortName)) {}

void Connection::Timer1Timer() {
    if (inTick_) return;
    inTick_ = true;
    if (connected_) {
        link_.BoxPoll();
        if (link_.LinkFailed()) {
            link_.CloseLink();
            connected_ = false;
            settings_.ExperimentRunning = false;
            UpdateTitle();
        }
        inTick_ = false;
        return;
    }
    ConnectInstrument();
    // connected_ follows the link's failure state rather than any result from ConnectInstrument,
    // which returns nothing.
    connected_ = !link_.LinkFailed();
    if (!link_.LinkFailed()) {
        link_.BoxPoll();
        link_.BoxPrepare();
    }
    UpdateTitle();
    // Runs after every attempt, whether or not it succeeded, so a tick that ends unconnected or
    // newly connected leaves ExperimentRunning false and the start button up.
    StopExperiment();
    inTick_ = false;
}

void Connection::ConnectInstrument() {
    updater_.SetAnalyzerMode(settings_.AnalyzerMode);
    updater_.SelectAnalysisImage();
    updater_.ShowAnalyzerRole();
    view_.PrepareAnalyzer(settings_.AnalyzerMode);

    // If identification fails, the ready flag and both updates are skipped, but the analyzer setup
    // above has already run.
    if (!link_.FindAndIdentify()) return;
    link_.SetInstrumentReady(true);
    updater_.UpdateFirmware();
    updater_.UpdateAnalysisFunction();
}

std::string Connection::Title() const {
    std::string t = std::string(kProductTitle) + "  " + makerShort_ + "  ===> ";
    // Both checks are needed because a link failure between ticks should show as not connected
    // before the next tick clears connected_.
    t += (connected_ && !link_.LinkFailed()) ? kConnectedText : kNotConnectedText;
    t += "   (" + settings_.CurrentModeName + ")";
    return t;
}

void Connection::UpdateTitle() { view_.SetCaption(Title()); }

void Connection::StopExperiment() {
    link_.BoxStop();
    settings_.ExperimentRunning = false;
    view_.ReleaseStartButton();
}

}  // namespace quillon::workbench

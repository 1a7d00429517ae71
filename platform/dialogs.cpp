/*
 * Answers message boxes without a display: each box is recorded under the mutex and answered from
 * a first-in first-out queue of answers, else with the first button of its set.
 */
#include "platform/dialogs.h"

namespace quillon::platform {

Answer RecordingMessageBoxes::DefaultAnswer(Buttons buttons) {
    switch (buttons) {
        case Buttons::Ok:
        case Buttons::OkCancel: return Answer::Ok;
        case Buttons::YesNo:
        case Buttons::YesNoCancel:
        case Buttons::Yes: return Answer::Yes;
    }
    // Reached only by a value outside the enumeration.
    return Answer::Ok;
}

Answer RecordingMessageBoxes::Show(BoxKind kind, const std::string& caption, const std::string& text, Buttons buttons) {
    std::lock_guard lock(mutex_);
    boxes_.push_back({kind, caption, text, buttons});
    if (!answers_.empty()) {
        Answer a = answers_.front();
        answers_.erase(answers_.begin());
        return a;
    }
    // With an empty queue a YesNo confirmation answers Yes, so Confirm returns true.
    return DefaultAnswer(buttons);
}

void RecordingMessageBoxes::QueueAnswer(Answer a) {
    std::lock_guard lock(mutex_);
    answers_.push_back(a);
}

std::vector<RecordingMessageBoxes::Box> RecordingMessageBoxes::boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
}

// Drops queued answers as well, so a test starts from the defaults.
void RecordingMessageBoxes::Clear() {
    std::lock_guard lock(mutex_);
    boxes_.clear();
    answers_.clear();
}

const char* BoxKindName(BoxKind kind) {
    switch (kind) {
        case BoxKind::Error: return "error";
        case BoxKind::Warning: return "warning";
        case BoxKind::Information: return "information";
        case BoxKind::Confirmation: return "confirmation";
    }
    return "?";
}

}  // namespace quillon::platform

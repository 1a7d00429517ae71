#pragma once
// Message boxes behind one interface. The Qt implementation shows a
// QMessageBox; tests and programs without a display install a recorder that
// captures every box and answers it.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quillon::platform {

enum class BoxKind { Error, Warning, Information, Confirmation };

// The button sets the programs use; the answer is the button pressed.
enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, Yes };
enum class Answer { Ok, Cancel, Yes, No };

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual Answer Show(BoxKind kind, const std::string& caption, const std::string& text, Buttons buttons) = 0;

    void Error(const std::string& text, const std::string& caption = "Error") {
        Show(BoxKind::Error, caption, text, Buttons::Ok);
    }
    void Warning(const std::string& text, const std::string& caption = "Warning") {
        Show(BoxKind::Warning, caption, text, Buttons::Ok);
    }
    void Information(const std::string& text, const std::string& caption = "Information") {
        Show(BoxKind::Information, caption, text, Buttons::Ok);
    }
    bool Confirm(const std::string& text, const std::string& caption = "Confirm", Buttons buttons = Buttons::YesNo) {
        Answer a = Show(BoxKind::Confirmation, caption, text, buttons);
        return a == Answer::Yes || a == Answer::Ok;
    }
};

// Records every box and answers it: with the next queued answer, else with
// the set's default (the first button).
class RecordingMessageBoxes : public MessageBoxes {
public:
    struct Box {
        BoxKind kind;
        std::string caption;
        std::string text;
        Buttons buttons;
    };

    Answer Show(BoxKind kind, const std::string& caption, const std::string& text, Buttons buttons) override;
    void QueueAnswer(Answer a);
    std::vector<Box> boxes() const;
    void Clear();

    static Answer DefaultAnswer(Buttons buttons);

private:
    mutable std::mutex mutex_;
    std::vector<Box> boxes_;
    std::vector<Answer> answers_;
};

const char* BoxKindName(BoxKind kind);  // "error", "warning", "information", "confirmation"

}  // namespace quillon::platform

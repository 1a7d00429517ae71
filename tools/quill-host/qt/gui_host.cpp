#include "tools/quill-host/qt/gui_host.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace quillon::quillhost {

namespace {

struct Action {
    std::vector<std::string> words;
    std::string rest;  // the text after NAME (a value may hold blanks)
    std::function<void(const std::string&)> report;
    std::chrono::steady_clock::time_point firstTry{};
};

// A window that has not come (or a button not enabled) after this long is reported.
constexpr std::chrono::seconds kWaitLimit{20};
// Several waits may stand in the queue before a settle.
constexpr std::chrono::seconds kSettleLimit{60};

std::mutex g_lock;
std::deque<Action> g_queue;
int g_running = 0;               // actions taken off the queue and not yet finished
std::condition_variable g_done;  // an action has finished

// The visible window `top` itself or a control of it, never one of the dialogs
// it owns: those are windows of their own and count only while they are shown.
QWidget* FindIn(QWidget* top, const QString& name) {
    if (!top || !top->isVisible()) return nullptr;
    if (top->objectName() == name) return top;
    for (QWidget* w : top->findChildren<QWidget*>(name))
        if (w->window() == top) return w;
    return nullptr;
}

// WINDOW.CONTROL, or a control of the active modal window, or of any visible window.
QWidget* Find(const std::string& text) {
    QString name = QString::fromStdString(text);
    auto dot = name.indexOf('.');
    if (dot > 0) {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->objectName() == name.left(dot))
                if (QWidget* w = FindIn(top, name.mid(dot + 1))) return w;
        return nullptr;
    }
    if (QWidget* w = FindIn(QApplication::activeModalWidget(), name)) return w;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (QWidget* w = FindIn(top, name)) return w;
    return nullptr;
}

QList<QRadioButton*> Radios(QWidget* w) { return w->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly); }

std::string Shown(QWidget* w) {
    QString value;
    if (auto* e = qobject_cast<QLineEdit*>(w)) value = e->text();
    else if (auto* c = qobject_cast<QComboBox*>(w)) value = c->currentText();
    else if (auto* b = qobject_cast<QCheckBox*>(w)) value = b->isChecked() ? "on" : "off";
    else if (auto* l = qobject_cast<QLabel*>(w)) value = l->text();
    else if (auto* t = qobject_cast<QTableWidget*>(w)) {
        value = QString::number(t->rowCount()) + " rows";
        for (int r = 0; r < t->rowCount(); ++r) {
            QStringList cells;
            for (int col = 0; col < t->columnCount(); ++col)
                cells << (t->item(r, col) ? t->item(r, col)->text() : QString());
            value += "\n  " + cells.join(" | ");
        }
    } else if (auto* g = qobject_cast<QGroupBox*>(w); g && !Radios(g).isEmpty()) {
        for (auto* r : Radios(g))
            if (r->isChecked()) value = r->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) value = button->text();
    else if (w->isWindow()) value = w->windowTitle();
    std::string out = value.toStdString();
    if (!w->isEnabled()) out += " (disabled)";
    return out;
}

// Does what a user does to the control; false when the value does not fit it.
bool Set(QWidget* w, const QString& value) {
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        int index = c->findText(value);
        if (index < 0 && !c->isEditable()) return false;
        if (index >= 0) {
            c->setCurrentIndex(index);
            emit c->activated(index);
        } else {
            c->setEditText(value);
            emit c->lineEdit()->editingFinished();
        }
        return true;
    }
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setFocus();
        e->setText(value);
        emit e->editingFinished();
        return true;
    }
    if (auto* b = qobject_cast<QCheckBox*>(w)) {
        if (value != "on" && value != "off") return false;
        if (b->isChecked() != (value == "on")) b->click();
        return true;
    }
    if (auto* t = qobject_cast<QTableWidget*>(w)) {
        bool ok = false;
        int row = value.toInt(&ok);
        if (!ok || row < 0 || row >= t->rowCount()) return false;
        t->selectRow(row);
        return true;
    }
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
        for (auto* r : Radios(g)) {
            if (r->text() != value) continue;
            r->click();
            return true;
        }
    }
    return false;
}

void Perform(const Action& a) {
    const std::string& verb = a.words[1];
    const std::string& name = a.words[2];
    QWidget* w = Find(name);
    if (verb == "wait") {
        if (!w) a.report("ui: no " + name + " came");
        return;
    }
    if (!w) {
        a.report("ui: no " + name);
        return;
    }
    if (verb == "show") {
        a.report("ui: " + name + " = " + Shown(w));
    } else if (verb == "set") {
        if (!Set(w, QString::fromStdString(a.rest))) a.report("ui: cannot set " + name + " to " + a.rest);
    } else if (verb == "click") {
        auto* b = qobject_cast<QAbstractButton*>(w);
        if (!b) a.report("ui: " + name + " is no button");
        else if (!b->isEnabled()) a.report("ui: " + name + " stayed disabled");
        // Queued: a modal dialog the button opens runs while the queue goes on.
        else QMetaObject::invokeMethod(b, &QAbstractButton::click, Qt::QueuedConnection);
    } else if (verb == "page") {
        auto* tabs = qobject_cast<QTabWidget*>(w);
        if (tabs) tabs->setCurrentIndex(QString::fromStdString(a.rest).toInt());
        else a.report("ui: " + name + " is no page control");
    } else if (verb == "grab") {
        if (!w->grab().save(QString::fromStdString(a.rest))) a.report("ui: cannot save " + a.rest);
    }
}

// Waits for a window, or for a button to become enabled before it is pressed
// (the windows enable theirs from their timers), as a user would.
bool Waiting(Action& a) {
    const std::string& verb = a.words[1];
    if (verb != "wait" && verb != "click") return false;
    auto now = std::chrono::steady_clock::now();
    if (a.firstTry == std::chrono::steady_clock::time_point{}) a.firstTry = now;
    if (now - a.firstTry >= kWaitLimit) return false;
    QWidget* w = Find(a.words[2]);
    return verb == "wait" ? !w : w && !w->isEnabled();
}

void Tick() {
    for (;;) {
        Action a;
        {
            // Taken off the queue before it is performed: an action may run a
            // modal window whose own loop ticks on, and the next actions are
            // meant for that window.
            std::lock_guard lock(g_lock);
            if (g_queue.empty()) return;
            if (Waiting(g_queue.front())) return;
            a = std::move(g_queue.front());
            g_queue.pop_front();
            ++g_running;
        }
        Perform(a);
        std::lock_guard lock(g_lock);
        --g_running;
        g_done.notify_all();
    }
}

}  // namespace

bool SettleUi() {
    {
        std::unique_lock lock(g_lock);
        // Long enough for every wait of the queue to have come or given up.
        if (!g_done.wait_for(lock, kSettleLimit, [] { return g_queue.empty() && g_running == 0; })) return false;
    }
    // What the last actions posted (a button's click) has been delivered too.
    if (auto* app = QCoreApplication::instance(); app && QThread::currentThread() != app->thread())
        QMetaObject::invokeMethod(
            app, [] {}, Qt::BlockingQueuedConnection);
    return true;
}

std::string QueueUiAction(const std::string& line, const std::function<void(const std::string&)>& report) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string t; in >> t;) w.push_back(t);
    if (w.size() == 2 && w[1] == "settle") return SettleUi() ? std::string() : "ui: the window actions did not finish";
    static const std::vector<std::pair<std::string, std::size_t>> kVerbs = {{"wait", 3}, {"show", 3}, {"click", 3},
                                                                            {"set", 4},  {"page", 4}, {"grab", 4}};
    bool known = false;
    for (const auto& [verb, words] : kVerbs) known = known || (w.size() >= words && w.size() >= 2 && w[1] == verb);
    if (!known) return "? " + line;
    Action a{w, {}, report};
    if (w.size() >= 4) {
        // The value is the rest of the line after NAME.
        auto at = line.find(w[2], line.find(w[1]) + w[1].size()) + w[2].size();
        a.rest = line.substr(at);
        a.rest.erase(0, a.rest.find_first_not_of(' '));
    }
    std::lock_guard lock(g_lock);
    g_queue.push_back(std::move(a));
    return {};
}

int RunWithGui(int& argc, char** argv, const std::function<int()>& script) {
    QApplication app(argc, argv);
    // The host has no main window of its own: closing the driver's last open
    // window (the settings dialog) must not end the application while the
    // script goes on; the script's end does.
    QApplication::setQuitOnLastWindowClosed(false);
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &Tick);
    ticker.start(10);
    int result = 0;
    std::thread worker([&] {
        result = script();
        // exit, not quit: quit asks every window to close first, and a driver
        // window that only hides when closed (the analyser's) would cancel it.
        QMetaObject::invokeMethod(
            &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    app.exec();
    worker.join();
    return result;
}

}  // namespace quillon::quillhost

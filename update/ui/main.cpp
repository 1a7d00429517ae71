// tvu: the updater. Started by a program of the suite with a parameter string
// (address, program to restart, server folder, files), it fetches, checks and
// installs the files and starts the program again.
#include <QApplication>
#include <QThread>

#include "platform/codepage.h"
#include "update/ui/tvu_form.h"

int main(int argc, char** argv) {
    using namespace quillon::update;
    QApplication app(argc, argv);
    // What is left once Qt has taken its own options (-platform …).
    const std::string params = TvuParameterString(argc, argv);
    // Time for the calling program to end and let go of its files.
    QThread::msleep(888);
    TvuEnvironment env;
    env.ProgramFolder = QCoreApplication::applicationDirPath().toStdString();
    env.Chinese = quillon::platform::AnsiCodePageIs936();
    ui::TfTVU window(ParseTvuParameters(params), env);
    window.show();
    return app.exec();
}

/*
 * Gives the command-line tool its shared ways to reach the instrument and to report on a terminal.
 * InstrumentSession::Open builds a Link over a ports directory: the --ports-dir one, or a private
 * one holding only the --port device. TerminalChooser answers the link when several ports are
 * found. Open then opens, identifies and reads the instrument before marking it ready.
 * TerminalProgress draws a bar when stderr is a terminal, and otherwise writes a start line that
 * Hide completes.
 */
#include "tools/cli_common.h"

#include <cstdio>
#include <iostream>
#include <unistd.h>

#include "workbench/shell/settings.h"

namespace quillon::cli {

namespace {

// Several instruments and no remembered port: ask when a person is there.
class TerminalChooser : public link::PortChooser {
public:
    int ChooseRow(const std::vector<std::string>& names) override {
        // Without a terminal on stdin nobody can answer, so -1 refuses the choice instead of
        // blocking on cin.
        if (!::isatty(0)) {
            std::cerr << "quillon-cli: several instrument ports; choose one with --port\n";
            return -1;
        }
        std::cerr << link::LinkText(390) << ":\n";
        for (std::size_t i = 0; i < names.size(); ++i) std::cerr << "  " << i + 1 << ") " << names[i] << "\n";
        std::cerr << "> ";
        int row = 0;
        if (!(std::cin >> row)) return -1;
        // The list is numbered from 1, so typing 2 picks row 1; input that is not a number gives
        // -1.
        return row - 1;
    }
};

}  // namespace

void AddInstrumentOptions(CLI::App& command, Globals& globals) {
    command.add_option("--ports-dir", globals.portsDir, "directory of registered (simulated) instrument ports");
    command.add_option("--port", globals.port, "use this serial device instead of searching");
}

std::string Hex8(std::uint32_t v) {
    char buf[16];
    // The result is always eight uppercase digits after 0x; for example, 26 becomes "0x0000001A".
    // The 16-byte buffer holds those ten characters and the terminator.
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

link::InstrumentImages ProgramImages() {
    char self[4096];
    // readlink adds no terminator, so one byte is kept free and set below. When the path cannot be
    // read, the placeholder images are used instead.
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = 0;
        auto folders = workbench::FoldersFromProgramPath(self);
        return link::InstrumentImages::LoadOrStandIns(folders.RootFolder / "FIRMWARE");
    }
    return link::InstrumentImages::Placeholder();
}

void ReportStandInRefusal(link::FirmwareUpdater& updater) {
    updater.SetStandInRefusal([](const std::filesystem::path& folder, const std::vector<std::string>& files) {
        std::cerr << "quillon-cli: " << link::StandInRefusalText(folder, files, false) << "\n";
    });
}

InstrumentSession::InstrumentSession(const Globals& globals) : globals_(globals) {}

InstrumentSession::~InstrumentSession() {
    // The link is closed before the private registration is removed, while its port entry still
    // exists.
    if (link_) link_->CloseLink();
    registration_.reset();
}

bool InstrumentSession::Open() {
    std::filesystem::path dir = globals_.portsDir;
    if (!globals_.port.empty()) {
        // An explicit device gets a private registration, so that the link
        // opens it like any other port.
        privateDir_ = platform::TempDir::Create("quillon-cli");
        if (!privateDir_) {
            std::cerr << "quillon-cli: cannot create a temporary folder\n";
            return false;
        }
        dir = privateDir_->path();
        registration_ = platform::PortRegistration::Register(dir, "USB Serial Device", globals_.port);
        if (!registration_) {
            std::cerr << "quillon-cli: cannot use " << globals_.port << "\n";
            return false;
        }
    }
    link_ = std::make_unique<link::Link>(platform::PortDirectory(dir));
    chooser_ = std::make_unique<TerminalChooser>();
    link_->SetPortChooser(chooser_.get());
    int number = link_->FindInstrumentPort();
    if (number == -1) {
        std::cerr << "quillon-cli: no instrument found\n";
        return false;
    }
    link_->OpenLink(static_cast<std::uint16_t>(number));
    identity_ = link_->Identify(1, 0);
    link_->ReadInstrumentInfo();
    // One failure check covers OpenLink, Identify and ReadInstrumentInfo together; the instrument
    // is marked ready only when none of them failed.
    if (link_->LinkFailed()) {
        std::cerr << "quillon-cli: the instrument on port " << number << " did not answer\n";
        return false;
    }
    link_->SetInstrumentReady(true);
    return true;
}

void TerminalProgress::Show(const std::string& caption, int maximum) {
    // A new operation while one is still shown: that one's line ends first,
    // so each operation reads on a line of its own.
    if (maximum_ > 0) Hide();
    caption_ = caption;
    maximum_ = maximum;
    value_ = 0;
    Draw();
}

void TerminalProgress::Step() {
    ++value_;
    Draw();
}

void TerminalProgress::Hide() {
    // With nothing shown this prints nothing, so calling Hide twice is harmless. In a log it
    // finishes the "caption: N steps" line as ", K done".
    if (maximum_ > 0) std::fprintf(stderr, ::isatty(2) ? "\n" : ", %d done\n", value_);
    maximum_ = 0;
}

void TerminalProgress::Draw() {
    if (!::isatty(2)) {
        if (value_ == 0) std::fprintf(stderr, "%s: %d steps", caption_.c_str(), maximum_);
        return;
    }
    const int width = 40;
    // The bar is capped at its width. For example, value 3 of maximum 8 gives 3*40/8 = 15 '#' and
    // 25 spaces, and a maximum of 0 gives an empty bar.
    int filled = maximum_ > 0 ? std::min(width, value_ * width / maximum_) : 0;
    // The leading \r returns to the start of the line, so each step overwrites the previous bar.
    std::fprintf(stderr, "\r%s [%s%s] %d/%d", caption_.c_str(),
                 std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(width - filled), ' ').c_str(), value_, maximum_);
    std::fflush(stderr);
}

}  // namespace quillon::cli

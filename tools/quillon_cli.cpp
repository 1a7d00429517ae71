// quillon-cli: the workbench's instrument functions from a terminal.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <unistd.h>

#include "link/link.h"
#include "link/update.h"
#include "platform/ports.h"
#include "workbench/shell/settings.h"

namespace {

using namespace quillon;

// Progress of an update as a line on standard error.
class TerminalProgress : public link::ProgressSink {
public:
    void Show(const std::string& caption, int maximum) override {
        caption_ = caption;
        maximum_ = maximum;
        value_ = 0;
        Draw();
    }
    void Step() override {
        ++value_;
        Draw();
    }
    void Hide() override {
        if (maximum_ > 0) std::fprintf(stderr, ::isatty(2) ? "\n" : ", %d done\n", value_);
        maximum_ = 0;
    }

private:
    void Draw() {
        // A terminal gets a bar redrawn in place; a log gets the start and the end.
        if (!::isatty(2)) {
            if (value_ == 0) std::fprintf(stderr, "%s: %d steps", caption_.c_str(), maximum_);
            return;
        }
        int width = 40;
        int filled = maximum_ > 0 ? value_ * width / maximum_ : 0;
        std::fprintf(stderr, "\r%s [%s%s] %d/%d", caption_.c_str(), std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(width - filled), ' ').c_str(), value_, maximum_);
        std::fflush(stderr);
    }
    std::string caption_;
    int maximum_ = 0;
    int value_ = 0;
};

// Several instruments and no remembered port: ask on the terminal when there is one.
class TerminalChooser : public link::PortChooser {
public:
    int ChooseRow(const std::vector<std::string>& names) override {
        if (!::isatty(0)) {
            std::cerr << "quillon-cli: several instrument ports; choose one with --port\n";
            return -1;
        }
        std::cerr << link::LinkText(390) << ":\n";
        for (std::size_t i = 0; i < names.size(); ++i) std::cerr << "  " << i + 1 << ") " << names[i] << "\n";
        std::cerr << "> ";
        int row = 0;
        if (!(std::cin >> row)) return -1;
        return row - 1;
    }
};

std::string Hex8(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

link::InstrumentImages Images() {
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = 0;
        auto folders = workbench::FoldersFromProgramPath(self);
        if (auto images = link::InstrumentImages::Load(folders.RootFolder / "FIRMWARE")) return *images;
    }
    return link::InstrumentImages::Placeholder();
}

int Info(const std::string& portPath, const std::string& portsDir, bool update) {
    std::filesystem::path dir = portsDir;
    std::unique_ptr<platform::PortRegistration> own;
    std::optional<platform::PortRegistration> reg;
    int number;
    if (!portPath.empty()) {
        // An explicit device: give it a private registration so that the
        // link opens it like any other port.
        char tmpl[] = "/tmp/quillon-cli-XXXXXX";
        if (!::mkdtemp(tmpl)) {
            std::cerr << "quillon-cli: cannot create a temporary folder\n";
            return 1;
        }
        dir = tmpl;
        reg = platform::PortRegistration::Register(dir, "USB Serial Device", portPath);
        if (!reg) {
            std::cerr << "quillon-cli: cannot use " << portPath << "\n";
            return 1;
        }
    }
    link::Link link{platform::PortDirectory(dir)};
    TerminalChooser chooser;
    link.SetPortChooser(&chooser);
    auto cleanup = [&] {
        link.CloseLink();
        if (reg) {
            reg->Remove();
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    };
    number = link.FindInstrumentPort();
    if (number == -1) {
        std::cerr << "quillon-cli: no instrument found\n";
        cleanup();
        return 1;
    }
    link.OpenLink(static_cast<std::uint16_t>(number));
    auto id = link.Identify(1, 0);
    link.ReadInstrumentInfo();
    if (link.LinkFailed()) {
        std::cerr << "quillon-cli: the instrument on port " << number << " did not answer\n";
        cleanup();
        return 1;
    }
    if (update) {
        link::FirmwareUpdater updater(link, Images());
        TerminalProgress progress;
        updater.SetProgress(&progress);
        link.SetInstrumentReady(true);
        updater.UpdateFirmware();
        updater.UpdateAnalysisFunction();
        progress.Hide();
        if (link.LinkFailed()) {
            std::cerr << "quillon-cli: the link failed during the update\n";
            cleanup();
            return 1;
        }
        id = link.Identify(1, 0);
        link.ReadInstrumentInfo();
    }
    std::uint32_t firmware = link.ReadMemoryWord(0x0800EFFC);
    std::uint32_t analysis = link.ReadMemoryWord(0x0801FFFC);
    if (link.LinkFailed()) {
        std::cerr << "quillon-cli: the link failed\n";
        cleanup();
        return 1;
    }
    std::cout << "application: " << (id[2] ? "yes" : "no") << "\n"
              << "firmware: " << firmware << "\n"
              << "analysis: " << Hex8(analysis) << "\n"
              << "info: " << Hex8(link.InstrumentInfo()[0]) << " " << Hex8(link.InstrumentInfo()[1]) << "\n";
    cleanup();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"QUILLON command-line tool"};
    app.require_subcommand(1);
    std::string portsDir;
    app.add_option("--ports-dir", portsDir, "directory of registered (simulated) instrument ports");

    auto* info = app.add_subcommand("info", "identify the instrument and print its versions");
    bool update = false;
    std::string port;
    info->add_flag("--update", update, "bring firmware and analysis function up to date first");
    info->add_option("--port", port, "use this serial device instead of searching");

    CLI11_PARSE(app, argc, argv);
    if (*info) return Info(port, portsDir, update);
    return 1;
}

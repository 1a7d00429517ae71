// quill-host: a stand-in for the IDE that loads the ARM debug driver, hands
// it the host's objects and drives it one command line at a time.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "armdriver/exports.h"
#include "armdriver/host_abi.h"
#include "tools/quill-host/program_file.h"

namespace arm = quillon::arm;

namespace {

constexpr std::uint32_t kStopMessage = 0x0400 + 0x55;  // our window's private message number

// What happened during one command, printed after its result line.
std::vector<std::string> g_events;
std::mutex g_eventsLock;
void Event(const std::string& line) {
    std::lock_guard lock(g_eventsLock);
    g_events.push_back(line);
}

struct Driver {
    void* handle = nullptr;
    decltype(&AG_Init) init = nullptr;
    decltype(&AG_MemAcc) memAcc = nullptr;
    decltype(&AG_RegAcc) regAcc = nullptr;
    decltype(&AG_AllReg) allReg = nullptr;
    decltype(&AG_MemAtt) memAtt = nullptr;
    decltype(&EnumUvARM7) enumProject = nullptr;
    decltype(&QuillSetBoxSink) setBoxSink = nullptr;

    bool Load(const std::string& path, std::string& error) {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            error = dlerror();
            return false;
        }
        auto sym = [this](const char* name) { return dlsym(handle, name); };
        init = reinterpret_cast<decltype(init)>(sym("AG_Init"));
        memAcc = reinterpret_cast<decltype(memAcc)>(sym("AG_MemAcc"));
        regAcc = reinterpret_cast<decltype(regAcc)>(sym("AG_RegAcc"));
        allReg = reinterpret_cast<decltype(allReg)>(sym("AG_AllReg"));
        memAtt = reinterpret_cast<decltype(memAtt)>(sym("AG_MemAtt"));
        enumProject = reinterpret_cast<decltype(enumProject)>(sym("EnumUvARM7"));
        setBoxSink = reinterpret_cast<decltype(setBoxSink)>(sym("QuillSetBoxSink"));
        if (!init || !memAcc || !regAcc || !allReg || !memAtt || !enumProject) {
            error = "not a debug driver: " + path;
            return false;
        }
        return true;
    }
};

// ---- the host's objects ----
alignas(8) std::uint8_t g_hostRecord[1024];
std::uint32_t g_pcCell = 0;
void* g_breakpointList = nullptr;  // head of the (empty) breakpoint list
arm::RegisterTreeRecord* g_tree = nullptr;
// The program of the last `download`: the ranges handed out through callback 15, ended by a length of 0.
std::vector<quillon::host::ProgramRange> g_program;
std::vector<arm::DownloadRangeRecord> g_ranges{{0, 0, nullptr, 0}};
std::uint32_t g_lastPercent = ~0u;

void SetProgram(std::vector<quillon::host::ProgramRange> program) {
    g_program = std::move(program);
    g_ranges.clear();
    std::uint32_t total = 0;
    for (const auto& r : g_program) total += std::uint32_t(r.data.size());
    for (const auto& r : g_program) g_ranges.push_back({r.start, std::uint32_t(r.data.size()), r.data.data(), total});
    g_ranges.push_back({0, 0, nullptr, total});
}

// Build-window lines end in a blank and often a line break: print the text alone.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) text.pop_back();
    return text;
}

void Poll(std::int32_t, std::int32_t) {}

void* HostCallback(std::int32_t code, void* pointer) {
    switch (code) {
        case arm::kCbProgress: {
            auto* p = static_cast<arm::ProgressRecord*>(pointer);
            if (p && p->kind == 1) {
                Event("progress: " + Trimmed(p->text ? p->text : ""));
                g_lastPercent = ~0u;
            }
            if (p && p->kind == 3 && p->percent != g_lastPercent) {
                Event("progress: " + std::to_string(p->percent));
                g_lastPercent = p->percent;
            }
            return nullptr;
        }
        case arm::kCbRegisterTree: g_tree = static_cast<arm::RegisterTreeRecord*>(pointer); return nullptr;
        case arm::kCbBreakCommand: Event(std::string("command: ") + (pointer ? static_cast<const char*>(pointer) : ""));
            return nullptr;
        case arm::kCbDownloadRange: {
            if (!pointer) return g_ranges.data();
            auto* r = static_cast<arm::DownloadRangeRecord*>(pointer);
            std::size_t next = std::size_t(r - g_ranges.data()) + 1;
            return &g_ranges[std::min(next, g_ranges.size() - 1)];
        }
        case arm::kCbHostRecord: return g_hostRecord;
        default: return nullptr;
    }
}

void PostMessage(arm::HostWindowObject*, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (message == kStopMessage) Event("post: " + std::to_string(wParam) + " " + std::to_string(lParam));
}
std::intptr_t SendMessage(arm::HostWindowObject*, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (message == kStopMessage && wParam == arm::kBuildOutput && lParam)
        Event("out: " + Trimmed(reinterpret_cast<const char*>(lParam)));
    return 0;
}
arm::HostWindowObject g_window{&PostMessage, &SendMessage};

void BoxSink(const char* kind, const char* text) { Event(std::string("box: ") + kind + ": " + text); }

// ---- commands ----
bool Number(const std::string& s, std::uint64_t& out) {
    try {
        std::size_t used = 0;
        if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) out = std::stoull(s.substr(2), &used, 16), used += 2;
        else out = std::stoull(s, &used, 10);
        return used == s.size();
    } catch (...) {
        return false;
    }
}

std::string Hex8(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

class Host {
public:
    // `driverPath` names the driver's file below <root>/ARM/BIN, from which it finds its folders.
    explicit Host(Driver& d, std::string driverPath) : d_(d), driverPath_(std::move(driverPath)) {}

    // One command line; false for a line that is not understood.
    std::string Run(const std::string& line) {
        std::istringstream in(line);
        std::vector<std::string> w;
        for (std::string t; in >> t;) w.push_back(t);
        if (w.empty() || w[0][0] == '#') return {};
        std::vector<std::uint64_t> n;
        auto numbers = [&](std::size_t from) {
            n.clear();
            for (std::size_t i = from; i < w.size(); ++i) {
                std::uint64_t v;
                if (!Number(w[i], v)) return false;
                n.push_back(v);
            }
            return true;
        };
        const std::string& cmd = w[0];
        if (cmd == "init") {
            std::string options;
            auto pos = line.find("init");
            options = line.substr(pos + 4);
            while (!options.empty() && options[0] == ' ') options.erase(0, 1);
            return Init(options);
        }
        if (cmd == "close") {
            open_ = false;
            return "AG_Init(0x40C) = " + std::to_string(d_.init(0x40C, nullptr));
        }
        if (cmd == "download" && w.size() == 2) return Download(w[1]);
        if (cmd == "run") return "AG_Init(0x40D) = " + std::to_string(d_.init(0x40D, nullptr));
        if (cmd == "agInit" && w.size() == 2 && numbers(1)) {
            char b[32];
            std::snprintf(b, sizeof b, "AG_Init(0x%X) = ", unsigned(n[0]));
            return b + std::to_string(d_.init(std::uint16_t(n[0]), nullptr));
        }
        if (cmd == "mem" && w.size() >= 2) {
            if (w[1] == "read" && w.size() == 4 && numbers(2)) return MemRead(std::uint16_t(1), n[0], n[1]);
            if (w[1] == "uread" && w.size() == 4 && numbers(2)) return MemRead(std::uint16_t(4), n[0], n[1]);
            if (w[1] == "write" && w.size() >= 3 && numbers(2)) return MemWrite(2, n);
            if (w[1] == "download" && w.size() >= 3 && numbers(2)) return MemWrite(3, n);
            if (w[1] == "att" && w.size() == 6 && numbers(2)) {
                arm::MemAttRecord r{std::uintptr_t(n[2]), 0, std::uint32_t(n[3])};
                return "= " + std::to_string(d_.memAtt(std::uint16_t(n[0]), std::uint32_t(n[1]), &r));
            }
        }
        if (cmd == "reg" && w.size() >= 3) {
            if (w[1] == "read" && w.size() == 3 && numbers(2)) {
                std::uint32_t v = 0;
                std::int32_t r = d_.regAcc(1, std::uint32_t(n[0]), &v);
                return "= " + std::to_string(r) + " " + Hex8(v);
            }
            if (w[1] == "write" && w.size() == 4 && numbers(2)) {
                std::uint32_t v = std::uint32_t(n[1]);
                std::int32_t r = d_.regAcc(2, std::uint32_t(n[0]), &v);
                return "= " + std::to_string(r) + " " + Hex8(v);
            }
        }
        if (cmd == "allreg" && w.size() == 2 && numbers(1)) {
            std::uint32_t words[64] = {};
            std::int32_t r = d_.allReg(std::uint16_t(n[0]), words);
            std::string out = "= " + std::to_string(r);
            int count = n[0] == 1 ? 23 : n[0] == 26 ? 33 : 0;
            for (int i = 0; i < count && r == 0; ++i) out += " " + Hex8(words[i]);
            return out;
        }
        if (cmd == "tree" && w.size() == 1) return Tree();
        if (cmd == "pc") return "pc = " + Hex8(g_pcCell);
        return "? " + line;
    }

private:
    std::string Init(const std::string& options) {
        d_.init(0x30A, &g_window);
        d_.init(0x30E, &g_breakpointList);
        d_.init(0x30F, &g_pcCell);
        d_.init(0x311, reinterpret_cast<void*>(std::uintptr_t(kStopMessage)));
        d_.init(0x312, reinterpret_cast<void*>(&HostCallback));
        // The project entry hands over the option string; there is no project file.
        std::vector<char> record(arm::ProjectRecordLayout::kSize, 0);
        std::string folder = driverPath_;
        std::strncpy(record.data() + arm::ProjectRecordLayout::kFolderPath, folder.c_str(),
                     arm::ProjectRecordLayout::kOptionString - arm::ProjectRecordLayout::kFolderPath - 1);
        std::strncpy(record.data() + arm::ProjectRecordLayout::kOptionString, options.c_str(), 1023);
        d_.enumProject(record.data(), 2);
        options_ = options;
        std::int32_t r = d_.init(0x100, nullptr);
        open_ = r == 0;
        return "AG_Init(0x100) = " + std::to_string(r);
    }

    // As the IDE downloads: the driver takes the ranges at initialise, so an
    // open session is closed and initialised again before the download request.
    std::string Download(const std::string& spec) {
        std::vector<quillon::host::ProgramRange> program;
        std::string error;
        if (!quillon::host::ReadProgramFile(spec, program, error)) return "? " + error;
        SetProgram(std::move(program));
        if (open_) d_.init(0x40C, nullptr);
        std::string init = Init(options_);
        if (!open_) {
            Event(init);
            return "= 1";
        }
        return "= " + std::to_string(d_.init(0x314, nullptr));
    }

    std::string MemRead(std::uint16_t code, std::uint64_t address, std::uint64_t count) {
        if (count > 0x100000) return "? count too large";
        std::vector<std::uint8_t> buf(count);
        arm::AddressRecord r{std::uint32_t(address), 0};
        std::int32_t result = d_.memAcc(code, buf.data(), &r, std::uint32_t(count));
        std::string out = "= " + std::to_string(result);
        if (result == 0) {
            char b[4];
            for (auto byte : buf) {
                std::snprintf(b, sizeof b, "%02X", byte);
                out += " ";
                out += b;
            }
        } else if (r.errorAddress) {
            out += " at " + Hex8(r.errorAddress);
        }
        return out;
    }

    std::string MemWrite(std::uint16_t code, const std::vector<std::uint64_t>& n) {
        std::vector<std::uint8_t> buf;
        for (std::size_t i = 1; i < n.size(); ++i) buf.push_back(std::uint8_t(n[i]));
        arm::AddressRecord r{std::uint32_t(n[0]), 0};
        std::int32_t result = d_.memAcc(code, buf.data(), &r, std::uint32_t(buf.size()));
        std::string out = "= " + std::to_string(result);
        if (result != 0 && r.errorAddress) out += " at " + Hex8(r.errorAddress);
        return out;
    }

    std::string Tree() {
        if (!g_tree || !g_tree->display) return "? no register tree";
        std::string out;
        // As the IDE does when it shows the window: refresh from the registers, then fill every item.
        if (g_tree->itemCount) g_tree->display(&g_tree->items[0], 0x80000000u);
        for (std::uint32_t i = 0; i < g_tree->itemCount; ++i) {
            arm::TreeItem& item = g_tree->items[i];
            g_tree->display(&item, 0);
            if (i) out += "\n";
            out += std::string(item.name) + " = " + item.text;
        }
        return out;
    }

    Driver& d_;
    std::string driverPath_;
    std::string options_;  // of the last init, for the initialise before a download
    bool open_ = false;
};

std::string DefaultDriverPath() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (self.parent_path() / "libQUILL_ARM.so").string();
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Loads the ARM debug driver and drives it like the IDE, one command per line"};
    std::string driverPath = DefaultDriverPath();
    std::string script;
    std::string root;
    app.add_option("--driver", driverPath, "the driver library to load");
    app.add_option("--root", root,
                   "installation root: the driver's ARM folder is ROOT/ARM and its flash algorithms are in ROOT/ARM/Flash "
                   "(default: two folders above the driver)");
    app.add_option("SCRIPT", script, "command file (default: standard input)");
    CLI11_PARSE(app, argc, argv);

    Driver driver;
    std::string error;
    if (!driver.Load(driverPath, error)) {
        std::fprintf(stderr, "quill-host: %s\n", error.c_str());
        return 2;
    }
    if (driver.setBoxSink) driver.setBoxSink(&BoxSink);
    arm::StoreField(g_hostRecord, arm::HostRecordLayout::kPollFunction, &Poll);
    std::string namedPath = std::filesystem::absolute(driverPath).string();
    if (!root.empty())
        namedPath = (std::filesystem::absolute(root) / "ARM" / "BIN" / std::filesystem::path(driverPath).filename()).string();
    Host host(driver, namedPath);

    std::ifstream file;
    std::istream* in = &std::cin;
    if (!script.empty()) {
        file.open(script);
        if (!file) {
            std::fprintf(stderr, "quill-host: cannot read %s\n", script.c_str());
            return 2;
        }
        in = &file;
    }
    for (std::string line; std::getline(*in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string result = host.Run(line);
        if (!result.empty()) std::cout << result << "\n";
        std::vector<std::string> events;
        {
            std::lock_guard lock(g_eventsLock);
            events.swap(g_events);
        }
        for (const auto& e : events) std::cout << e << "\n";
        std::cout.flush();
    }
    return 0;
}

#include "workbench/fpga/hdl/hdl_build.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/temp_dir.h"
#include "workbench/fpga/bin_to_svf.h"
#include "workbench/fpga/fpga_device.h"
#include "workbench/fpga/programming_flow.h"
#include "workbench/panel/panel_model.h"
#include "workbench/panel/peripherals.h"

namespace quillon::fpga::hdl {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The EP4CE15 takes its whole configuration in one scan under PROGRAM; the
// netlist goes first and the rest is filled with ones, as unused frames are.
constexpr std::size_t kEp4ce15ConfigurationBits = 4086848;
constexpr int kIoLines = 48;

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool IsIdentifier(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; });
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

// A path as an argument: one that starts with '-' would read as an option.
std::string Arg(const fs::path& p) {
    std::string s = p.string();
    return !s.empty() && s[0] == '-' ? "./" + s : s;
}

bool WriteFileAtomically(const fs::path& path, const std::string& text) {
    return platform::WriteFileAtomically(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The IO line of a chip pin ("126", "PIN_126", "P126") on the board.
std::optional<int> LineOfPin(std::string pin, int board) {
    std::string up;
    for (char c : pin) up += char(std::toupper(static_cast<unsigned char>(c)));
    if (up.rfind("PIN_", 0) == 0) up = up.substr(4);
    else if (up.rfind("P", 0) == 0) up = up.substr(1);
    if (up.empty() ||
        !std::all_of(up.begin(), up.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    for (int io = 0; io < kIoLines; ++io)
        if (panel::ChipPinName(board, io) == "P" + up) return io;
    return std::nullopt;
}

// "q[3]", "{q[3]}", "\"q[3]\"", "q\[3\]" all name bit 3 of q.
std::string PortBitName(std::string s) {
    std::string out;
    for (char c : s)
        if (c != '"' && c != '{' && c != '}' && c != '\\' && c != ' ') out += c;
    return out;
}

bool AllDigits(std::string_view s) {
    return !s.empty() &&
        std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// A pin assignment line: Quartus "set_location_assignment PIN_126 -to a" (a
// closing ';' may follow) or Gowin "IO_LOC "a" 122;". Nothing for other lines.
std::optional<std::pair<std::string, std::string>> PinAssignment(const std::string& line) {
    std::vector<std::string> w = Words(line);
    if (w.size() >= 4 && w[0] == "set_location_assignment" && w[2] == "-to") {
        std::string port;
        for (std::size_t i = 3; i < w.size(); ++i) port += w[i];
        while (!port.empty() && port.back() == ';') port.pop_back();
        if (port.empty()) return std::nullopt;
        return std::pair{w[1], port};
    }
    if (w.size() >= 3 && w.size() <= 4 && Lower(w[0]) == "io_loc") {
        std::string pin = w[2];
        if (w.size() == 4 ? w[3] != ";" || pin.back() == ';' : pin.back() != ';') return std::nullopt;
        while (!pin.empty() && pin.back() == ';') pin.pop_back();
        if (pin.empty()) return std::nullopt;
        return std::pair{pin, w[1]};
    }
    return std::nullopt;
}

// A line of ghdl's own talk among the Verilog it writes: "file:line:col: …"
// or "…ghdl…: …".
bool IsGhdlMessage(const std::string& line) {
    const std::string head = line.substr(0, line.find_first_of(" \t"));
    if (const auto g = head.find("ghdl"); g != std::string::npos && head.find(':', g) != std::string::npos) return true;
    // ":<digits>:<digits>:" after at least one character
    for (std::size_t p = head.find(':', 1); p != std::string::npos; p = head.find(':', p + 1)) {
        std::size_t a = head.find(':', p + 1);
        if (a == std::string::npos) break;
        std::size_t b = head.find(':', a + 1);
        if (b == std::string::npos) break;
        if (AllDigits(std::string_view(head).substr(p + 1, a - p - 1)) &&
            AllDigits(std::string_view(head).substr(a + 1, b - a - 1)))
            return true;
    }
    return false;
}

// ---- the netlist ----

struct Writer {
    std::ostringstream body;
    std::uint32_t nets = 2;
    std::map<long, std::uint32_t> ids;
    std::size_t cells = 0, flops = 0;

    std::uint32_t Net(const json& bit) {
        if (bit.is_string()) return bit.get<std::string>() == "1" ? 1 : 0;  // x and z read as 0
        long id = bit.get<long>();
        auto [it, fresh] = ids.emplace(id, nets);
        if (fresh) ++nets;
        return it->second;
    }
    std::uint32_t Fresh() { return nets++; }
    void Gate(const char* op, std::uint32_t y, std::initializer_list<std::uint32_t> in) {
        body << "g " << op << ' ' << y;
        for (auto n : in) body << ' ' << n;
        body << '\n';
        ++cells;
    }
};

bool Pol(char c) { return c == 'P'; }

// One cell of yosys's gate library into gates, flip-flops and latches.
std::optional<std::string> WriteCell(Writer& w, const std::string& type, const json& conn,
                                     const std::map<std::uint32_t, bool>& init) {
    auto pin = [&](const char* name) -> std::uint32_t {
        if (!conn.contains(name) || conn[name].empty()) return 0;
        return w.Net(conn[name][0]);
    };
    static const std::map<std::string, const char*> simple = {
        {"$_BUF_", "buf"}, {"$_NOT_", "not"}, {"$_AND_", "and"},   {"$_NAND_", "nand"},     {"$_OR_", "or"},
        {"$_NOR_", "nor"}, {"$_XOR_", "xor"}, {"$_XNOR_", "xnor"}, {"$_ANDNOT_", "andnot"}, {"$_ORNOT_", "ornot"}};
    if (auto it = simple.find(type); it != simple.end()) {
        if (type == "$_BUF_" || type == "$_NOT_") w.Gate(it->second, pin("Y"), {pin("A")});
        else w.Gate(it->second, pin("Y"), {pin("A"), pin("B")});
        return std::nullopt;
    }
    if (type == "$_MUX_" || type == "$_NMUX_") {
        if (type == "$_MUX_") {
            w.Gate("mux", pin("Y"), {pin("A"), pin("B"), pin("S")});
        } else {
            std::uint32_t t = w.Fresh();
            w.Gate("mux", t, {pin("A"), pin("B"), pin("S")});
            w.Gate("not", pin("Y"), {t});
        }
        return std::nullopt;
    }
    if (type == "$_AOI3_" || type == "$_OAI3_" || type == "$_AOI4_" || type == "$_OAI4_") {
        const bool aoi = type[2] == 'A';
        const char* inner = aoi ? "and" : "or";
        std::uint32_t ab = w.Fresh(), cd = w.Fresh();
        w.Gate(inner, ab, {pin("A"), pin("B")});
        if (type.back() == '_' && type[5] == '4') w.Gate(inner, cd, {pin("C"), pin("D")});
        else w.Gate("buf", cd, {pin("C")});
        w.Gate(aoi ? "nor" : "nand", pin("Y"), {ab, cd});
        return std::nullopt;
    }
    // Flip-flops and latches: the letters after the name give the polarities.
    auto code = [&](const std::string& prefix) -> std::optional<std::string> {
        if (type.rfind(prefix, 0) != 0 || type.back() != '_') return std::nullopt;
        return type.substr(prefix.size(), type.size() - prefix.size() - 1);
    };
    auto initOf = [&](std::uint32_t q) {
        auto it = init.find(q);
        return it != init.end() && it->second;
    };
    struct Ff {
        std::uint32_t d = 0, clk = 0, en = 1, set = 0, rst = 0, q = 0;
        bool clkPol = true, enPol = true, setPol = true, rstPol = true;
    } f;
    f.d = pin("D");
    f.q = pin("Q");
    auto writeFf = [&] {
        w.body << "ff " << f.q << ' ' << f.d << ' ' << f.clk << ' ' << f.clkPol << ' ' << f.en << ' ' << f.enPol << ' '
               << f.set << ' ' << f.setPol << ' ' << f.rst << ' ' << f.rstPol << ' ' << initOf(f.q) << '\n';
        ++w.flops;
        return std::nullopt;
    };
    auto writeLatch = [&] {
        w.body << "latch " << f.q << ' ' << f.d << ' ' << f.en << ' ' << f.enPol << ' ' << f.set << ' ' << f.setPol
               << ' ' << f.rst << ' ' << f.rstPol << ' ' << initOf(f.q) << '\n';
        ++w.flops;
        return std::nullopt;
    };
    // A reset to 1 is a set.
    auto resetTo = [&](char value, std::uint32_t net, bool pol) {
        if (value == '1') {
            f.set = net;
            f.setPol = pol;
        } else {
            f.rst = net;
            f.rstPol = pol;
        }
    };
    if (auto c = code("$_DFFSRE_"); c && c->size() == 4) {
        f.clk = pin("C"), f.clkPol = Pol((*c)[0]);
        f.set = pin("S"), f.setPol = Pol((*c)[1]);
        f.rst = pin("R"), f.rstPol = Pol((*c)[2]);
        f.en = pin("E"), f.enPol = Pol((*c)[3]);
        return writeFf();
    }
    if (auto c = code("$_DFFSR_"); c && c->size() == 3) {
        f.clk = pin("C"), f.clkPol = Pol((*c)[0]);
        f.set = pin("S"), f.setPol = Pol((*c)[1]);
        f.rst = pin("R"), f.rstPol = Pol((*c)[2]);
        return writeFf();
    }
    if (auto c = code("$_DFFE_"); c && (c->size() == 2 || c->size() == 4)) {
        f.clk = pin("C"), f.clkPol = Pol((*c)[0]);
        if (c->size() == 2) {
            f.en = pin("E"), f.enPol = Pol((*c)[1]);
        } else {
            resetTo((*c)[2], pin("R"), Pol((*c)[1]));
            f.en = pin("E"), f.enPol = Pol((*c)[3]);
        }
        return writeFf();
    }
    if (auto c = code("$_DFF_"); c && (c->size() == 1 || c->size() == 3)) {
        f.clk = pin("C"), f.clkPol = Pol((*c)[0]);
        if (c->size() == 3) resetTo((*c)[2], pin("R"), Pol((*c)[1]));
        return writeFf();
    }
    if (auto c = code("$_DLATCHSR_"); c && c->size() == 3) {
        f.en = pin("E"), f.enPol = Pol((*c)[0]);
        f.set = pin("S"), f.setPol = Pol((*c)[1]);
        f.rst = pin("R"), f.rstPol = Pol((*c)[2]);
        return writeLatch();
    }
    if (auto c = code("$_DLATCH_"); c && (c->size() == 1 || c->size() == 3)) {
        f.en = pin("E"), f.enPol = Pol((*c)[0]);
        if (c->size() == 3) resetTo((*c)[2], pin("R"), Pol((*c)[1]));
        return writeLatch();
    }
    return "the simulated FPGA has no cell of type " + type;
}

struct PortBit {
    std::string name;  // "a", "q[3]"
    std::string direction;
    json bit;
};

std::vector<PortBit> PortBits(const json& module) {
    std::vector<PortBit> out;
    for (auto& [name, port] : module.at("ports").items()) {
        const json& bits = port.at("bits");
        const long offset = port.value("offset", 0L);
        const bool upto = port.value("upto", 0L) != 0;
        const long width = long(bits.size());
        for (long i = 0; i < width; ++i) {
            std::string bitName = name;
            // A one-bit port is named plainly unless it was declared as a vector.
            if (width > 1 || port.contains("offset") || port.contains("upto")) {
                long index = upto ? offset + width - 1 - i : offset + i;
                bitName += "[" + std::to_string(index) + "]";
            }
            out.push_back({bitName, port.at("direction").get<std::string>(), bits[std::size_t(i)]});
        }
    }
    return out;
}

std::string HexOfBits(const std::vector<std::uint8_t>& bytes) {
    // SVF vectors are written most significant digit first and shifted in from
    // the right: the first byte's bit 0 goes first.
    static const char* kHex = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 2 + bytes.size() / 64 * 2);
    std::size_t n = 0;
    for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
        hex += kHex[*it >> 4];
        hex += kHex[*it & 15];
        if (++n % 64 == 0 && n != bytes.size()) hex += "\n\t";
    }
    return hex;
}

std::string Ep4ce15Svf(const std::vector<std::uint8_t>& configuration, const std::string& mark) {
    // CONF_DONE is bit 286 of the 732-bit status chain.
    std::string status(183, '0');
    status[182 - 286 / 4] = "1248"[286 % 4];
    std::ostringstream s;
    s << "! " << mark << "\n";
    s << "FREQUENCY 1.20E+07 HZ;\nTRST ABSENT;\nENDDR IDLE;\nENDIR IRPAUSE;\nSTATE IDLE;\n";
    s << "SIR 10 TDI (002);\nRUNTEST IDLE 12000 TCK ENDSTATE IDLE;\n";
    s << "SDR " << configuration.size() * 8 << " TDI (" << HexOfBits(configuration) << ");\n";
    s << "SIR 10 TDI (004);\nRUNTEST 60 TCK;\n";
    s << "SDR 732 TDI (" << std::string(183, '0') << ") TDO (" << status << ") MASK (" << status << ");\n";
    s << "SIR 10 TDI (003);\nRUNTEST 49152 TCK;\nRUNTEST 512 TCK;\nSIR 10 TDI (3FF);\nRUNTEST 12000 TCK;\nSTATE "
         "IDLE;\n";
    return s.str();
}

// A port's line against the mode: what is wrong with it, or nothing.
std::optional<std::string> AgainstMode(const ModeWiring& mode, const std::string& port, bool input, int io) {
    const auto line = std::size_t(io);
    if (!mode.device[line].empty()) return std::nullopt;  // the device reads or drives it
    const std::string where = "IO" + std::to_string(io);
    if (input && mode.driver[line].empty())
        return "input '" + port + "' is on " + where + ", which nothing in the mode drives (it would read 0)";
    if (!input && !mode.driver[line].empty())
        return "output '" + port + "' is on " + where + ", which " + mode.driver[line] + " drives in the mode";
    if (!input && !mode.shown[line])
        return "output '" + port + "' is on " + where + ", which nothing in the mode shows";
    return std::nullopt;
}

}  // namespace

ModeWiring WiringOfMode(const panel::PanelModel& mode) {
    ModeWiring w;
    auto drive = [&w](std::uint8_t pin, std::string_view who) {
        if (pin >= 1 && pin <= panel::kMaxPin) w.driver[pin - 1u] = who;
    };
    auto show = [&w](std::uint8_t pin) {
        if (pin >= 1 && pin <= panel::kMaxPin) w.shown[pin - 1u] = true;
    };
    // The box's clock generators always run on IO0 and IO1; a CLK key in use drives them by hand.
    w.driver[0] = panel::OwnerNames(panel::kClk0Key);
    w.driver[1] = panel::OwnerNames(panel::kClk1Key);
    for (int i = panel::kFirstKey; i <= panel::kClk0Key; ++i) {
        const panel::PanelElement& e = mode.Element(i);
        if (e.Kind == panel::KeyOff || i == panel::kModeKey) continue;
        const int lines = e.Kind == panel::KeyCounter ? 4 : 1;
        const std::string_view who = i == panel::kResetKey ? "RESET" : panel::OwnerNames(i);
        for (int j = 1; j <= lines; ++j) drive(e.Pin(j), who);
    }
    for (int i = 1; i <= panel::kElementCount; ++i) {
        const panel::PanelElement& e = mode.Element(i);
        if (e.Kind == panel::DigitHex)
            for (int j = 1; j <= 4; ++j) show(e.Pin(j));
        else if (e.Kind == panel::DigitSegments)
            for (int j = 1; j <= 8; ++j) show(e.Pin(j));
        else if (e.Kind == panel::LedIo) show(e.Pin(1));
    }
    for (const panel::Peripheral& d : panel::Peripherals())
        if (mode.DeviceSelected(d.bit))
            for (int io : panel::IoLinesOf(d)) w.device[std::size_t(io)] = d.name;
    return w;
}

std::vector<std::string> BuildSummary(const BuildOptions& o, const BuildResult& r) {
    std::vector<std::string> lines;
    lines.push_back(r.top + ": " + std::to_string(r.cells) + " gates, " + std::to_string(r.flops) +
                    " flip-flops; written to " + o.output.string() + " (for the simulated " +
                    std::string(FpgaDeviceOf(o.board).Name) + " only)");
    for (const auto& [port, io] : r.assignment) lines.push_back("  " + port + " -> IO" + std::to_string(io));
    return lines;
}

PinFileResult ReadPinFile(const fs::path& file, int board) {
    PinFileResult r;
    std::ifstream in(file);
    if (!in) {
        r.errors.push_back(file.string() + ": cannot be read");
        return r;
    }
    int lineNo = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string where = file.string() + ":" + std::to_string(lineNo) + ": ";
        // Other assignments (standards, drive strengths) mean nothing to the simulator.
        auto assignment = PinAssignment(line);
        if (!assignment) continue;
        const std::string pin = assignment->first, port = PortBitName(assignment->second);
        auto io = LineOfPin(pin, board);
        if (!io) {
            r.errors.push_back(where + "pin " + pin + " carries no IO line on the " +
                               std::string(panel::ChipName(board)) + " board");
            continue;
        }
        if (auto it = r.lines.find(port); it != r.lines.end() && it->second != *io) {
            r.errors.push_back(where + "'" + port + "' is already on IO" + std::to_string(it->second));
            continue;
        }
        r.lines[port] = *io;
    }
    return r;
}

BuildResult BuildDesign(const BuildOptions& o) {
    BuildResult r;
    auto fail = [&r](const std::string& line) {
        r.messages.push_back(line);
        r.ok = false;
        return r;
    };
    if (o.sources.empty()) return fail("no design files given");
    if (!o.top.empty() && !IsIdentifier(o.top)) return fail("'" + o.top + "' is not a module or entity name");
    std::vector<fs::path> verilog, vhdl;
    for (const auto& s : o.sources) {
        std::error_code ec;
        if (!fs::is_regular_file(s, ec)) return fail(s.string() + ": no such file");
        const std::string ext = Lower(s.extension().string());
        if (ext == ".v" || ext == ".sv") verilog.push_back(s);
        else if (ext == ".vhd" || ext == ".vhdl") vhdl.push_back(s);
        else return fail(s.string() + ": not a Verilog (.v, .sv) or VHDL (.vhd, .vhdl) file");
    }
    // A private folder for the tools' files, removed with everything in it.
    auto tmpDir = platform::TempDir::Create("quillon-hdl");
    if (!tmpDir) return fail("cannot make a temporary folder");
    const platform::TempDir& tmp = *tmpDir;

    // VHDL: ghdl elaborates it and writes it out as Verilog for yosys.
    if (!vhdl.empty()) {
        std::vector<std::string> argv = {o.ghdl, "--synth", "--std=08", "-fno-caret-diagnostics", "--out=verilog"};
        for (const auto& f : vhdl) argv.push_back(Arg(f));
        argv.push_back("-e");
        if (!o.top.empty() && verilog.empty()) argv.push_back(o.top);
        platform::ProcessResult p = platform::RunProcess(argv, o.toolTimeoutMs, true);
        if (!p.started) return fail("cannot start " + o.ghdl + ": VHDL designs need ghdl (./cmake/install-deps.sh)");
        if (p.timedOut) return fail("ghdl took too long");
        // Its messages come mixed with the Verilog it writes: "file:line:col: text" lines.
        std::string text;
        for (const std::string& line : Lines(p.output)) {
            if (IsGhdlMessage(line)) {
                // Notes (the top it found, ROMs it made) are the tool talking to itself.
                if (line.find(":note:") == std::string::npos) r.messages.push_back(line);
            } else {
                text += line + "\n";
            }
        }
        if (p.exitCode != 0) return fail("ghdl could not synthesise the VHDL design");
        const fs::path out = tmp.path() / "vhdl_design.v";
        if (!WriteFileAtomically(out, text)) return fail("cannot write " + out.string());
        verilog.push_back(out);
    }

    const fs::path netJson = tmp.path() / "netlist.json";
    std::string script = o.top.empty() ? "hierarchy -check -auto-top; synth -flatten"
                                       : "hierarchy -check -top " + o.top + "; synth -flatten -top " + o.top;
    script += "; dffunmap -srst-only; opt_clean; write_json " + netJson.string();
    std::vector<std::string> argv = {o.yosys, "-q", "-p", script, "-f", "verilog -sv"};
    for (const auto& f : verilog) argv.push_back(Arg(f));
    platform::ProcessResult p = platform::RunProcess(argv, o.toolTimeoutMs, true);
    if (!p.started) return fail("cannot start " + o.yosys + ": designs need yosys (./cmake/install-deps.sh)");
    if (p.timedOut) return fail("yosys took too long");
    for (const std::string& line : Lines(p.output)) r.messages.push_back(line);
    if (p.exitCode != 0) return fail("yosys could not synthesise the design");

    json doc;
    try {
        std::ifstream in(netJson);
        doc = json::parse(in);
    } catch (const std::exception& e) {
        return fail(std::string("cannot read the synthesised netlist: ") + e.what());
    }
    try {
        const json& modules = doc.at("modules");
        const json* top = nullptr;
        for (auto& [name, m] : modules.items()) {
            if (m.contains("attributes") && m["attributes"].contains("top")) {
                top = &m;
                r.top = name;
            }
        }
        if (!top) return fail("no top module was found; name it with --top");

        // Ports onto IO lines: the pin file first, then ports named IO0 … IO47.
        std::map<std::string, int> pinned;
        bool pinErrors = false;
        if (o.pinFile) {
            PinFileResult pins = ReadPinFile(*o.pinFile, o.board);
            for (const auto& e : pins.errors) r.messages.push_back(e);
            pinErrors = !pins.errors.empty();
            pinned = pins.lines;
        }
        std::vector<PortBit> ports = PortBits(*top);
        std::set<std::string> portNames;
        for (const auto& b : ports) portNames.insert(b.name);
        for (const auto& [name, io] : pinned)
            if (!portNames.count(name))
                r.messages.push_back(o.pinFile->string() + ": '" + name + "' is not a port of " + r.top);
        std::map<int, std::string> byLine;
        bool assignErrors = pinErrors;
        Writer w;
        std::ostringstream ports_text;
        for (const auto& b : ports) {
            std::optional<int> io;
            if (auto it = pinned.find(b.name); it != pinned.end()) io = it->second;
            else {
                const std::string digits = b.name.size() > 2 ? b.name.substr(2) : "";
                if (Lower(b.name.substr(0, 2)) == "io" && AllDigits(digits) && digits.size() <= 2 &&
                    std::stoi(digits) < kIoLines)
                    io = std::stoi(digits);
            }
            if (b.direction == "inout") {
                r.messages.push_back("port '" + b.name +
                                     "' is inout: the simulated FPGA takes inputs and outputs only");
                assignErrors = true;
                continue;
            }
            if (!io) {
                r.messages.push_back("port '" + b.name + "' is assigned to no IO line");
                assignErrors = true;
                continue;
            }
            if (auto it = byLine.find(*io); it != byLine.end()) {
                r.messages.push_back("IO" + std::to_string(*io) + " (" + std::string(panel::ChipPinName(o.board, *io)) +
                                     ") is assigned to both '" + it->second + "' and '" + b.name + "'");
                assignErrors = true;
                continue;
            }
            if (o.mode) {
                if (auto wrong = AgainstMode(*o.mode, b.name, b.direction == "input", *io)) {
                    r.messages.push_back(*wrong);
                    assignErrors = true;
                    continue;
                }
            }
            byLine[*io] = b.name;
            r.assignment[b.name] = *io;
            ports_text << (b.direction == "input" ? "in " : "out ") << w.Net(b.bit) << ' ' << *io << '\n';
        }
        if (assignErrors)
            return fail(o.mode ? "nothing was written: every port needs an IO line of its own that the mode connects"
                               : "nothing was written: every port needs an IO line of its own");

        // Power-on values of flip-flops come from the nets' init attributes.
        std::map<std::uint32_t, bool> init;
        std::ostringstream names;
        for (auto& [name, net] : top->at("netnames").items()) {
            const json& bits = net.at("bits");
            std::string initBits;
            if (net.contains("attributes") && net["attributes"].contains("init") &&
                net["attributes"]["init"].is_string())
                initBits = net["attributes"]["init"].get<std::string>();
            for (std::size_t i = 0; i < bits.size(); ++i) {
                if (bits[i].is_string()) continue;
                std::uint32_t id = w.Net(bits[i]);
                if (initBits.size() == bits.size()) init[id] = initBits[bits.size() - 1 - i] == '1';
                if (net.value("hide_name", 0) == 0 && IsIdentifier(name))
                    names << "name " << id << ' ' << name << (bits.size() > 1 ? "[" + std::to_string(i) + "]" : "")
                          << '\n';
            }
        }
        for (auto& [name, cell] : top->at("cells").items()) {
            if (auto error = WriteCell(w, cell.at("type").get<std::string>(), cell.at("connections"), init))
                return fail(*error + " (" + name + ")");
        }
        r.cells = w.cells;
        r.flops = w.flops;

        std::string body = "top " + r.top + "\nnets " + std::to_string(w.nets) + "\n" + names.str() + ports_text.str() +
            w.body.str() + "end\n";
        r.payload = std::string(kSimulatedDesignMark) + " 1 " + std::to_string(body.size()) + "\n" + body;
        const std::string& payload = r.payload;
        const std::string mark = std::string(kSimulatedDesignMark) + " design for the simulated box only: " + r.top +
            " (" + std::to_string(r.cells) + " gates, " + std::to_string(r.flops) + " flip-flops)";
        const std::string ext = Lower(o.output.extension().string());
        std::string file;
        if (o.board == 0) {
            if (ext != ".svf") return fail("the EP4CE15 is programmed from an SVF file: name the output *.SVF");
            if (payload.size() > kEp4ce15ConfigurationBits / 8) return fail("the design is too large for the EP4CE15");
            std::vector<std::uint8_t> configuration(kEp4ce15ConfigurationBits / 8, 0xFF);
            std::copy(payload.begin(), payload.end(), configuration.begin());
            file = Ep4ce15Svf(configuration, mark);
        } else {
            if (ext != ".svf" && ext != ".bin") return fail("the GW1NR9 is programmed from an SVF or BIN file");
            if (payload.size() > kGw1nr9BinSize) return fail("the design is too large for the GW1NR9");
            std::vector<std::uint8_t> bin(kGw1nr9BinSize, 0xFF);
            std::copy(payload.begin(), payload.end(), bin.begin());
            if (ext == ".bin") file.assign(bin.begin(), bin.end());
            else
                file = "! " + mark + "\r\n" +
                    BinToSvfText(bin, o.output.string().substr(0, o.output.string().size() - 3) + "BIN",
                                 kGw1nr9.Idcodes[0]);
        }
        if (!WriteFileAtomically(o.output, file)) return fail("cannot write " + o.output.string());
    } catch (const json::exception& e) {
        return fail(std::string("the synthesised netlist is not what was expected: ") + e.what());
    }
    r.ok = true;
    return r;
}

}  // namespace quillon::fpga::hdl

#include "armdriver/options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <variant>
#include <vector>

namespace quillon::arm {

namespace {

std::string Upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A cursor over the option string, never reading past its limit.
struct Scanner {
    std::string_view text;
    std::size_t pos = 0;

    bool End() const { return pos >= text.size(); }
    char Peek() const { return End() ? '\0' : text[pos]; }
    char Next() { return End() ? '\0' : text[pos++]; }

    std::uint32_t Decimal() {
        std::uint32_t v = 0;
        while (!End() && std::isdigit(static_cast<unsigned char>(Peek()))) v = v * 10 + std::uint32_t(Next() - '0');
        return v;
    }
    std::uint32_t Hex() {
        std::uint32_t v = 0;
        while (!End() && HexDigit(Peek()) >= 0) v = v * 16 + std::uint32_t(HexDigit(Next()));
        return v;
    }
    int OneHex() {
        int d = HexDigit(Peek());
        if (d < 0) return -1;
        ++pos;
        return d;
    }
    int TwoHex() {
        int a = OneHex();
        if (a < 0) return -1;
        int b = OneHex();
        if (b < 0) return -1;
        return a * 16 + b;
    }
    std::string Quoted() {
        while (!End() && Peek() != '"') ++pos;
        if (End()) return {};
        ++pos;
        std::size_t start = pos;
        while (!End() && Peek() != '"') ++pos;
        std::string s(text.substr(start, pos - start));
        if (!End()) ++pos;
        return s;
    }
    void SkipPast(char c) {
        while (!End() && Peek() != c) ++pos;
        if (!End()) ++pos;
    }
    std::uint32_t ParenHex() {
        while (!End() && Peek() != '(') {
            if (Peek() == '-') return 0;  // the next switch came first
            ++pos;
        }
        if (End()) return 0;
        ++pos;
        std::uint32_t v = Hex();
        SkipPast(')');
        return v;
    }
    std::string ParenQuoted() {
        SkipPast('(');
        std::string s = Quoted();
        SkipPast(')');
        return s;
    }
};

std::string Hex8(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}
std::string Hex4(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%04X", v & 0xFFFF);
    return b;
}
char HexChar(int d) { return "0123456789ABCDEF"[d & 15]; }

// Writes a text as it may stand between double quotes: a quote would end it early.
std::string Q(const std::string& s) {
    std::string r;
    for (char c : s)
        if (c != '"') r += c;
    return "\"" + r + "\"";
}

}  // namespace

int PowerOnDelayMs(std::uint32_t powerIndex) {
    static constexpr int kDelays[8] = {0, 10, 20, 50, 100, 200, 500, 1000};
    return powerIndex < 8 ? kDelays[powerIndex] : 0;
}

void RangeCheck(DriverOptions& o) {
    if (o.functionSelect > 3) o.functionSelect = 0;
    if (o.voltageIndex > 6) o.voltageIndex = 4;
    if (o.clockIndex > 12) o.clockIndex = 7;
    if (o.endian != 0) o.endian = 1;
    if (o.powerIndex > 7) o.powerIndex = 0;
    if (o.port > 2) o.port = 1;
    if (o.connect > 2) o.connect = 0;
    if (o.reset > 5) o.reset = 0;
    if (o.coreClock < 1000) o.coreClock = 8000000;
    if (o.traceP > 5) o.traceP = 4;
    if (o.traceDT > 3) o.traceDT = 0;
    if (o.traceDC >= 32) o.traceDC = 31;
    o.traceDS &= 0xFFFF;
    if (o.port == 2) o.clockIndex = 6;
}

namespace {

// How a switch's value is read and written.
enum class Form {
    Decimal,      // digits
    Hex4,         // read as hexadecimal, written as 4 hex digits
    Hex8,         // read as hexadecimal, written as 8 hex digits
    Text,         // in double quotes
    TraceDS,      // hexadecimal; stored as the written value + 1
    ParenText,    // ("text"), at most 40 characters (chip switches)
    ParenHex,     // (8 hex digits) (chip switches)
    Digit,        // one hex digit (the slot's type)
    OptionalText  // in double quotes, left out when empty
};

// A switch belongs to the options, to one of the nine chips (two index digits
// follow its name) or to one of the sixteen algorithm slots (a slot digit follows).
using Member = std::variant<std::uint32_t DriverOptions::*, std::string DriverOptions::*, std::uint32_t ChipConfig::*,
                            std::string ChipConfig::*, std::uint32_t AlgorithmSlot::*, std::string AlgorithmSlot::*>;

struct Switch {
    std::string_view name;
    Form form;
    Member member;
};

// Every switch of the option string, in the order it is written.
const Switch kSwitches[] = {
    {"O", Form::Decimal, &DriverOptions::O},
    {"F", Form::Decimal, &DriverOptions::F},
    {"U", Form::Text, &DriverOptions::U},
    {"C", Form::Decimal, &DriverOptions::C},
    {"B", Form::Text, &DriverOptions::B},
    {"G", Form::ParenText, &ChipConfig::name},
    {"H", Form::ParenHex, &ChipConfig::idcode},
    {"D", Form::ParenHex, &ChipConfig::type},
    {"P", Form::ParenHex, &ChipConfig::p},
    {"TO", Form::Decimal, &DriverOptions::traceOptions},
    {"TC", Form::Decimal, &DriverOptions::coreClock},
    {"TP", Form::Decimal, &DriverOptions::traceP},
    {"TDS", Form::TraceDS, &DriverOptions::traceDS},
    {"TDT", Form::Decimal, &DriverOptions::traceDT},
    {"TDC", Form::Hex8, &DriverOptions::traceDC},
    {"TIE", Form::Hex8, &DriverOptions::traceIE},
    {"TIP", Form::Hex8, &DriverOptions::traceIP},
    {"Z", Form::OptionalText, &AlgorithmSlot::packPath},
    {"Q", Form::Text, &AlgorithmSlot::fileName},
    {"J", Form::Digit, &AlgorithmSlot::type},
    {"L", Form::Hex8, &AlgorithmSlot::start},
    {"N", Form::Hex8, &AlgorithmSlot::size},
    {"M", Form::Hex8, &AlgorithmSlot::offset},
    {"WP", Form::Text, &DriverOptions::algorithmDir},
    {"WI", Form::Text, &DriverOptions::device},
    {"WV", Form::Text, &DriverOptions::vendor},
    {"WK", Form::Text, &DriverOptions::packId},
    {"WY", Form::Text, &DriverOptions::cpuType},
    {"WZ", Form::Decimal, &DriverOptions::projectClock},
    {"WH", Form::Hex4, &DriverOptions::firmwareVersion},
    {"WS", Form::Hex4, &DriverOptions::softwareVersion},
    {"WD", Form::Decimal, &DriverOptions::clockIndex},
    {"WC", Form::Decimal, &DriverOptions::voltageIndex},
    {"WE", Form::Decimal, &DriverOptions::endian},
    {"WO", Form::Decimal, &DriverOptions::powerIndex},
    {"WJ", Form::Decimal, &DriverOptions::port},
    {"WN", Form::Decimal, &DriverOptions::connect},
    {"WT", Form::Decimal, &DriverOptions::reset},
    {"WL", Form::Decimal, &DriverOptions::functionSelect},
    {"WA", Form::Decimal, &DriverOptions::coreType},
    {"WB", Form::Decimal, &DriverOptions::resetType},
    {"WR", Form::Decimal, &DriverOptions::R},
    {"WQ", Form::Decimal, &DriverOptions::Q},
    {"WU", Form::Decimal, &DriverOptions::traceU},
    {"WF", Form::Decimal, &DriverOptions::traceF},
    {"AB", Form::Hex8, &DriverOptions::ramStart},
    {"AS", Form::Hex8, &DriverOptions::ramSize},
};

// The member a switch points at, as a plain member pointer of its record.
template <typename Record, typename T>
T Record::*MemberOf(const Member& m) {
    auto* p = std::get_if<T Record::*>(&m);
    return p ? *p : nullptr;
}

// The switch whose name the text at the scanner's position starts with (the longest).
const Switch* MatchSwitch(Scanner& s) {
    const Switch* best = nullptr;
    for (const auto& sw : kSwitches) {
        if (best && best->name.size() >= sw.name.size()) continue;
        if (s.text.size() - s.pos < sw.name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < sw.name.size() && same; ++i)
            same = std::toupper(static_cast<unsigned char>(s.text[s.pos + i])) == sw.name[i];
        if (same) best = &sw;
    }
    if (best) s.pos += best->name.size();
    return best;
}

// Nothing when a one-digit value is missing (the switch then changes nothing).
std::optional<std::uint32_t> ReadNumber(Scanner& s, Form form) {
    switch (form) {
        case Form::Decimal: return s.Decimal();
        case Form::TraceDS: return s.Hex() + 1;
        case Form::ParenHex: return s.ParenHex();
        case Form::Digit: {
            int d = s.OneHex();
            if (d < 0) return std::nullopt;
            return std::uint32_t(d);
        }
        default: return s.Hex();
    }
}

std::string ReadText(Scanner& s, Form form) {
    return form == Form::ParenText ? s.ParenQuoted().substr(0, 40) : s.Quoted();
}

template <typename Record>
void ReadInto(Scanner& s, const Switch& sw, Record& record) {
    if (auto n = MemberOf<Record, std::uint32_t>(sw.member)) {
        if (auto v = ReadNumber(s, sw.form)) record.*n = *v;
    } else if (auto t = MemberOf<Record, std::string>(sw.member)) record.*t = ReadText(s, sw.form);
}

template <typename Record>
bool Belongs(const Switch& sw) {
    return MemberOf<Record, std::uint32_t>(sw.member) || MemberOf<Record, std::string>(sw.member);
}

std::string WriteNumber(std::uint32_t v, Form form) {
    switch (form) {
        case Form::Decimal: return std::to_string(v);
        case Form::Hex4: return Hex4(v);
        case Form::TraceDS: return Hex4(v - 1);
        case Form::ParenHex: return "(" + Hex8(v) + ")";
        case Form::Digit: return std::string(1, HexChar(int(v)));
        default: return Hex8(v);
    }
}

template <typename Record>
void WriteFrom(const Switch& sw, const Record& record, const std::string& index, std::vector<std::string>& out) {
    std::string head = std::string("-") + std::string(sw.name) + index;
    if (auto n = MemberOf<Record, std::uint32_t>(sw.member)) {
        out.push_back(head + WriteNumber(record.*n, sw.form));
    } else if (auto t = MemberOf<Record, std::string>(sw.member)) {
        const std::string& text = record.*t;
        if (sw.form == Form::OptionalText && text.empty()) return;
        out.push_back(head + (sw.form == Form::ParenText ? "(" + Q(text) + ")" : Q(text)));
    }
}

bool ChipInUse(const ChipConfig& c) { return !c.name.empty() || c.idcode || c.type; }

}  // namespace

void ParseOptionString(std::string_view text, DriverOptions& o) {
    Scanner s{text.substr(0, std::min<std::size_t>(text.size(), 1023))};
    while (!s.End()) {
        if (s.Next() != '-') continue;
        while (s.Peek() == ' ') s.Next();
        const Switch* sw = MatchSwitch(s);
        if (!sw) continue;  // unknown letters are skipped
        if (Belongs<DriverOptions>(*sw)) {
            ReadInto(s, *sw, o);
        } else if (Belongs<ChipConfig>(*sw)) {
            int n = s.TwoHex();
            if (n >= 0 && n <= 8) ReadInto(s, *sw, o.chips[std::size_t(n)]);
        } else {
            int slot = s.OneHex();
            if (slot >= 0) ReadInto(s, *sw, o.algorithms[std::size_t(slot)]);
        }
    }
}

namespace {
std::vector<std::string> OptionSwitches(DriverOptions o) {
    RangeCheck(o);
    std::vector<std::string> w;
    const auto* end = std::end(kSwitches);
    for (const auto* sw = std::begin(kSwitches); sw != end;) {
        if (Belongs<DriverOptions>(*sw)) {
            WriteFrom(*sw, o, "", w);
            ++sw;
            continue;
        }
        // A run of chip or slot switches is written record by record.
        bool chips = Belongs<ChipConfig>(*sw);
        const auto* runEnd = std::find_if(
            sw, end, [chips](const Switch& x) { return chips ? !Belongs<ChipConfig>(x) : !Belongs<AlgorithmSlot>(x); });
        if (chips) {
            for (std::size_t n = 0; n < o.chips.size(); ++n) {
                if (!ChipInUse(o.chips[n])) continue;
                std::string index = std::string("0") + char('0' + n);
                for (const auto* x = sw; x != runEnd; ++x) WriteFrom(*x, o.chips[n], index, w);
            }
        } else {
            for (std::size_t n = 0; n < o.algorithms.size(); ++n) {
                if (!o.algorithms[n].InUse()) continue;
                std::string index(1, HexChar(int(n)));
                for (const auto* x = sw; x != runEnd; ++x) WriteFrom(*x, o.algorithms[n], index, w);
            }
        }
        sw = runEnd;
    }
    return w;
}
}  // namespace

std::string WriteOptionString(DriverOptions o) {
    std::string out;
    for (const auto& sw : OptionSwitches(std::move(o))) out += " " + sw;
    return out;
}

void WriteOptionBuffer(const DriverOptions& o, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return;
    std::fill(buffer, buffer + size, '\0');
    std::size_t used = 0;
    // Whole switches only: a switch cut in the middle would read back as another value.
    for (const auto& sw : OptionSwitches(o)) {
        if (used + 1 + sw.size() + 1 > size) break;
        buffer[used++] = ' ';
        std::copy(sw.begin(), sw.end(), buffer + used);
        used += sw.size();
    }
}

// ---- project ----

namespace {

std::optional<std::string> TagValue(std::string_view line, const std::string& tag) {
    std::string open = "<" + tag + ">", close = "</" + tag + ">";
    auto a = line.find(open);
    if (a == std::string_view::npos) return std::nullopt;
    a += open.size();
    auto b = line.find(close, a);
    if (b == std::string_view::npos) return std::string(line.substr(a));
    return std::string(line.substr(a, b - a));
}

void ParseFlashDriver(const std::string& text, ProjectValues& p, std::array<std::string, 16>& paths) {
    Scanner s{text};
    while (!s.End()) {
        if (s.Next() != '-') continue;
        while (s.Peek() == ' ') s.Next();
        if (std::toupper(static_cast<unsigned char>(s.Peek())) != 'F') continue;
        s.Next();
        char second = static_cast<char>(std::toupper(static_cast<unsigned char>(s.Next())));
        switch (second) {
            case 'C': p.ramSize = s.Hex(); break;
            case 'D': p.ramStart = s.Hex(); break;
            case 'N': s.Decimal(); break;
            case 'F':
            case 'L':
            case 'S':
            case 'P': {
                int slot = s.OneHex();
                if (slot < 0) break;
                auto& a = p.algorithms[std::size_t(slot)];
                if (second == 'F') {
                    std::size_t start = s.pos;
                    while (!s.End() && s.Peek() != ' ') s.Next();
                    a.fileName = std::string(s.text.substr(start, s.pos - start));
                } else if (second == 'L') {
                    a.size = s.Hex();
                } else if (second == 'S') {
                    a.start = s.Hex();
                } else {
                    s.SkipPast('(');
                    for (int i = 0; i < 3 && !s.End(); ++i) s.SkipPast('$');
                    std::size_t start = s.pos;
                    while (!s.End() && s.Peek() != ')') s.Next();
                    paths[std::size_t(slot)] = std::string(s.text.substr(start, s.pos - start));
                }
                break;
            }
            default: break;
        }
    }
}

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
            if (i > start) lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

}  // namespace

std::optional<ProjectValues> ParseProjectText(std::string_view text) {
    text = text.substr(0, std::min<std::size_t>(text.size(), 65535));
    auto lines = Lines(text);
    std::size_t i = 0;
    for (const char* marker : {"<Targets>", "<Target>", "<TargetOption>", "<TargetCommonOption>"}) {
        while (i < lines.size() && lines[i].find(marker) == std::string_view::npos) ++i;
        if (i == lines.size()) return std::nullopt;
        ++i;
    }
    ProjectValues p;
    std::array<std::string, 16> paths;
    bool device = false, vendor = false, pack = false, cpu = false, flash = false;
    for (; i < lines.size() && !(device && vendor && pack && cpu && flash); ++i) {
        auto line = lines[i];
        std::optional<std::string> v;
        if ((v = TagValue(line, "Device"))) {
            p.device = *v;
            device = true;
        } else if ((v = TagValue(line, "Vendor"))) {
            p.vendor = *v;
            vendor = true;
        } else if ((v = TagValue(line, "PackID"))) {
            p.packId = *v;
            pack = true;
        } else if ((v = TagValue(line, "Cpu"))) {
            cpu = true;
            p.cpu = *v;
            auto c = v->find("CLOCK(");
            if (c != std::string::npos) {
                Scanner s{*v, c + 6};
                p.clock = s.Decimal();
            }
            auto t = v->find("CPUTYPE(");
            if (t != std::string::npos) {
                Scanner s{*v, t + 8};
                p.cpu = s.Quoted();
            }
        } else if ((v = TagValue(line, "FlashDriverDll"))) {
            flash = true;
            ParseFlashDriver(*v, p, paths);
        }
    }
    for (std::size_t s = 0; s < 16; ++s) {
        auto& a = p.algorithms[s];
        if (!paths[s].empty()) {
            auto cut = paths[s].find_last_of('\\');
            if (cut == std::string::npos) a.fileName = paths[s];
            else {
                a.packPath = paths[s].substr(0, cut);
                a.fileName = paths[s].substr(cut + 1);
            }
        }
        if (!a.fileName.empty() && Upper(a.fileName).find(".FL") == std::string::npos) a.fileName += ".FLM";
    }
    return p;
}

std::optional<ProjectValues> ReadProject(const std::string& base) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string path = base + ".uvproj";
    if (!fs::is_regular_file(path, ec)) path = base + ".uvprojx";
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(65535, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(std::size_t(in.gcount()));
    return ParseProjectText(text);
}

namespace {
std::size_t LastSeparator(const std::string& p) { return p.find_last_of("\\/"); }
char SeparatorOf(const std::string& p) { return p.find('\\') != std::string::npos ? '\\' : '/'; }
// The path without its last `n` components (and the separator before them).
std::string DropComponents(std::string p, int n) {
    for (int i = 0; i < n; ++i) {
        auto cut = LastSeparator(p);
        if (cut == std::string::npos) return {};
        p.resize(cut);
    }
    return p;
}
}  // namespace

std::optional<std::string> SettingsProjectBase(const std::string& fileInProject) {
    namespace fs = std::filesystem;
    auto cut = LastSeparator(fileInProject);
    std::string folder = cut == std::string::npos ? std::string() : fileInProject.substr(0, cut + 1);
    std::string file = cut == std::string::npos ? fileInProject : fileInProject.substr(cut + 1);
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end && names.size() < 256;
         it.increment(ec)) {
        auto name = it->path().filename().string();
        if (name.size() > 8 && Upper(name.substr(name.size() - 8)) == ".UVPROJX")
            names.push_back(name.substr(0, name.size() - 8));
    }
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const auto& n : names) {
        if (file.find(n) != std::string::npos && file.size() > n.size() && file[n.size()] == '_') return folder + n;
    }
    return std::nullopt;
}

std::string OutputProjectBase(const std::string& outputPath) {
    auto cut = LastSeparator(outputPath);
    std::string folder = cut == std::string::npos ? std::string() : outputPath.substr(0, cut + 1);
    std::string name = cut == std::string::npos ? outputPath : outputPath.substr(cut + 1);
    for (std::string objects : {"Objects\\", "Objects/"}) {
        if (folder.size() >= objects.size() &&
            folder.compare(folder.size() - objects.size(), objects.size(), objects) == 0) {
            folder.resize(folder.size() - objects.size());
            break;
        }
    }
    if (name.size() >= 4 && Upper(name.substr(name.size() - 4)) == ".AXF") name.resize(name.size() - 4);
    return folder + name;
}

namespace {
struct DeviceRow {
    const char* vendor;
    const char* prefix;
};

std::vector<DeviceRow> BuildDeviceTable() {
    std::vector<DeviceRow> t;
    auto add = [&t](const char* vendor, std::initializer_list<const char*> prefixes) {
        for (auto p : prefixes) t.push_back({vendor, p});
    };
    add("ABOV Semiconductor", {"AC33M"});
    add("Ambiq Micro", {"Apollo"});
    add("Analog Devices", {"ADuCM32", "ADuCM36", "ADSP-CM40"});
    add("ARM",
        {"ARMCM0", "CMSDK_CM0", "ARMCM0P", "CMSDK_CM0plus", "ARMCM3", "CMSDK_CM3", "ARMCM4", "CMSDK_CM4", "ARMCM7",
         "CMSDK_CM7", "ARMSC000", "ARMSC300"});
    add("Atmel", {"ATSAME7", "ATSAMS7", "ATSAMV7", "ATSAM3", "ATSAM4", "ATSAMD1", "ATSAMD2", "ATSAMG5", "ATSAMR2"});
    add("Cypress",
        {"S6E1A1", "MB9AF", "MB9BF10", "MB9BF11", "MB9BF21", "MB9BF30", "MB9BF31", "MB9BF40", "MB9BF41", "MB9BF50",
         "MB9BF51", "MB9BF61", "MB9BFD1", "MB9BF16", "MB9BF36", "MB9BF46", "MB9BF56", "S6E2C"});
    add("Freescale",
        {"MK0", "MK1", "MK2", "MK3", "MK4", "MK5", "MK6", "MK7", "SKEA", "MKE", "MKL", "MKM", "MKV10", "MKV3", "MKV4",
         "MKW0", "MKW2", "MKWPR"});
    add("Holtek", {"HT32F12", "HT32F16", "HT32F17", "HT32F27"});
    add("Infineon", {"TLE98", "XMC1", "XMC4"});
    add("Maxim", {"MAX71"});
    add("Microsemi", {"M2S"});
    add("Nordic Semiconductor", {"nRF51", "nRF52"});
    add("Nuvoton",
        {"ISD", "AU", "(Generic)", "M05", "M45", "M4L", "Mini5", "NANO1", "NM1", "NUC0", "NUC1", "NUC2", "NUC3", "NUC4",
         "NUC5", "N57"});
    add("NXP", {"LPC11", "LPC12", "LPC13", "LPC15", "LPC17", "LPC18", "LPC40"});
    static const char* const kLpc43[] = {
        "LPC4310:Cortex-M0", "LPC4310:Cortex-M4", "LPC4312:Cortex-M0", "LPC4312:Cortex-M4", "LPC4313:Cortex-M0",
        "LPC4313:Cortex-M4", "LPC4315:Cortex-M0", "LPC4315:Cortex-M4", "LPC4317:Cortex-M0", "LPC4317:Cortex-M4",
        "LPC4320:Cortex-M0", "LPC4320:Cortex-M4", "LPC4322:Cortex-M0", "LPC4322:Cortex-M4", "LPC4323:Cortex-M0",
        "LPC4323:Cortex-M4", "LPC4325:Cortex-M0", "LPC4325:Cortex-M4", "LPC4327:Cortex-M0", "LPC4327:Cortex-M4",
        "LPC4330:Cortex-M0", "LPC4330:Cortex-M4", "LPC4333:Cortex-M0", "LPC4333:Cortex-M4", "LPC4337:Cortex-M0",
        "LPC4337:Cortex-M4", "LPC4350:Cortex-M0", "LPC4350:Cortex-M4", "LPC4353:Cortex-M0", "LPC4353:Cortex-M4",
        "LPC4357:Cortex-M0", "LPC4357:Cortex-M4", "LPC4370:Cortex-M0", "LPC4370:Cortex-M4", "LPC4370:Cortex-M0 Sub"};
    for (auto p : kLpc43) t.push_back({"NXP", p});
    add("NXP",
        {"LPC54101", "LPC54102J256BD64:M0plus", "LPC54102J256BD64:M4", "LPC54102J256UK49:M0plus", "LPC54102J256UK49:M4",
         "LPC54102J512BD64:M0plus", "LPC54102J512BD64:M4", "LPC54102J512UK49:M0plus", "LPC54102J512UK49:M4", "LPC8"});
    add("Renesas", {""});
    add("Silicon Labs", {"EFM32G", "EFM32L", "EFM32T", "EFM32W", "EFM32Z"});
    add("SONiX", {"SN32F1", "SN32F2", "SN32F7"});
    add("STMicroelectronics", {"STM32F0", "STM32F1", "STM32F2", "STM32F3", "STM32F4", "STM32L0", "STM32L1", "STM32W1"});
    add("Texas Instruments", {"LM3S", "LM4F", "MSP43", "TM4C"});
    add("Toshiba", {"TMPM0", "TMPM3", "TMPM4"});
    return t;
}

const std::vector<DeviceRow>& DeviceTable() {
    static const std::vector<DeviceRow> table = BuildDeviceTable();
    return table;
}
}  // namespace

std::size_t DeviceTableSize() { return DeviceTable().size(); }

std::optional<int> DeviceResetType(const std::string& vendor, const std::string& device) {
    std::string v = Upper(vendor), d = Upper(device);
    for (const auto& row : DeviceTable()) {
        std::string prefix = Upper(row.prefix);
        // The empty prefix row stands in the table but never matches.
        if (prefix.empty() || Upper(row.vendor) != v || d.compare(0, prefix.size(), prefix) != 0) continue;
        std::string rv = row.vendor;
        if (rv == "STMicroelectronics") return 1;
        if (rv == "Infineon") return 5;
        return 0;
    }
    return std::nullopt;
}

Folders DeriveFolders(const std::string& path) { return {DropComponents(path, 2), DropComponents(path, 3)}; }

std::string ArmBinFolderFromCommandLine(const std::string& commandLine) {
    std::string exe;
    for (char c : commandLine) {
        if (c == ' ') break;
        if (c != '"') exe += c;
    }
    // A quoted path may hold blanks: take the whole quoted text when it starts with a quote.
    if (!commandLine.empty() && commandLine[0] == '"') {
        auto end = commandLine.find('"', 1);
        exe = commandLine.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    }
    char sep = SeparatorOf(exe);
    std::string folder = DropComponents(exe, 1);  // drop the executable
    auto cut = LastSeparator(folder);
    folder = cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);  // drop the next, keep its separator
    return folder + "ARM" + sep + "BIN" + sep;
}

void LoadOptions(DriverOptions& options, const std::optional<std::string>& projectBase, const std::string& folderPath,
                 std::string_view optionString) {
    std::optional<ProjectValues> project;
    if (projectBase) project = ReadProject(*projectBase);
    DriverOptions fromProject;
    if (project) {
        fromProject.device = project->device;
        fromProject.vendor = project->vendor;
        fromProject.packId = project->packId;
        fromProject.cpuType = project->cpu;
        fromProject.projectClock = project->clock;
        fromProject.coreClock = project->clock >= 1000 ? project->clock : 8000000;
        if (project->ramStart) fromProject.ramStart = *project->ramStart;
        if (project->ramSize) fromProject.ramSize = *project->ramSize;
        fromProject.algorithms = project->algorithms;
    }
    bool newer = true;
    DriverOptions parsed;
    if (!optionString.empty()) {
        ParseOptionString(optionString, parsed);
        newer = parsed.device != fromProject.device || parsed.vendor != fromProject.vendor ||
            parsed.packId != fromProject.packId || parsed.cpuType != fromProject.cpuType ||
            parsed.algorithms[0].packPath != fromProject.algorithms[0].packPath ||
            parsed.algorithms[0].fileName != fromProject.algorithms[0].fileName;
    }
    if (!project) newer = false;
    if (newer) {
        // The device table's reset type belongs to the device; the reset mode
        // (-WT) is the user's choice and survives a change of device.
        options = fromProject;
        options.resetType = std::uint32_t(DeviceResetType(options.vendor, options.device).value_or(0));
        options.reset = parsed.reset;
    } else {
        options = parsed;
    }
    Folders f = DeriveFolders(folderPath);
    if (!f.arm.empty()) options.algorithmDir = f.arm + SeparatorOf(folderPath) + "Flash";
    RangeCheck(options);
}

}  // namespace quillon::arm

/*
 * Builds the register tree the host shows and moves values between its items and the saved
 * register image. Build picks a Cortex-M layout (three variants, chosen by TreeKindOf) or the ARM7
 * layout, fills the group and item vectors, and points the shared record at their storage. Each
 * item's token holds a parent number in its high byte and a child number in its low byte. Fill and
 * FillArm7 decode the token to read a value and text from the image, then hand them to Store,
 * which sets the changed and redraw marks. Edit and EditArm7 decode the same token to write an
 * edited value back.
 */
#include "armdriver/registers.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace quillon::arm {

// Any core type not listed here gets the Cortex-M3 view.
TreeKind TreeKindOf(std::uint32_t coreType) {
    switch (coreType) {
        case 144:
        case 145:
        case 154: return TreeKind::CortexM0;
        case 148: return TreeKind::CortexM4;
        case 176:
        case 192:
        case 208: return TreeKind::Arm7;
        default: return TreeKind::CortexM3;
    }
}

// The result always starts with one sign character ("-" or a space). Negative zero compares equal
// to 0, so it also gives " 0.0".
std::string FormatFloat(double v, bool single) {
    if (v == 0) return " 0.0";
    if (std::isnan(v)) return " NaN";
    if (std::isinf(v)) return v < 0 ? "-Inf" : " Inf";
    double mag = std::fabs(v);
    char buf[64];
    std::string sign = v < 0 ? "-" : " ";
    // Exponent form is used below 1e-6 or from 100000 up, and leading zeros of the exponent are
    // dropped. Example, single 123456.0: "%.6E" gives "1.234560E+05", the mantissa is "1.234560",
    // the sign '+', the digits "05" become "5", and the result is " 1.234560E+5".
    if (mag < 1e-6 || mag >= 100000) {
        std::snprintf(buf, sizeof buf, "%.*E", single ? 6 : 14, mag);
        std::string s = buf;
        auto e = s.find('E');
        std::string mant = s.substr(0, e);
        char esign = s[e + 1];
        std::string digits = s.substr(e + 2);
        while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
        return sign + mant + "E" + esign + digits;
    }
    // Each digit before the point costs one decimal, which keeps roughly 7 (single) or 16 (double)
    // digits in all. Example, single 3.5: below 10, so 6 decimals, "3.500000", then trimmed to
    // "3.5".
    int decimals;
    int base = single ? 7 : 16;
    if (mag < 1) decimals = base;
    else if (mag < 10) decimals = base - 1;
    else if (mag < 100) decimals = base - 2;
    else if (mag < 1000) decimals = base - 3;
    else if (mag < 10000) decimals = base - 4;
    else decimals = base - 5;
    std::snprintf(buf, sizeof buf, "%.*f", decimals, mag);
    std::string s = buf;
    auto dot = s.find('.');
    // Trailing zeros are trimmed, but at least one digit stays after the point.
    if (dot != std::string::npos) {
        while (s.size() > dot + 2 && s.back() == '0') s.pop_back();
    }
    return sign + s;
}

namespace {
// Parent numbers stored in the high byte of a Cortex-M token. Each FPU word appears twice, once
// under P_S/P_D as hex and once under P_FLOAT/P_DOUBLE as a number.
constexpr std::uint8_t P_REG = 0, P_XPSR = 1, P_S = 2, P_D = 3, P_FLOAT = 4, P_DOUBLE = 5, P_FPSCR = 6;

// Upper-case hex with a "0x" prefix, zero-padded to at least `digits` digits.
std::string Hex(std::uint64_t v, int digits) {
    char b[32];
    std::snprintf(b, sizeof b, "0x%0*llX", digits, static_cast<unsigned long long>(v));
    return b;
}

// Reinterprets the bit pattern; memcpy avoids an aliasing cast.
float AsFloat(std::uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}
// `lo` becomes the low 32 bits of the double and `hi` the high 32 bits.
double AsDouble(std::uint32_t lo, std::uint32_t hi) {
    std::uint64_t b = std::uint64_t(hi) << 32 | lo;
    double d;
    std::memcpy(&d, &b, 8);
    return d;
}

struct FieldBits {
    int shift;
    int width;
};
// Field numbers match the child numbers Build adds under xPSR. Fill and Edit both use this table,
// so a field is read and written at the same bits.
FieldBits XpsrField(std::uint8_t n) {
    switch (n) {
        case 1: return {31, 1};
        case 2: return {30, 1};
        case 3: return {29, 1};
        case 4: return {28, 1};
        case 5: return {27, 1};
        case 7: return {26, 1};
        case 9: return {0, 9};    // exception number, IPSR bits 8..0 (interrupt 48 is exception 64)
        default: return {24, 1};  // the unnamed field: the Thumb bit
    }
}
// Indexed by the FPSCR child number, in the order Build adds the names from 1 on. Index 8 (RMode)
// is two bits at 22. Index 0 and anything from 15 up have width 0, so Extract gives 0 and Insert
// changes nothing.
FieldBits FpscrField(std::uint8_t n) {
    static const FieldBits kBits[15] = {{0, 0},  {31, 1}, {30, 1}, {29, 1}, {28, 1}, {26, 1}, {25, 1}, {24, 1},
                                        {22, 2}, {7, 1},  {4, 1},  {3, 1},  {2, 1},  {1, 1},  {0, 1}};
    return n < 15 ? kBits[n] : FieldBits{0, 0};
}
// A width of 0 returns 0 directly instead of building a mask.
std::uint32_t Extract(std::uint32_t w, FieldBits f) { return f.width ? (w >> f.shift) & ((1u << f.width) - 1) : 0; }
// Bits of `v` above the field width are cut off by the mask. Every width passed here is below 32,
// so the shift stays defined.
std::uint32_t Insert(std::uint32_t w, FieldBits f, std::uint32_t v) {
    std::uint32_t mask = ((1u << f.width) - 1) << f.shift;
    return (w & ~mask) | ((v << f.shift) & mask);
}
}  // namespace

namespace {
// Updates the changed and redraw marks against the kept value, then keeps the new one.
void Store(TreeItem& item, std::uint32_t value, std::uint32_t value2, const std::string& text) {
    // Cleared on each call, so redraw is set only when this fill has something new to show.
    item.redraw = 0;
    if (value != item.value || value2 != item.value2) {
        // Token 15 is parent 0, child 15 (R15). It is redrawn when it changes but never gets a
        // changed mark.
        if (item.token != 15) item.changed = 1;
        item.redraw = 1;
    } else if (item.changed) {
        item.changed = 0;
        item.redraw = 1;
    }
    // The buffer is zeroed and at most its size minus one is copied, so the text always ends in
    // NUL. Longer text is cut off.
    std::memset(item.text, 0, sizeof item.text);
    std::strncpy(item.text, text.c_str(), sizeof item.text - 1);
    item.value = value;
    item.value2 = value2;
}
}  // namespace

// The token packs parent << 8 | number. Fill, FillArm7, Edit and EditArm7 split it back the same
// way.
void RegisterTree::Add(std::uint8_t group, std::uint8_t parent, std::uint8_t number, const std::string& name) {
    TreeItem it{};
    it.one = 1;
    it.group = group;
    it.token = std::uint16_t(parent << 8 | number);
    std::strncpy(it.name, name.c_str(), sizeof it.name - 1);
    items_.push_back(it);
}

// Both vectors are cleared first, so calling Build again replaces the tree rather than adding to
// it.
void RegisterTree::Build(TreeKind kind) {
    kind_ = kind;
    groups_.clear();
    items_.clear();
    if (kind == TreeKind::Arm7) {
        BuildArm7();
        return;
    }
    bool m0 = kind == TreeKind::CortexM0;
    static const char* const kGroupNames[] = {"Core", "Banked", "System", "Internal", "FPU"};
    int groupCount = kind == TreeKind::CortexM4 ? 5 : 4;
    for (int g = 0; g < groupCount; ++g) groups_.push_back({0, std::uint8_t(g == 0 ? 1 : 0), kGroupNames[g]});

    // Children 0-15 of P_REG equal the image entries of R0-R15, so Fill reads them as s[n].
    for (int r = 0; r <= 12; ++r) Add(0, P_REG, std::uint8_t(r), "R" + std::to_string(r));
    Add(0, P_REG, 13, "R13 (SP)");
    Add(0, P_REG, 14, "R14 (LR)");
    Add(0, P_REG, 15, "R15 (PC)");
    Add(0, P_XPSR, 0, "xPSR");
    // Child 10 has an empty name and falls to XpsrField's default, bit 24.
    for (auto [n, name] : {std::pair<int, const char*>{1, "N"},
                           {2, "Z"},
                           {3, "C"},
                           {4, "V"},
                           {5, "Q"},
                           {7, "IT"},
                           {9, "ISR"},
                           {10, ""}}) {
        // The Cortex-M0 view leaves out Q and IT here, and BASEPRI, FAULTMASK, Privileged, States
        // and uSec below.
        if (m0 && (n == 5 || n == 7)) continue;
        Add(0, P_XPSR, std::uint8_t(n), name);
    }
    // 0x11 and 0x12 equal the entries kMsp (17) and kPsp (18), so Fill's n <= 18 branch reads them
    // directly.
    Add(1, P_REG, 0x11, "MSP");
    Add(1, P_REG, 0x12, "PSP");
    if (!m0) Add(2, P_REG, 0x20, "BASEPRI");
    Add(2, P_REG, 0x21, "PRIMASK");
    if (!m0) Add(2, P_REG, 0x22, "FAULTMASK");
    Add(2, P_REG, 0x23, "CONTROL");
    Add(3, P_REG, 0x30, "Mode");
    if (!m0) Add(3, P_REG, 0x31, "Privileged");
    Add(3, P_REG, 0x32, "Stack");
    if (!m0) Add(3, P_REG, 0x33, "States");
    if (!m0) Add(3, P_REG, 0x34, "uSec");
    Add(3, P_REG, 0x35, "Elapsed Time");
    if (kind == TreeKind::CortexM4) {
        // Child 0 under each FPU parent is the heading item. Register children start at 1, so S<n>
        // is child n + 1.
        Add(4, P_S, 0, "S<n>");
        for (int n = 0; n < 32; ++n) Add(4, P_S, std::uint8_t(n + 1), "S" + std::to_string(n));
        Add(4, P_D, 0, "D<n>");
        for (int n = 0; n < 16; ++n) Add(4, P_D, std::uint8_t(n + 1), "D" + std::to_string(n));
        Add(4, P_FLOAT, 0, "Float");
        for (int n = 0; n < 32; ++n) Add(4, P_FLOAT, std::uint8_t(n + 1), "S" + std::to_string(n));
        Add(4, P_DOUBLE, 0, "Double");
        for (int n = 0; n < 16; ++n) Add(4, P_DOUBLE, std::uint8_t(n + 1), "D" + std::to_string(n));
        Add(4, P_FPSCR, 0, "FPSCR");
        std::uint8_t field = 1;
        for (const char* name :
             {"N", "Z", "C", "V", "AHP", "DN", "FZ", "RMode", "IDC", "IXC", "UFC", "OFC", "DZC", "IOC"})
            Add(4, P_FPSCR, field++, name);
    }
    // The record points into the vectors' storage. Any later change to a vector can move that
    // storage, so the record is valid only until Build runs again.
    record_.groupCount = std::uint32_t(groups_.size());
    record_.itemCount = std::uint32_t(items_.size());
    record_.groups = groups_.data();
    record_.items = items_.data();
}

void RegisterTree::Fill(TreeItem& item, const SavedImage& s, const EventCounters& counters, std::uint32_t coreClock) {
    // Tokens that match no branch leave the value at 0 and the text empty, but they still go
    // through Store.
    std::uint8_t parent = std::uint8_t(item.token >> 8), n = std::uint8_t(item.token & 0xFF);
    std::uint32_t value = 0, value2 = 0;
    std::string text;
    switch (parent) {
        case P_REG:
            // Covers R0-R15, xPSR (16), MSP (17) and PSP (18), all read straight from their image
            // entries.
            if (n <= 18) {
                value = s[n];
                text = Hex(value, 8);
            } else if (n == 0x20) {
                // Entry kSpecial packs PRIMASK in bit 0, BASEPRI in bits 8-15, FAULTMASK in bit 16
                // and CONTROL in bits 24-25. The branches below and Edit use these same positions.
                value = (s[kSpecial] >> 8) & 0xFF;
                text = Hex(value, 2);
            } else if (n == 0x21) {
                value = s[kSpecial] & 1;
                text = std::to_string(value);
            } else if (n == 0x22) {
                value = (s[kSpecial] >> 16) & 1;
                text = std::to_string(value);
            } else if (n == 0x23) {
                value = (s[kSpecial] >> 24) & 3;
                text = std::to_string(value);
            } else if (n == 0x30) {
                // Mode is derived from the exception number: any nonzero number means Handler.
                value = Extract(s[kXpsr], XpsrField(9));
                text = value ? "Handler" : "Thread";
            } else if (n == 0x31) {
                value = (s[kSpecial] >> 24) & 1;
                text = value ? "Unprivileged" : "Privileged";
            } else if (n == 0x32) {
                value = (s[kSpecial] >> 25) & 1;
                text = value ? "PSP" : "MSP";
            } else if (n == 0x33) {
                value = counters.cycles;
                text = std::to_string(value);
            } else if (n == 0x34) {
                value = counters.cycles;
                char b[64];
                std::snprintf(b, sizeof b, "%.3f us",
                              double(counters.cycles) * 1000000.0 / double(coreClock ? coreClock : 1));
                text = b;
            } else if (n == 0x35) {
                // The 64-bit count is split into value and value2, so Store sees a change in
                // either half. Units are 10 ns, so 250 becomes "2.500 us".
                value = std::uint32_t(counters.elapsed);
                value2 = std::uint32_t(counters.elapsed >> 32);
                char b[64];
                std::snprintf(b, sizeof b, "%.3f us", double(counters.elapsed) / 100.0);
                text = b;
            }
            break;
        case P_XPSR:
            if (n == 0) {
                value = s[kXpsr];
                text = Hex(value, 8);
            } else {
                value = Extract(s[kXpsr], XpsrField(n));
                text = std::to_string(value);
            }
            break;
        case P_S:
        case P_FLOAT:
            if (n >= 1 && n <= 32) {
                value = s[std::size_t(kS0 + n - 1)];
                text = parent == P_S ? Hex(value, 8) : FormatFloat(AsFloat(value), true);
            }
            break;
        case P_D:
        case P_DOUBLE:
            if (n >= 1 && n <= 16) {
                // D<n> is child n + 1 and uses the word pair from kS0 + 2n, low word first.
                // Example: D3 is child 4 and uses entries 29 and 30.
                value = s[std::size_t(kS0 + 2 * (n - 1))];
                value2 = s[std::size_t(kS0 + 2 * (n - 1) + 1)];
                text = parent == P_D ? Hex(std::uint64_t(value2) << 32 | value, 16)
                                     : FormatFloat(AsDouble(value, value2), false);
            }
            break;
        case P_FPSCR:
            if (n == 0) {
                value = s[kFpscr];
                text = Hex(value, 8);
            } else if (n == 8) {
                value = Extract(s[kFpscr], FpscrField(n));
                static const char* const kModes[] = {"RN", "RP", "RM", "RZ"};
                text = kModes[value & 3];
            } else {
                value = Extract(s[kFpscr], FpscrField(n));
                text = std::to_string(value);
            }
            break;
        default: break;
    }
    Store(item, value, value2, text);
}

// Always reads 4 bytes from newValue, and 8 bytes for the D/Double parents. Returns false for
// tokens that show derived values (Mode, Stack, counters) and for out-of-range children.
bool RegisterTree::Edit(const TreeItem& item, const void* newValue, SavedImage& s, int& fpuEntry) {
    fpuEntry = -1;
    std::uint8_t parent = std::uint8_t(item.token >> 8), n = std::uint8_t(item.token & 0xFF);
    std::uint32_t v;
    std::memcpy(&v, newValue, 4);
    // SPSEL decides whether R13 mirrors MSP or PSP. The three writes below keep R13 equal to the
    // active stack pointer.
    bool spsel = (s[kSpecial] & kSpselBit) != 0;
    switch (parent) {
        case P_REG:
            if (n <= 15) {
                s[n] = v;
                if (n == kR13) s[spsel ? kPsp : kMsp] = v;
            } else if (n == 0x11) {
                s[kMsp] = v;
                if (!spsel) s[kR13] = v;
            } else if (n == 0x12) {
                s[kPsp] = v;
                if (spsel) s[kR13] = v;
            } else if (n == 0x20) {
                // These bit positions mirror the reads in Fill.
                s[kSpecial] = Insert(s[kSpecial], {8, 8}, v);
            } else if (n == 0x21) {
                s[kSpecial] = Insert(s[kSpecial], {0, 1}, v);
            } else if (n == 0x22) {
                s[kSpecial] = Insert(s[kSpecial], {16, 1}, v);
            } else if (n == 0x23) {
                s[kSpecial] = Insert(s[kSpecial], {24, 2}, v);
            } else {
                return false;
            }
            return true;
        // Child 0 replaces the whole word. A field child changes only its own bits.
        case P_XPSR: s[kXpsr] = n == 0 ? v : Insert(s[kXpsr], XpsrField(n), v); return true;
        case P_S:
        case P_FLOAT:
            if (n < 1 || n > 32) return false;
            s[std::size_t(kS0 + n - 1)] = v;
            // Tells the caller which entry to send to the target. For a D register it names the
            // low word, and the high word sits right after it.
            fpuEntry = kS0 + n - 1;
            return true;
        case P_D:
        case P_DOUBLE: {
            if (n < 1 || n > 16) return false;
            std::uint32_t words[2];
            std::memcpy(words, newValue, 8);
            s[std::size_t(kS0 + 2 * (n - 1))] = words[0];
            s[std::size_t(kS0 + 2 * (n - 1) + 1)] = words[1];
            fpuEntry = kS0 + 2 * (n - 1);
            return true;
        }
        case P_FPSCR:
            // A child number with no FPSCR field maps to width 0. The word stays unchanged, but
            // the call still reports success.
            s[kFpscr] = n == 0 ? v : Insert(s[kFpscr], FpscrField(n), v);
            fpuEntry = kFpscr;
            return true;
        default: return false;
    }
}

}  // namespace quillon::arm

namespace quillon::arm {

// ---- the ARM7 view ----
//
// Tokens: parent 0 holds registers (0x00-0x0F current R0-R15, 0x18-0x1E
// User/System R8-R14, 0x28-0x2E FIQ R8-R14, 0x3D/0x3E IRQ, 0x4D/0x4E
// Supervisor, 0x5D/0x5E Abort, 0x6D/0x6E Undefined R13/R14, 0x70 "PC $",
// 0x71 Mode); parents 1 and 2 are CPSR and the current SPSR, 3-7 the SPSRs
// of FIQ, IRQ, Supervisor, Abort and Undefined, each with its fields.

namespace {
// The bank area starts at entry 59. User/System R8-R14 sit at 59-65, FIQ R8-R14 at 66-72, SPSR_fiq
// at 73, then IRQ, SVC, ABT and UND in threes from 74 up to 85.
constexpr int kFiqBank = kArm7Bank + 7;  // R8-R14, then SPSR_fiq
constexpr int kSpsrFiq = kArm7Bank + 14;
constexpr int kModeBanks = kArm7Bank + 15;  // IRQ, SVC, ABT, UND: R13, R14, SPSR each

// These are the values of the low five CPSR bits.
enum Arm7Mode { kUser = 16, kFiq = 17, kIrq = 18, kSvc = 19, kAbt = 23, kUnd = 27, kSystem = 31 };

const char* ModeName(std::uint32_t m) {
    switch (m) {
        case kUser: return "User";
        case kFiq: return "FIQ";
        case kIrq: return "IRQ";
        case kSvc: return "Supervisor";
        case kAbt: return "About";
        case kUnd: return "Undefined";
        case kSystem: return "System";
        default: return "UNKNOW";
    }
}

// The saved-image entry of an SPSR parent (3-7), or -1.
int SpsrEntry(int parent) {
    // Example: parent 5 (Supervisor) gives kModeBanks + 3 + 2, which is entry 79.
    if (parent == 3) return kSpsrFiq;
    if (parent >= 4 && parent <= 7) return kModeBanks + 3 * (parent - 4) + 2;
    return -1;
}
// The SPSR parent of a mode (3-7), or 0 when the mode has none.
int SpsrParentOf(std::uint32_t mode) {
    switch (mode) {
        case kFiq: return 3;
        case kIrq: return 4;
        case kSvc: return 5;
        case kAbt: return 6;
        case kUnd: return 7;
        default: return 0;
    }
}

// Where a banked register lives: the current registers when its bank is the current mode's.
int BankedEntry(std::uint8_t n, std::uint32_t mode) {
    // The high nibble of the token picks the bank and the low nibble the register. Example: 0x4D
    // (Supervisor R13) reads entry 13 while in Supervisor mode. In IRQ mode the parent is 5, not
    // 4, so it reads kModeBanks + 3, which is entry 77.
    int bank = n >> 4, reg = n & 0x0F;
    bool userBank = mode == kUser || mode == kSystem;
    if (bank == 1) return userBank ? reg : kArm7Bank + (reg - 8);
    if (bank == 2) return mode == kFiq ? reg : kFiqBank + (reg - 8);
    int parent = bank + 1;  // 3 IRQ -> 4, 4 SVC -> 5 ...
    if (SpsrParentOf(mode) == parent) return reg;
    return kModeBanks + 3 * (parent - 4) + (reg - 13);
}

// Indexed by PSR child number. 5-7 are I, F and T at bits 7-5, 8 is M (bits 0-4), and 9 is the
// unnamed field, bits 8-26.
constexpr std::pair<int, int> kPsrFields[10] = {{0, 0}, {31, 1}, {30, 1}, {29, 1}, {28, 1},
                                                {7, 1}, {6, 1},  {5, 1},  {0, 5},  {8, 19}};
}  // namespace

void RegisterTree::BuildArm7() {
    static const char* const kGroups[] = {"Current",    "User/System", "Fast Interrupt", "Interrupt",
                                          "Supervisor", "About",       "Undefined",      "Internal"};
    // The second field is 1 only for the first group ("Current") and the last ("Internal").
    for (int g = 0; g < 8; ++g) groups_.push_back({0, std::uint8_t(g == 0 || g == 7 ? 1 : 0), kGroups[g]});
    // Adds a PSR heading as child 0, then its nine fields as children 1-9, matching kPsrFields.
    auto psr = [this](std::uint8_t group, std::uint8_t parent, const char* name) {
        Add(group, parent, 0, name);
        const char* fields[] = {"N", "Z", "C", "V", "I", "F", "T", "M", ""};
        for (int f = 0; f < 9; ++f) Add(group, parent, std::uint8_t(f + 1), fields[f]);
    };
    for (int r = 0; r <= 15; ++r) Add(0, 0, std::uint8_t(r), "R" + std::to_string(r));
    psr(0, 1, "CPSR");
    psr(0, 2, "SPSR");
    // A high nibble of 1 (User/System) or 2 (FIQ) in the child number is what BankedEntry decodes.
    for (int r = 8; r <= 14; ++r) Add(1, 0, std::uint8_t(0x10 + r), "R" + std::to_string(r));
    for (int r = 8; r <= 14; ++r) Add(2, 0, std::uint8_t(0x20 + r), "R" + std::to_string(r));
    psr(2, 3, "SPSR");
    for (int g = 3; g <= 6; ++g) {
        // Example: g = 3 gives 0x3D and 0x3E, with the SPSR under parent 4.
        Add(std::uint8_t(g), 0, std::uint8_t(g * 16 + 13), "R13");
        Add(std::uint8_t(g), 0, std::uint8_t(g * 16 + 14), "R14");
        psr(std::uint8_t(g), std::uint8_t(g + 1), "SPSR");
    }
    Add(7, 0, 0x70, "PC $");
    Add(7, 0, 0x71, "Mode");
    // As in Build, the record points into the vectors and must be refreshed after any rebuild.
    record_.groupCount = std::uint32_t(groups_.size());
    record_.itemCount = std::uint32_t(items_.size());
    record_.groups = groups_.data();
    record_.items = items_.data();
}

void RegisterTree::FillArm7(TreeItem& item, const SavedImage& s) {
    int parent = item.token >> 8, n = item.token & 0xFF;
    // The CPSR mode decides both where banked registers are read from and which SPSR parent 2
    // shows.
    std::uint32_t mode = s[kXpsr] & 0x1F;
    std::uint32_t value = 0;
    std::string text;
    if (parent == 0) {
        if (n <= 15) {
            value = s[std::size_t(n)];
            text = Hex(value, 8);
        } else if (n == 0x70) {
            value = s[kR15];
            text = Hex(value, 8);
        } else if (n == 0x71) {
            value = mode;
            text = ModeName(mode);
        } else {
            value = s[std::size_t(BankedEntry(std::uint8_t(n), mode))];
            text = Hex(value, 8);
        }
    } else {
        // In User or System mode, parent 2 maps to SpsrParentOf 0, which SpsrEntry turns into -1.
        int entry = parent == 1 ? kXpsr : parent == 2 ? SpsrEntry(SpsrParentOf(mode)) : SpsrEntry(parent);
        if (entry < 0) {
            text = n == 0 ? "--------" : "-";  // User and System have no SPSR
        } else if (n == 0) {
            value = s[std::size_t(entry)];
            text = Hex(value, 8);
        } else if (n <= 9) {
            auto [shift, width] = kPsrFields[n];
            value = (s[std::size_t(entry)] >> shift) & ((1u << width) - 1);
            text = n == 8 ? ModeName(value) : std::to_string(value);
        }
    }
    Store(item, value, 0, text);
}

bool RegisterTree::EditArm7(const TreeItem& item, const void* newValue, SavedImage& s) {
    int parent = item.token >> 8, n = item.token & 0xFF;
    std::uint32_t v;
    std::memcpy(&v, newValue, 4);
    std::uint32_t mode = s[kXpsr] & 0x1F;
    if (parent == 0) {
        // Token 0x70 ("PC $") writes the same entry as R15.
        if (n <= 15 || n == 0x70) s[std::size_t(n == 0x70 ? kR15 : n)] = v;
        else if (n == 0x71) s[kXpsr] = (s[kXpsr] & ~0x1Fu) | (v & 0x1F);
        else s[std::size_t(BankedEntry(std::uint8_t(n), mode))] = v;
        return true;
    }
    int entry = parent == 1 ? kXpsr : parent == 2 ? SpsrEntry(SpsrParentOf(mode)) : SpsrEntry(parent);
    // Refused when the current mode has no SPSR, or when the child is above 9.
    if (entry < 0 || n > 9) return false;
    if (n == 0) {
        s[std::size_t(entry)] = v;
    } else {
        auto [shift, width] = kPsrFields[n];
        std::uint32_t mask = ((1u << width) - 1) << shift;
        s[std::size_t(entry)] = (s[std::size_t(entry)] & ~mask) | ((v << shift) & mask);
    }
    return true;
}

}  // namespace quillon::arm

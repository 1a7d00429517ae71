/*
 * Turns a compiled command stream back into text, one opcode per line. DumpStream walks the bytes
 * with Reader, which reads big-endian operands at a moving position; each opcode case first checks
 * with `need` that its operands are all there, then formats them with Hex, MarkerName or
 * ControlText. The operand encodings match what the SVF compiler writes: a PRINT carries one of
 * the compiler's marker masks, TRST uses its mode numbers 0 to 3, and FREQUENCY stores the divider
 * minus one.
 */
#include "workbench/fpga/stream_dump.h"

#include <cstdio>

#include "workbench/fpga/command_stream.h"

namespace quillon::fpga {

namespace {

// Maps a PRINT mask back to its marker name, using the same masks the compiler's MarkerMask
// produces; CHECKID and IDCODE both compile to 0x20000, so either shows as "_CHECKID_". A mask
// with no single known marker shows as "?".
const char* MarkerName(std::uint32_t mask) {
    switch (mask) {
        case 0x20000: return "_CHECKID_";
        case 0x40000: return "_CHECKOPTION_";
        case 0x20: return "_ERASE_";
        case 0x80000: return "_PIO_";
        case 0x40: return "_PROGRAM_";
        case 0x100000: return "_PROGRAMOPTION_";
        case 0x200: return "_PROTECT_";
        case 0x80: return "_READ_";
        case 0x200000: return "_READOPTION_";
        case 0x400000: return "_TEST_";
        case 0x400: return "_UNPROTECT_";
        case 0x100: return "_VERIFY_";
        case 0x800000: return "_USERID1_";
        case 0x1000000: return "_USERID2_";
        case 0x2000000: return "_USERID3_";
        default: return "?";
    }
}

// U8, U16 and U32 do no bounds checks of their own, so each caller checks Has first. Multi-byte
// values are big-endian: bytes 01 2C read as 300.
class Reader {
public:
    explicit Reader(const std::vector<std::uint8_t>& b) : b_(b) {}
    bool Has(std::size_t n) const { return pos_ + n <= b_.size(); }
    bool AtEnd() const { return pos_ >= b_.size(); }
    std::size_t Pos() const { return pos_; }
    std::uint8_t U8() { return b_[pos_++]; }
    std::uint32_t U16() {
        std::uint32_t v = std::uint32_t(b_[pos_] << 8) | b_[pos_ + 1];
        pos_ += 2;
        return v;
    }
    std::uint32_t U32() {
        std::uint32_t v = U16() << 16;
        return v | U16();
    }

private:
    const std::vector<std::uint8_t>& b_;
    std::size_t pos_ = 0;
};

// `digits` is a minimum width only, so a value wider than that shows all of its digits.
std::string Hex(std::uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, v);
    return buf;
}

// Ranges are tested in order: 0x78..0x7F also have top bits 01, but they are taken as moves of
// 1..8 TMS bits first. For any other 01xxxxxx byte, bits 3..5 give the entry and bits 0..2 the TMS
// count minus one; for example, 0x4A gives entry=1 and tms=3.
std::string ControlText(std::uint8_t c) {
    if (c == 0x80) return "runtest";
    if (c >= 0x78 && c <= 0x7F) return "move " + std::to_string(c - 0x78 + 1) + " tms";
    if ((c & 0xC0) == 0x40)
        return "shift entry=" + std::to_string((c >> 3) & 7) + " tms=" + std::to_string((c & 7) + 1);
    return "?";
}

}  // namespace

std::string DumpStream(const std::vector<std::uint8_t>& stream, const StreamDumpOptions& options) {
    std::string out;
    Reader r(stream);
    // Caps the number of data bytes printed; for example, 100 bytes with the default of 32 show 32
    // followed by "... (68 more)".
    auto limit = [&](std::size_t n) {
        return options.MaxDataBytes == 0 || n < options.MaxDataBytes ? n : options.MaxDataBytes;
    };
    while (!r.AtEnd()) {
        const std::size_t at = r.Pos();
        const std::uint8_t op = r.U8();
        // Each line starts with the offset of its opcode, so it matches loop body positions
        // printed by ENDLOOP.
        std::string line = Hex(std::uint32_t(at), 8) + "  ";
        // When the operand runs past the end of the stream, this writes the cut-off line itself;
        // every caller then returns at once, because nothing after that point can be decoded.
        auto need = [&](std::size_t n, const char* name) {
            if (r.Has(n)) return true;
            out += line + name + " (operand cut off)\n";
            return false;
        };
        switch (op) {
            case OpEnd: line += "END"; break;
            case OpPrint: {
                if (!need(4, "PRINT")) return out;
                const std::uint32_t m = r.U32();
                line += "PRINT 0x" + Hex(m, 8) + " " + MarkerName(m);
                break;
            }
            case OpFrequency: {
                if (!need(2, "FREQUENCY")) return out;
                // The stream holds the divider minus one against a 30 MHz base; for example,
                // operand 29 gives divider 30, shown as 1000000.000 HZ.
                const std::uint32_t d = r.U16() + 1;
                char buf[64];
                std::snprintf(buf, sizeof buf, "FREQUENCY divider %u (%.3f HZ)", d, 30000000.0 / d);
                line += buf;
                break;
            }
            case OpLoop:
                if (!need(4, "LOOP")) return out;
                line += "LOOP " + std::to_string(r.U32());
                break;
            case OpEndLoop:
                if (!need(4, "ENDLOOP")) return out;
                line += "ENDLOOP body=" + Hex(r.U32(), 8);
                break;
            case OpPio: {
                if (!need(8, "PIO")) return out;
                line += "PIO ";
                for (int i = 0; i < 8; ++i) {
                    const std::uint8_t c = r.U8();
                    line += (c >= 0x20 && c < 0x7F) ? char(c) : '.';
                }
                break;
            }
            case OpTrst: {
                if (!need(1, "TRST")) return out;
                static const char* const modes[] = {"ON", "OFF", "Z", "ABSENT"};
                const std::uint8_t m = r.U8();
                line += std::string("TRST ") + (m < 4 ? modes[m] : "?");
                break;
            }
            case OpExec: line += "EXEC"; break;
            case OpExecTimeout:
                if (!need(2, "EXEC")) return out;
                line += "EXEC timeout=" + std::to_string(r.U16()) + "ms";
                break;
            case OpCount: {
                if (!need(2, "COUNT")) return out;
                const std::uint32_t c = r.U16();
                line += "COUNT " + std::to_string(c + 1);
                break;
            }
            case OpScanMode:
                if (!need(1, "SCAN")) return out;
                line += "SCAN mode=" + std::to_string(r.U8());
                break;
            case OpControl: {
                if (!need(1, "CONTROL")) return out;
                const std::uint8_t c = r.U8();
                line += "CONTROL 0x" + Hex(c, 2) + " " + ControlText(c);
                break;
            }
            case OpTms:
                if (!need(1, "TMS")) return out;
                line += "TMS 0x" + Hex(r.U8(), 2);
                break;
            case OpTdi:
            case OpTdo:
            case OpTdoMasked: {
                const char* name = op == OpTdi ? "TDI" : op == OpTdo ? "TDO" : "TDO/MASK";
                if (!need(2, name)) return out;
                // n counts entries, not bits. In a TDO/MASK scan each entry is two bytes, so the
                // second `need` checks n times the width before any data is read.
                const std::size_t n = r.U16();
                const std::size_t width = op == OpTdoMasked ? 2 : 1;
                if (!need(n * width, name)) return out;
                line += std::string(name) + " " + std::to_string(n) + ":";
                const std::size_t shown = limit(n);
                // Every entry is read even after the shown limit, so the position lands on the
                // next opcode; entries past the limit are skipped only in the text.
                for (std::size_t i = 0; i < n; ++i) {
                    const std::uint8_t a = r.U8();
                    const std::uint8_t b = width == 2 ? r.U8() : 0;
                    if (i >= shown) continue;
                    line += " ";
                    // A pair is printed second byte first: stream bytes 0F FF show as "FF/0F".
                    line += width == 2 ? Hex(b, 2) + "/" + Hex(a, 2) : Hex(a, 2);
                }
                if (shown < n) line += " ... (" + std::to_string(n - shown) + " more)";
                break;
            }
            case OpEndClockLoop:
                if (!need(4, "ENDCLOCKLOOP")) return out;
                line += "ENDCLOCKLOOP body=" + Hex(r.U32(), 8);
                break;
            case OpWait:
                if (!need(2, "WAIT")) return out;
                line += "WAIT " + std::to_string(r.U16()) + "ms";
                break;
            // An unknown opcode leaves no way to know its length, so dumping ends here.
            default: out += line + "UNDEFINED 0x" + Hex(op, 2) + "\n"; return out;
        }
        out += line + "\n";
    }
    return out;
}

}  // namespace quillon::fpga

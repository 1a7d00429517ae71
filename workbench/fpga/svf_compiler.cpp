/*
 * Compiles SVF text into the command stream the player runs. SvfCompile or SvfCompileText first
 * prepares the stream: it is cleared for a fresh program or cut back to the previous end mark for
 * an appended one. SvfContext::Run then reads tokens from the Lexer and hands each statement to a
 * handler, which updates the shared context (TAP state, end states, frequency, header and trailer
 * records) and emits opcodes. An error raised through Fail unwinds to the compile call, which
 * records one diagnostic with the lexer's line and returns the error's result. Finish ends each
 * program with an end mark, whose position lets a later non-fresh compile overwrite it along with
 * any identity check behind it.
 */
#include "workbench/fpga/svf_compiler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "workbench/fpga/svf_lexer.h"

namespace quillon::fpga {

using svf::Fail;
using svf::IsStatement;
using svf::IsTapState;
using svf::Kw;
using svf::Lexer;
using svf::Source;
using svf::Tok;
using svf::Token;
using svf::ToTapState;

namespace {

// The frequency used until a FREQUENCY statement sets one; a bare "FREQUENCY;" also returns to it.
// It divides 30 MHz exactly with a divider of 60.
constexpr std::uint64_t kDefaultFrequency = 500000;
constexpr std::size_t kMaxStatePath = 255;
constexpr std::size_t kPioMapEntries = 8;

// The status marker a PRINT statement names.
std::uint32_t MarkerMask(Kw k) {
    switch (k) {
        case Kw::CHECKID:
        case Kw::IDCODE: return 0x20000;
        case Kw::CHECKOPTION: return 0x40000;
        case Kw::ERASE: return 0x20;
        case Kw::PIOMARK: return 0x80000;
        case Kw::PROGRAM: return 0x40;
        case Kw::PROGRAMOPTION: return 0x100000;
        case Kw::PROTECT: return 0x200;
        case Kw::READ: return 0x80;
        case Kw::READOPTION: return 0x200000;
        case Kw::TEST: return 0x400000;
        case Kw::UNPROTECT: return 0x400;
        case Kw::VERIFY: return 0x100;
        case Kw::USERID1: return 0x800000;
        case Kw::USERID2: return 0x1000000;
        case Kw::USERID3: return 0x2000000;
        default: return 0;
    }
}

// value × 10^exp as a whole number; false when it is not whole or not below `limit`.
bool ScaleWhole(std::uint64_t value, std::int64_t exp, std::uint64_t limit, std::uint64_t& out) {
    if (exp >= 0) {
        for (std::int64_t i = 0; i < exp && value != 0; ++i) {
            if (value > limit / 10) return false;
            value *= 10;
        }
    } else {
        for (std::int64_t i = 0; i < -exp && value != 0; ++i) {
            if (value % 10 != 0) return false;
            value /= 10;
        }
    }
    if (value > limit) return false;
    out = value;
    return true;
}

}  // namespace

// -------------------------------------------------------------- compiler

struct SvfCompiler::SvfContext {
    SvfContext(CommandStream& s, std::vector<std::string>& d, Source& src) : stream(s), diags(d), lex(src) {}

    CommandStream& stream;
    std::vector<std::string>& diags;
    Lexer lex;

    // context
    TapState current = TapState::IDLE;
    TapState endDr = TapState::IDLE, endIr = TapState::IDLE;
    TapState runState = TapState::IDLE, runEndState = TapState::IDLE;
    std::uint64_t frequency = kDefaultFrequency;
    std::string pio = "ZZZZZZZZ";
    struct PioMapEntry {
        int direction = 1;
        std::string name;
    };
    std::vector<PioMapEntry> pioMap = std::vector<PioMapEntry>(kPioMapEntries);
    ScanRecord sir, sdr, hir, hdr, tir, tdr, identity;
    bool inLoop = false;
    std::size_t loopBody = 0;

    Token Next() { return lex.Next(); }

    void ExpectSemicolon() {
        if (!Next().Is(';')) Fail(ErrSemicolon);
    }

    // Whole number of a token below `limit`; `error` otherwise.
    std::uint64_t WholeValue(const Token& t, std::int64_t extraExp, std::uint64_t limit, int error) {
        std::uint64_t v = 0;
        // For a real token, q - p is taken as its decimal exponent and extraExp is added to it.
        // RunMicros passes 6, so a mantissa of 5 with exponent -1 seconds becomes 500000 µs. An
        // overflowing token fails before any scaling.
        if (t.overflow || !ScaleWhole(t.mant, (t.kind == Tok::Real ? t.q - t.p : 0) + extraExp, limit, v)) Fail(error);
        return v;
    }

    // --------------------------------------------------------- scan form

    struct ParsedScan {
        std::uint32_t length = 0;
        bool tdi = false, tdo = false, mask = false, smask = false;
        std::vector<std::uint8_t> vTdi, vTdo, vMask, vSmask;
    };

    // An identity scan compares only the 32-bit identification register, so its TDO, MASK and
    // SMASK are read as 4 bytes, while TDI always takes the full length. For a length of 12, n is
    // 2 bytes. Length 0 must be followed directly by ';' and yields an empty scan.
    ParsedScan ParseScanForm(bool identityScan) {
        ParsedScan s;
        Token t = Next();
        if (t.kind != Tok::Integer) Fail(ErrLength);
        if (t.overflow || t.mant > kMaxScanBits) Fail(ErrVectorTooLong);
        s.length = std::uint32_t(t.mant);
        if (s.length == 0) {
            ExpectSemicolon();
            return s;
        }
        const std::size_t n = (std::size_t(s.length) + 7) / 8;
        const std::size_t compareBytes = identityScan ? 4 : n;
        for (;;) {
            t = Next();
            if (t.Is(';')) break;
            bool* seen = nullptr;
            std::vector<std::uint8_t>* vec = nullptr;
            std::size_t bytes = compareBytes;
            if (t.IsKw(Kw::TDI)) {
                seen = &s.tdi;
                vec = &s.vTdi;
                bytes = n;
            } else if (t.IsKw(Kw::TDO)) {
                seen = &s.tdo;
                vec = &s.vTdo;
            } else if (t.IsKw(Kw::MASK)) {
                seen = &s.mask;
                vec = &s.vMask;
            } else if (t.IsKw(Kw::SMASK)) {
                seen = &s.smask;
                vec = &s.vSmask;
            } else Fail(ErrScanPart);
            // Naming the same part twice in one statement is an error rather than a silent
            // override.
            if (*seen) Fail(ErrDuplicate);
            *seen = true;
            if (!Next().Is('(')) Fail(ErrOpenParen);
            lex.ReadVector(*vec, bytes);
        }
        return s;
    }

    // Merges a parsed statement into its record: vectors not given are
    // reused while the length stays the same.
    void Merge(ScanRecord& r, ParsedScan& s) {
        // A zero-length statement clears the record, so a header or trailer set to 0 stops being
        // added to scans.
        if (s.length == 0) {
            r = ScanRecord{};
            return;
        }
        // When the length changes, earlier vectors no longer fit: TDI must then be given, and MASK
        // and SMASK fall back to all ones. When the length stays the same, an omitted TDI, MASK or
        // SMASK keeps its previous bytes. TDO counts only for the statement that names it, since
        // HasTdo is set afresh each time.
        const bool sameLength = s.length == r.Length;
        const std::size_t n = (std::size_t(s.length) + 7) / 8;
        if (s.tdi) r.Tdi = std::move(s.vTdi);
        else if (!sameLength) Fail(ErrTdi);
        r.HasTdi = true;
        r.HasTdo = s.tdo;
        if (s.tdo) r.Tdo = std::move(s.vTdo);
        r.HasMask = s.mask;
        if (s.mask) r.Mask = std::move(s.vMask);
        else if (!sameLength) r.Mask.assign(n, 0xFF);
        r.HasSmask = s.smask;
        if (s.smask) r.Smask = std::move(s.vSmask);
        else if (!sameLength) r.Smask.assign(n, 0xFF);
        r.Length = s.length;
    }

    // Bits are LSB-first within each byte: bit i of src is bit i%8 of byte i/8. With at=3, source
    // bit 0 lands in bit 3 of dst byte 0. Only set bits are ORed in, so dst must start zeroed. A
    // short src acts as zeros.
    static void CopyBits(std::vector<std::uint8_t>& dst, std::size_t at, const std::vector<std::uint8_t>& src,
                         std::size_t bits) {
        for (std::size_t i = 0; i < bits; ++i) {
            const std::size_t byte = i / 8;
            if (byte < src.size() && (src[byte] >> (i % 8)) & 1)
                dst[(at + i) / 8] = std::uint8_t(dst[(at + i) / 8] | (1u << ((at + i) % 8)));
        }
    }

    // Header bits are shifted first, then the statement's own bits, then the
    // trailer, as for a chain with bypassed devices on both sides.
    ScanRecord WithHeaderTrailer(const ScanRecord& head, const ScanRecord& body, const ScanRecord& tail) {
        // The length is summed in 64 bits so that three records near the limit cannot wrap before
        // the check. Example: header 1, body 8 and trailer 2 give 11 bits in 2 bytes, with the
        // body at bits 1..8.
        const std::uint64_t total = std::uint64_t(head.Length) + body.Length + tail.Length;
        if (total > kMaxScanBits) Fail(ErrVectorTooLong);
        ScanRecord r;
        r.Length = std::uint32_t(total);
        const std::size_t n = r.ByteCount();
        r.HasTdi = true;
        r.Tdi.assign(n, 0);
        const ScanRecord* parts[3] = {&head, &body, &tail};
        std::size_t at = 0;
        const bool anyTdo = head.HasTdo || body.HasTdo || tail.HasTdo;
        if (anyTdo) {
            r.HasTdo = true;
            r.HasMask = true;  // parts without an expected value are masked out
            r.Tdo.assign(n, 0);
            r.Mask.assign(n, 0);
        }
        for (const ScanRecord* p : parts) {
            CopyBits(r.Tdi, at, p->Tdi, p->Length);
            if (p->HasTdo) {
                CopyBits(r.Tdo, at, p->Tdo, p->Length);
                if (p->HasMask) {
                    CopyBits(r.Mask, at, p->Mask, p->Length);
                } else {
                    std::vector<std::uint8_t> ones(p->ByteCount(), 0xFF);
                    CopyBits(r.Mask, at, ones, p->Length);
                }
            }
            at += p->Length;
        }
        return r;
    }

    // The TAP path string holds the last move first, as in StatementState: the exit path from
    // shift to the end state leads, and the entry path follows at the end. entry.size() is passed
    // so that the entry part can be told apart. `current` moves to the end state before emitting,
    // because the scan leaves the TAP there.
    void Scan(bool ir, const ScanRecord& record) {
        if (record.Length == 0) return;
        const TapState shift = ir ? TapState::IRSHIFT : TapState::DRSHIFT;
        const TapState end = ir ? endIr : endDr;
        const std::string_view entry = PathTable(current, shift);
        std::string path(PathTable(shift, end));
        path.append(entry);
        const ScanRecord& head = ir ? hir : hdr;
        const ScanRecord& tail = ir ? tir : tdr;
        current = end;
        if (head.Length == 0 && tail.Length == 0) {
            stream.EmitScan(record, path, entry.size(), frequency);
        } else {
            stream.EmitScan(WithHeaderTrailer(head, record, tail), path, entry.size(), frequency);
        }
    }

    // -------------------------------------------------------- statements

    void StatementEndState(TapState& target) {
        Token t = Next();
        // Only a stable state is accepted here, since the TAP must be able to stay there after
        // each scan.
        if (t.kind != Tok::Keyword || !IsTapState(t.kw) || !IsStableState(ToTapState(t.kw))) Fail(ErrStableState);
        target = ToTapState(t.kw);
        ExpectSemicolon();
    }

    void StatementFrequency() {
        Token t = Next();
        std::uint64_t f = kDefaultFrequency;
        if (!t.Is(';')) {
            if (!t.IsNumber()) Fail(ErrSemicolon);
            if (!Next().IsKw(Kw::HZ)) Fail(ErrHz);
            // A value too large for 64 bits is simply above the 10 MHz limit.
            const std::int64_t e = t.kind == Tok::Real ? t.q - t.p : 0;
            // When the token overflows, v stays at UINT64_MAX. A value that is not whole (negative
            // exponent) is rejected, and one too large to scale is treated as UINT64_MAX, so both
            // end up clamped to 10 MHz.
            std::uint64_t v = UINT64_MAX;
            if (!t.overflow && !ScaleWhole(t.mant, e, UINT64_MAX, v)) {
                if (e < 0) Fail(ErrUnsigned);
                v = UINT64_MAX;
            }
            f = v;
            if (f > 10000000) f = 10000000;
            if (f < 1000) Fail(ErrFrequencyRange);
            ExpectSemicolon();
        }
        frequency = f;
        // The divider is 30 MHz / f rounded from its first decimal. At 1 MHz it is (300 + 5) / 10
        // = 30, exact. At 7 MHz it is (42 + 5) / 10 = 4, and since 4 × 7 MHz is not 30 MHz, a
        // warning gives the real rate of 7500000.000 HZ. The stream stores the divider minus one.
        const std::uint64_t divider = (300000000 / f + 5) / 10;
        if (divider * f != 30000000) {
            char text[32];
            std::snprintf(text, sizeof text, "%12.3f", 30000000.0 / double(divider));
            Warning(WarnFrequencyAdjusted, std::string(text) + "HZ");
        }
        stream.StreamPut(OpFrequency);
        stream.Put16(std::uint32_t(divider - 1));
    }

    void StatementScan(Kw kw) {
        // Header and trailer statements only update their records. SIR and SDR merge and then scan
        // at once. IDCODE only stores its scan, which Finish plays after the end mark.
        ParsedScan s = ParseScanForm(kw == Kw::IDCODE);
        switch (kw) {
            case Kw::HDR: Merge(hdr, s); break;
            case Kw::HIR: Merge(hir, s); break;
            case Kw::TDR: Merge(tdr, s); break;
            case Kw::TIR: Merge(tir, s); break;
            case Kw::SIR:
                Merge(sir, s);
                Scan(true, sir);
                break;
            case Kw::SDR:
                Merge(sdr, s);
                Scan(false, sdr);
                break;
            case Kw::IDCODE: {
                ScanRecord r;
                r.Length = s.length;
                if (s.length != 0) {
                    r.HasTdi = s.tdi;
                    // Missing identity vectors default to a zero TDI of full length, and to a
                    // 4-byte zero TDO, all-ones MASK and all-ones SMASK.
                    r.Tdi = s.tdi ? std::move(s.vTdi) : std::vector<std::uint8_t>(r.ByteCount(), 0);
                    r.HasTdo = s.tdo;
                    r.Tdo = s.tdo ? std::move(s.vTdo) : std::vector<std::uint8_t>(4, 0);
                    r.HasMask = s.mask;
                    r.Mask = s.mask ? std::move(s.vMask) : std::vector<std::uint8_t>(4, 0xFF);
                    r.HasSmask = s.smask;
                    r.Smask = s.smask ? std::move(s.vSmask) : std::vector<std::uint8_t>(4, 0xFF);
                }
                identity = std::move(r);
                break;
            }
            default: break;
        }
    }

    std::uint32_t RunCount(const Token& t) { return std::uint32_t(WholeValue(t, 0, UINT32_MAX, ErrUnsigned)); }
    std::uint32_t RunMicros(const Token& t) { return std::uint32_t(WholeValue(t, 6, UINT32_MAX, ErrUnsigned)); }

    void StatementRuntest() {
        std::uint32_t count = 0, minTime = 0, maxTime = 0;
        Token t = Next();
        if (t.kind == Tok::Keyword && IsTapState(t.kw)) {
            // A named run state is the default for later RUNTESTs too, and
            // the end state unless ENDSTATE names another.
            if (!IsStableState(ToTapState(t.kw))) Fail(ErrStableState);
            // The remembered run state is replaced here, so a later RUNTEST that names no state
            // clocks in this one.
            runState = runEndState = ToTapState(t.kw);
            t = Next();
        }
        // Up to two number-and-unit groups are read, a clock count in TCK or SCK and a minimum
        // time in SEC, in either order; a unit given twice keeps its last value.
        for (int group = 0; group < 2 && t.IsNumber(); ++group) {
            const Token unit = Next();
            if (unit.IsKw(Kw::TCK) || unit.IsKw(Kw::SCK)) count = RunCount(t);
            else if (unit.IsKw(Kw::SEC)) minTime = RunMicros(t);
            else Fail(ErrRunUnit);
            t = Next();
        }
        while (!t.Is(';')) {
            if (t.IsKw(Kw::MAXIMUM)) {
                const Token v = Next();
                if (!v.IsNumber()) Fail(ErrTime);
                if (!Next().IsKw(Kw::SEC)) Fail(ErrSec);
                maxTime = RunMicros(v);
            } else if (t.IsKw(Kw::ENDSTATE)) {
                const Token s = Next();
                if (s.kind != Tok::Keyword || !IsTapState(s.kw) || !IsStableState(ToTapState(s.kw)))
                    Fail(ErrStableState);
                runEndState = ToTapState(s.kw);
            } else {
                Fail(ErrSyntax);
            }
            t = Next();
        }
        // The tick is in microseconds per clock: at 1 MHz a minimum of 1000 µs needs 1000 clocks.
        // The count used is the larger of the clock count and the minimum time, capped by MAXIMUM
        // when one is given; for example, 100 TCK with MAXIMUM 50E-6 SEC at 1 MHz runs 50 clocks.
        const double tick = 1000000.0 / double(frequency);
        const double cMin = minTime ? std::trunc(double(minTime) / tick) : 0.0;
        const double cMax = maxTime ? std::trunc(double(maxTime) / tick) : 0.0;
        double c = std::max(double(count), cMin);
        if (cMax != 0 && cMax < c) c = cMax;
        if (c > double(UINT32_MAX)) Fail(ErrUnsigned);
        count = std::uint32_t(c);
        // The player keeps one loop counter: a clock loop inside an SVF loop
        // would overwrite the SVF loop's count.
        if (inLoop && count > 65536) Fail(ErrClockLoopInLoop);
        // The clocks always run in the run state, named or remembered from the
        // previous RUNTEST (IDLE at first), and the TAP then goes on to the end
        // state. Clocking wherever the last scan left the TAP is not enough:
        // Quartus files say ENDIR IRPAUSE and follow STARTUP with a bare
        // "RUNTEST n TCK", so the instruction would wait in IRPAUSE, never
        // updated, while its start-up clocks went by and the device stayed
        // out of user mode. An empty path (already there) writes nothing.
        stream.EmitTmsMove(PathTable(current, runState), frequency);
        current = runState;
        stream.EmitClocks(count, frequency);
        stream.EmitTmsMove(PathTable(runState, runEndState), frequency);
        current = runEndState;
    }

    void StatementState() {
        std::string path;
        bool any = false;
        for (Token t = Next(); !t.Is(';'); t = Next()) {
            if (t.kind != Tok::Keyword || !IsTapState(t.kw)) Fail(ErrState);
            const TapState s = ToTapState(t.kw);
            // Each later move is put in front, so the string holds the last move first, the order
            // Scan uses too. The 255 limit applies to the whole path, not to each hop.
            path.insert(0, PathTable(current, s));
            if (path.size() > kMaxStatePath) Fail(ErrStatePathTooLong);
            current = s;
            any = true;
        }
        if (!any) Fail(ErrState);
        stream.EmitTmsMove(path, frequency);
    }

    void StatementTrst() {
        const Token t = Next();
        std::uint8_t mode;
        if (t.IsKw(Kw::ON)) mode = 0;
        else if (t.IsKw(Kw::OFF)) mode = 1;
        else if (t.IsKw(Kw::Z)) mode = 2;
        else if (t.IsKw(Kw::ABSENT)) mode = 3;
        else Fail(ErrTrst);
        ExpectSemicolon();
        stream.StreamPut(OpTrst);
        stream.StreamPut(mode);
    }

    void StatementPio() {
        if (!Next().Is('(')) Fail(ErrOpenParen);
        // The PIO operand is written as one byte per character of the vector the lexer returns.
        pio = lex.ReadPioVector();
        ExpectSemicolon();
        stream.StreamPut(OpPio);
        for (char ch : pio) stream.StreamPut(std::uint8_t(ch));
    }

    void StatementPiomap() {
        if (!Next().Is('(')) Fail(ErrOpenParen);
        std::size_t used = 0;
        for (;;) {
            Token t = Next();
            if (t.Is(')')) break;
            // Reaching ';' or the end of input before ')' counts as a missing ')', not as a bad
            // direction.
            if (t.Is(';') || t.kind == Tok::End) Fail(ErrCloseParen);
            int direction;
            if (t.IsKw(Kw::IN)) direction = 0;
            else if (t.IsKw(Kw::INOUT)) direction = 1;
            else if (t.IsKw(Kw::OUT)) direction = 2;
            else Fail(ErrDirection);
            const Token name = Next();
            if (name.Is(';') || name.kind == Tok::End) Fail(ErrCloseParen);
            // Only 8 entries exist; each PIOMAP fills them from the first one, and a ninth pair is
            // an error.
            if (used == kPioMapEntries) Fail(ErrPiomapFull);
            pioMap[used].direction = direction;
            pioMap[used].name = name.text;
            ++used;
        }
        ExpectSemicolon();
    }

    void StatementLoop() {
        if (inLoop) Fail(ErrNestedLoop);
        const Token t = Next();
        if (t.kind != Tok::Integer || t.overflow || t.mant > UINT32_MAX) Fail(ErrLoopCounter);
        ExpectSemicolon();
        stream.StreamPut(OpLoop);
        stream.Put32(std::uint32_t(t.mant));
        // The body position is the byte right after the LOOP operand; ENDLOOP writes it so the
        // player can jump back to it.
        loopBody = stream.WritePosition();
        inLoop = true;
    }

    void StatementEndLoop() {
        if (!inLoop) Fail(ErrNoLoop);
        ExpectSemicolon();
        stream.StreamPut(OpEndLoop);
        stream.Put32(std::uint32_t(loopBody));
        inLoop = false;
    }

    void StatementWait() {
        std::uint64_t ms = 1;
        Token t = Next();
        if (t.kind == Tok::Integer) {
            // Times are 32-bit values; a longer wait is held there rather than
            // writing pauses without end.
            ms = t.overflow ? UINT32_MAX : std::min<std::uint64_t>(t.mant, UINT32_MAX);
            t = Next();
        }
        if (!t.Is(';')) Fail(ErrSemicolon);
        // One pause holds at most 65535 ms; longer waits become several.
        do {
            // Example: 150000 ms becomes pauses of 65535, 65535 and 18930. A bare WAIT pauses 1
            // ms, and WAIT 0 still writes one pause of 0.
            const std::uint64_t part = std::min<std::uint64_t>(ms, 65535);
            stream.StreamPut(OpWait);
            stream.Put16(std::uint32_t(part));
            ms -= part;
        } while (ms > 0);
    }

    void StatementPrint() {
        const Token t = Next();
        // Only keywords with a marker mask are accepted. CHECKID and IDCODE give the same mask.
        const std::uint32_t mask = t.kind == Tok::Keyword ? MarkerMask(t.kw) : 0;
        if (mask == 0) Fail(ErrPrint);
        ExpectSemicolon();
        stream.StreamPut(OpPrint);
        stream.Put32(mask);
    }

    void Finish() {
        if (inLoop) Fail(ErrLoopNotClosed);
        // The mark's position is kept so that a later compile with fresh false truncates here and
        // overwrites both this end byte and any identity check after it.
        stream.EndMarkPosition = static_cast<long long>(stream.WritePosition());
        stream.StreamPut(OpEnd);
        if (identity.Length != 0) {
            // Identity check after the end mark: instruction scan without a
            // comparison, then the 32-bit identification register.
            ScanRecord ir = identity;
            ir.HasTdo = false;
            ir.HasMask = false;
            // These scans follow the program's end state, header, trailer and frequency, because
            // they run after the final statement.
            Scan(true, ir);
            ScanRecord dr;
            dr.Length = 32;
            dr.HasTdi = true;
            dr.Tdi.assign(4, 0);
            dr.HasTdo = identity.HasTdo;
            dr.Tdo = identity.Tdo;
            dr.HasMask = identity.HasMask;
            dr.Mask = identity.Mask;
            Scan(false, dr);
            stream.StreamPut(OpEnd);
        }
    }

    // Each handler reads its statement through the closing ';', so the next token is always the
    // start of a statement or the end of input.
    void Run() {
        for (;;) {
            const Token t = Next();
            if (t.kind == Tok::End) break;
            if (t.kind != Tok::Keyword || !IsStatement(t.kw)) Fail(ErrCommand);
            switch (t.kw) {
                case Kw::ENDDR: StatementEndState(endDr); break;
                case Kw::ENDIR: StatementEndState(endIr); break;
                case Kw::FREQUENCY: StatementFrequency(); break;
                case Kw::HDR:
                case Kw::HIR:
                case Kw::TDR:
                case Kw::TIR:
                case Kw::SIR:
                case Kw::SDR:
                case Kw::IDCODE: StatementScan(t.kw); break;
                case Kw::RUNTEST: StatementRuntest(); break;
                case Kw::STATE: StatementState(); break;
                case Kw::TRST: StatementTrst(); break;
                case Kw::PIO: StatementPio(); break;
                case Kw::PIOMAP: StatementPiomap(); break;
                case Kw::LOOP: StatementLoop(); break;
                case Kw::ENDLOOP: StatementEndLoop(); break;
                case Kw::WAIT: StatementWait(); break;
                case Kw::PRINT: StatementPrint(); break;
                default: Fail(ErrCommand);
            }
        }
        Finish();
    }

    // ------------------------------------------------------- diagnostics

    void Record(int kind, int number, const std::string& extra) {
        // The line number comes from the lexer at the moment of reporting, so an error points at
        // the line where parsing stopped.
        std::string s = ProgrammerText(kind) + ": " + " (" + ProgrammerText(MsgLine) + " " +
            std::to_string(lex.DiagnosticLine()) + ") " + ProgrammerText(number) + extra;
        if (s.size() > kMaxDiagnosticLength) s.resize(kMaxDiagnosticLength);
        // When the list is full, its last entry is replaced, so it keeps the first diagnostics
        // plus the most recent one.
        if (diags.size() >= kMaxDiagnostics) diags.back() = std::move(s);
        else diags.push_back(std::move(s));
    }
    void Warning(int number, const std::string& extra) { Record(MsgWarning, number, extra); }
};

std::string ProgrammerText(int number) {
    switch (number) {
        case MsgLine: return "Line";
        case MsgError: return "ERROR";
        case MsgWarning: return "WARNING";
        case ErrSemicolon: return "\";\" expected";
        case ErrOpenParen: return "\"(\" expected";
        case ErrCloseParen: return "\")\" expected";
        case ErrLength: return "\"LENGTH\" expected";
        case ErrDuplicate: return "Duplicate define";
        case ErrScanPart: return "\"TDI, TDO, MASK, SMASK\" expected";
        case ErrLoopCounter: return "\"LOOP COUNTER\" expected";
        case ErrStableState: return "\"STABLE STATE\" expected";
        case ErrState: return "\"STATE\" expected";
        case ErrHz: return "\"HZ\" expected";
        case ErrUnsigned: return "\"Unsigned decimal integer\" expected";
        case ErrTdi: return "\"TDI\" expected";
        case ErrDirection: return "\"IN, OUT, INOUT\" expected";
        case ErrRunUnit: return "\"TCK, SCK, SEC\" expected";
        case ErrTime: return "\"TIME\" expected";
        case ErrSec: return "\"SEC\" expected";
        case ErrSyntax: return "Syntax error";
        case ErrTrst: return "\"ON, OFF, Z, ABSENT\" expected";
        case ErrCommand: return "Invalid SVF command";
        case ErrFileRead: return "File reading error";
        case ErrCharacter: return "Invalid character";
        case ErrPrint: return "\"PRINT STATE\" expected";
        case ErrNestedLoop: return "\"LOOP\" can not in LOOP";
        case ErrNoLoop: return "No \"LOOP\" found";
        case ErrTooLarge: return "SVF file to large";
        case ErrVectorTooLong: return "\"LENGTH\" over 134217728 bits";
        case ErrPiomapFull: return "\"PIOMAP\" over 8 entries";
        case ErrStatePathTooLong: return "\"STATE\" path over 255 TCK";
        case ErrClockLoopInLoop: return "\"RUNTEST\" over 65536 TCK can not in LOOP";
        case ErrLoopNotClosed: return "\"ENDLOOP\" expected";
        case ErrFrequencyRange: return "\"FREQUENCY\" must between 1K .. 10M";
        case WarnFrequencyAdjusted: return "\"FREQUENCY\" adjust to ";
        default: return "undefined error";
    }
}

SvfCompiler::SvfCompiler(CommandStream& stream) : stream_(stream) {}
SvfCompiler::~SvfCompiler() = default;

namespace {

void PrepareStream(CommandStream& stream, bool fresh) {
    if (fresh) {
        stream.Clear();
    } else if (stream.EndMarkPosition >= 0 &&
               static_cast<std::size_t>(stream.EndMarkPosition) < stream.WritePosition()) {
        // Resume at the end mark of the program before; without one (the
        // earlier compile failed) nothing is cut, as no byte is known to be a mark.
        stream.Truncate(static_cast<std::size_t>(stream.EndMarkPosition));
    }
    // A compile that fails before Finish leaves no mark, so a later append cuts nothing off this
    // stream.
    stream.EndMarkPosition = -1;
}

}  // namespace

int SvfCompiler::SvfCompile(const std::filesystem::path& path, bool fresh) {
    diagnostics_.clear();
    PrepareStream(stream_, fresh);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // An unopened file still gets an empty source, so that the context, and with it Record's line
    // number, exist when ErrFileRead is raised inside the try.
    Source src = f ? Source(f) : Source(std::string_view());
    SvfContext impl(stream_, diagnostics_, src);
    int result = SvfOk;
    try {
        if (!f) Fail(ErrFileRead);
        impl.Run();
    } catch (const EAssembleException& e) {
        impl.Record(MsgError, e.Number, "");
        result = e.Result;
    }
    if (f) std::fclose(f);
    return result;
}

int SvfCompiler::SvfCompileText(std::string_view text, bool fresh) {
    diagnostics_.clear();
    PrepareStream(stream_, fresh);
    Source src(text);
    SvfContext impl(stream_, diagnostics_, src);
    try {
        impl.Run();
    } catch (const EAssembleException& e) {
        impl.Record(MsgError, e.Number, "");
        return e.Result;
    }
    return SvfOk;
}

// The first file starts a fresh stream, and each appended file resumes at the previous end mark.
// Appending stops at the first failure, whose result is returned. Diagnostics from every compile
// that ran are collected in order.
SvfCompileOutcome SvfCompileFiles(const std::filesystem::path& first,
                                  const std::vector<std::filesystem::path>& appended) {
    SvfCompileOutcome out;
    CommandStream stream;
    SvfCompiler compiler(stream);
    out.Result = compiler.SvfCompile(first, true);
    out.Diagnostics = compiler.DiagnosticList();
    for (std::size_t i = 0; out.Result == SvfOk && i < appended.size(); ++i) {
        out.Result = compiler.SvfCompile(appended[i], false);
        out.Diagnostics.insert(out.Diagnostics.end(), compiler.DiagnosticList().begin(),
                               compiler.DiagnosticList().end());
    }
    out.Stream = stream.Bytes();
    return out;
}

}  // namespace quillon::fpga

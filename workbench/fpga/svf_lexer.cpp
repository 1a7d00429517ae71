/*
 * Turns SVF source into tokens for the compiler, reading either a file or text in memory. Source
 * refills its buffer block by block and upper-cases every letter as it arrives, so the keyword
 * table, letter test and hex table only need capitals. Lexer::Next skips blanks, line ends and "!"
 * or "//" comments, then returns a keyword, identifier, number, punctuation or End token.
 * ReadVector and ReadPioVector read the body of a parenthesised vector after its "(", and share
 * the line counter and afterLineEnd_ flag with Next. Every error leaves through Fail as an
 * exception carrying the message number and the compile result.
 */
#include "workbench/fpga/svf_lexer.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "workbench/fpga/svf_compiler.h"

namespace quillon::fpga::svf {

namespace {

// Built once on first use as a function-local static; keys are capitals because input is already
// upper-cased, and t.text is looked up after truncation to 32 characters.
const std::unordered_map<std::string_view, Kw>& KeywordTable() {
    static const std::unordered_map<std::string_view, Kw> table = {
        {"ENDDR", Kw::ENDDR},
        {"ENDIR", Kw::ENDIR},
        {"FREQUENCY", Kw::FREQUENCY},
        {"HDR", Kw::HDR},
        {"HIR", Kw::HIR},
        {"LOOP", Kw::LOOP},
        {"ENDLOOP", Kw::ENDLOOP},
        {"PIO", Kw::PIO},
        {"PIOMAP", Kw::PIOMAP},
        {"RUNTEST", Kw::RUNTEST},
        {"SDR", Kw::SDR},
        {"SIR", Kw::SIR},
        {"STATE", Kw::STATE},
        {"TDR", Kw::TDR},
        {"TIR", Kw::TIR},
        {"TRST", Kw::TRST},
        {"WAIT", Kw::WAIT},
        {"_IDCODE_", Kw::IDCODE},
        {"_PRINT_", Kw::PRINT},
        {"TDI", Kw::TDI},
        {"TDO", Kw::TDO},
        {"MASK", Kw::MASK},
        {"SMASK", Kw::SMASK},
        {"ENDSTATE", Kw::ENDSTATE},
        {"MAXIMUM", Kw::MAXIMUM},
        {"HZ", Kw::HZ},
        {"SCK", Kw::SCK},
        {"SEC", Kw::SEC},
        {"TCK", Kw::TCK},
        {"RESET", Kw::RESET},
        {"IDLE", Kw::IDLE},
        {"DRSELECT", Kw::DRSELECT},
        {"DRCAPTURE", Kw::DRCAPTURE},
        {"DRSHIFT", Kw::DRSHIFT},
        {"DREXIT1", Kw::DREXIT1},
        {"DRPAUSE", Kw::DRPAUSE},
        {"DREXIT2", Kw::DREXIT2},
        {"DRUPDATE", Kw::DRUPDATE},
        {"IRSELECT", Kw::IRSELECT},
        {"IRCAPTURE", Kw::IRCAPTURE},
        {"IRSHIFT", Kw::IRSHIFT},
        {"IREXIT1", Kw::IREXIT1},
        {"IRPAUSE", Kw::IRPAUSE},
        {"IREXIT2", Kw::IREXIT2},
        {"IRUPDATE", Kw::IRUPDATE},
        {"IN", Kw::IN},
        {"INOUT", Kw::INOUT},
        {"OUT", Kw::OUT},
        {"ON", Kw::ON},
        {"OFF", Kw::OFF},
        {"Z", Kw::Z},
        {"ABSENT", Kw::ABSENT},
        {"_CHECKID_", Kw::CHECKID},
        {"_CHECKOPTION_", Kw::CHECKOPTION},
        {"_ERASE_", Kw::ERASE},
        {"_PIO_", Kw::PIOMARK},
        {"_PROGRAM_", Kw::PROGRAM},
        {"_PROGRAMOPTION_", Kw::PROGRAMOPTION},
        {"_PROTECT_", Kw::PROTECT},
        {"_READ_", Kw::READ},
        {"_READOPTION_", Kw::READOPTION},
        {"_TEST_", Kw::TEST},
        {"_UNPROTECT_", Kw::UNPROTECT},
        {"_VERIFY_", Kw::VERIFY},
        {"_USERID1_", Kw::USERID1},
        {"_USERID2_", Kw::USERID2},
        {"_USERID3_", Kw::USERID3},
    };
    return table;
}

inline bool IsLetter(int c) { return c >= 'A' && c <= 'Z'; }
inline bool IsDigit(int c) { return c >= '0' && c <= '9'; }
// Returns -1 for anything outside 0-9 and A-F; lower case never reaches here because Refill
// upper-cases it.
inline int HexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
// Characters inside a vector: a digit's value, kSkip for separators, kStop
// for what ends or interrupts the digits (")", ";", 0x1A, line ends).
constexpr int kSkip = -1;
constexpr int kStop = -2;
// Built at compile time: every byte that is neither a hex digit nor a stop is kSkip, so blanks,
// tabs and any other character such as 'G' are ignored between digits of a vector.
struct HexTable {
    int v[256];
    constexpr HexTable() : v() {
        for (int c = 0; c < 256; ++c) {
            v[c] = kSkip;
            if (c >= '0' && c <= '9') v[c] = c - '0';
            if (c >= 'A' && c <= 'F') v[c] = c - 'A' + 10;
            if (c == ')' || c == ';' || c == 0x1A || c == '\r' || c == '\n') v[c] = kStop;
        }
    }
    constexpr int operator[](std::uint8_t c) const { return v[c]; }
};
constexpr HexTable kHexTable;

// The c != 0 test is needed because strchr would find the terminating NUL for 0 and report it as
// punctuation.
inline bool IsSinglePunct(int c) { return c != 0 && std::strchr("#(),:;=[]%&*+-.<>^", c) != nullptr; }

// Keeps the last 2 × bytes hexadecimal digits of a vector, packed two to a
// byte, so a literal with many surplus digits costs no more memory than
// the vector itself.
class DigitRing {
public:
    // Holds cap_ = 2 × bytes digits; an even next_ writes the low nibble, an odd one the high
    // nibble. With bytes = 1 and digits 1, 2, 3, the 3 overwrites the 1, leaving ring_[0] = 0x23.
    explicit DigitRing(std::size_t bytes) : cap_(bytes * 2), ring_(bytes) {}
    void Push(int v) {
        // A zero-byte vector keeps no digits, so any digits read are dropped.
        if (cap_ == 0) return;
        std::uint8_t& b = ring_[next_ >> 1];
        b = (next_ & 1) ? std::uint8_t((b & 0x0F) | (v << 4)) : std::uint8_t((b & 0xF0) | v);
        if (++next_ == cap_) next_ = 0;
        if (kept_ < cap_) ++kept_;
    }
    // Byte i of the vector: its two digits counted from the right end.
    void Fill(std::vector<std::uint8_t>& out) const {
        // Walks backwards from the newest digit: digit j lands in byte j/2, low nibble when j is
        // even. For the 1, 2, 3 example out[0] becomes 0x23; bytes beyond the digits kept stay 0.
        out.assign(cap_ / 2, 0);
        std::size_t k = next_;
        for (std::size_t j = 0; j < kept_; ++j) {
            k = k == 0 ? cap_ - 1 : k - 1;
            const std::uint8_t nib = (k & 1) ? std::uint8_t(ring_[k >> 1] >> 4) : std::uint8_t(ring_[k >> 1] & 0x0F);
            out[j >> 1] = std::uint8_t(out[j >> 1] | ((j & 1) ? nib << 4 : nib));
        }
    }

private:
    std::size_t cap_;
    std::vector<std::uint8_t> ring_;
    std::size_t next_ = 0, kept_ = 0;
};

}  // namespace

// Both ranges rely on the Kw enumerators being declared contiguously in these orders.
bool IsStatement(Kw k) { return k >= Kw::ENDDR && k <= Kw::PRINT; }
bool IsTapState(Kw k) { return k >= Kw::RESET && k <= Kw::IRUPDATE; }
// Offsets from RESET, so RESET maps to TapState 0; TapState must list the states in the same order
// as Kw.
TapState ToTapState(Kw k) { return static_cast<TapState>(static_cast<int>(k) - static_cast<int>(Kw::RESET)); }

// ErrFileRead yields result 2, ErrTooLarge result 5, and every other number result 4.
[[noreturn]] void Fail(int number) {
    throw EAssembleException(number,
                             number == ErrFileRead       ? SvfFileError
                                 : number == ErrTooLarge ? SvfStreamFull
                                                         : SvfSyntaxError);
}

// Returns the first byte of the new block or kEof. done_ latches end of input so later calls
// return kEof without reading again; a read error throws instead of ending quietly. Text in memory
// is copied at most 65536 bytes per block.
int Source::Refill() {
    pos_ = 0;
    len_ = 0;
    if (done_) return kEof;
    if (file_) {
        const std::size_t got = std::fread(buf_.data(), 1, buf_.size(), file_);
        if (got == 0) {
            if (std::ferror(file_)) Fail(ErrFileRead);
            done_ = true;
            return kEof;
        }
        len_ = got;
        data_ = buf_.data();
    } else {
        const std::size_t take = std::min<std::size_t>(mem_.size(), 1 << 16);
        if (take == 0) {
            done_ = true;
            return kEof;
        }
        buf_.assign(mem_.begin(), mem_.begin() + take);
        mem_.remove_prefix(take);
        len_ = take;
        data_ = buf_.data();
    }
    for (std::size_t i = 0; i < len_; ++i)
        if (buf_[i] >= 'a' && buf_[i] <= 'z') buf_[i] = std::uint8_t(buf_[i] - 'a' + 'A');
    return data_[0];
}

// A CR followed by LF counts as one line; a lone CR or a lone LF each count as one.
void Lexer::LineEnd(int c) {
    in_.Advance();
    if (c == '\r' && in_.Peek() == '\n') in_.Advance();
    ++line_;
    afterLineEnd_ = true;
}

// Loops until it has a token to return. afterLineEnd_ stays true only while nothing but blanks,
// comments and line ends has been consumed since the last line end.
Token Lexer::Next() {
    Token t;
    for (;;) {
        int c = in_.Peek();
        if (c == ' ' || c == '\t') {
            in_.Advance();
            continue;
        }
        if (c == '\r' || c == '\n') {
            LineEnd(c);
            continue;
        }
        if (c == '!') {
            SkipComment();
            continue;
        }
        if (c == '/') {
            in_.Advance();
            afterLineEnd_ = false;
            // A single "/" is not valid SVF, so anything but "//" is a syntax error.
            if (in_.Peek() != '/') Fail(ErrSyntax);
            SkipComment();
            continue;
        }
        if (IsLetter(c) || c == '@' || c == '_') {
            afterLineEnd_ = false;
            while (IsLetter(c) || IsDigit(c) || c == '_' || c == '@') {
                // Only the first 32 characters are kept, but the whole name is consumed.
                if (t.text.size() < 32) t.text.push_back(char(c));
                in_.Advance();
                c = in_.Peek();
            }
            auto& table = KeywordTable();
            auto it = table.find(t.text);
            if (it != table.end()) {
                t.kind = Tok::Keyword;
                t.kw = it->second;
            } else {
                t.kind = Tok::Ident;
            }
            return t;
        }
        if (IsDigit(c)) {
            afterLineEnd_ = false;
            LexNumber(t);
            return t;
        }
        if (c == kEof) {
            t.kind = Tok::End;
            return t;
        }
        if (IsSinglePunct(c)) {
            afterLineEnd_ = false;
            in_.Advance();
            t.kind = Tok::Punct;
            t.punct = char(c);
            t.text.assign(1, char(c));
            return t;
        }
        // The bad character is consumed before throwing.
        in_.Advance();
        afterLineEnd_ = false;
        Fail(ErrCharacter);
    }
}

void Lexer::SkipComment() {
    for (;;) {
        const int c = in_.Peek();
        if (c == '\r' || c == '\n' || c == kEof) return;
        in_.Advance();
    }
}

// When another digit would pass UINT64_MAX, overflow is set and mant stays frozen while text keeps
// every digit; for example mant 1844674407370955161 plus digit 6 exceeds (UINT64_MAX − 6) / 10 =
// 1844674407370955160.
void Lexer::AddDigit(Token& t, int c) {
    const std::uint64_t d = std::uint64_t(c - '0');
    if (t.mant > (UINT64_MAX - d) / 10) t.overflow = true;
    else t.mant = t.mant * 10 + d;
    t.text.push_back(char(c));
    in_.Advance();
}

// Integer and fraction digits go into one mantissa, p counts the fraction digits and q holds the
// signed exponent: "1.5E3" gives mant 15, p 1, q 3. A trailing "." alone, as in "12.", already
// makes the token Real.
void Lexer::LexNumber(Token& t) {
    t.kind = Tok::Integer;
    int c = in_.Peek();
    while (IsDigit(c)) {
        AddDigit(t, c);
        c = in_.Peek();
    }
    if (c == '.') {
        t.kind = Tok::Real;
        t.text.push_back('.');
        in_.Advance();
        c = in_.Peek();
        while (IsDigit(c)) {
            AddDigit(t, c);
            ++t.p;
            c = in_.Peek();
        }
    }
    if (c == 'E') {
        t.kind = Tok::Real;
        t.text.push_back('E');
        in_.Advance();
        c = in_.Peek();
        bool negative = false;
        if (c == '+' || c == '-') {
            negative = c == '-';
            t.text.push_back(char(c));
            in_.Advance();
            c = in_.Peek();
        }
        std::int64_t q = 0;
        while (IsDigit(c)) {
            // The exponent stops growing once it reaches 100000, so huge exponents saturate while
            // their digits are still consumed; "E" with no digits leaves q 0.
            if (q < 100000) q = q * 10 + (c - '0');
            t.text.push_back(char(c));
            in_.Advance();
            c = in_.Peek();
        }
        t.q = negative ? -q : q;
    }
}

// Keeps only the last 2 × bytes hex digits and zero-fills on the left when fewer were given, so
// "()" yields all zeros. A ";" or end of input before ")" is ErrCloseParen.
void Lexer::ReadVector(std::vector<std::uint8_t>& out, std::size_t bytes) {
    DigitRing digits(bytes);
    int c = in_.Peek();
    if (c == ')') {
        in_.Advance();
    } else {
        if (c == ';' || c == kEof) Fail(ErrCloseParen);
        // The character right after "(" always counts as a digit, so a
        // blank there reads as a leading 0.
        const int v = HexValue(c);
        digits.Push(v < 0 ? 0 : v);
        if (c == '\r' || c == '\n') LineEnd(c);
        else {
            in_.Advance();
            afterLineEnd_ = false;
        }
        for (;;) {
            // Fast path: hexadecimal digits and separators within the block.
            const std::uint8_t* p = nullptr;
            const std::size_t avail = in_.Available(p);
            std::size_t i = 0;
            for (; i < avail; ++i) {
                const int h = kHexTable[p[i]];
                if (h >= 0) digits.Push(h);
                else if (h == kStop) break;
            }
            // Any consumed character, separators included, clears afterLineEnd_.
            if (i > 0) afterLineEnd_ = false;
            in_.Skip(i);
            c = in_.Peek();
            if (c == ')') {
                in_.Advance();
                afterLineEnd_ = false;
                break;
            }
            if (c == ';' || c == kEof) Fail(ErrCloseParen);
            if (c == '\r' || c == '\n') {
                LineEnd(c);
                continue;
            }
            // Anything else is the first character of the next read
            // block: it is scanned like the rest, never skipped.
        }
    }
    digits.Fill(out);
}

// Returns the last eight characters, padded on the left with Z when fewer were given: "(HL)" gives
// "ZZZZZZHL". Characters are not checked here, and line ends inside are skipped.
std::string Lexer::ReadPioVector() {
    std::string chars = "ZZZZZZZZ";
    for (;;) {
        const int c = in_.Peek();
        if (c == ')') {
            in_.Advance();
            afterLineEnd_ = false;
            break;
        }
        if (c == ';' || c == kEof) Fail(ErrCloseParen);
        if (c == '\r' || c == '\n') {
            LineEnd(c);
            continue;
        }
        chars.push_back(char(c));
        // Cutting back to the last eight once past 64 bounds memory without changing the result.
        if (chars.size() > 64) chars.erase(0, chars.size() - 8);
        in_.Advance();
        afterLineEnd_ = false;
    }
    return chars.substr(chars.size() - 8);
}

}  // namespace quillon::fpga::svf

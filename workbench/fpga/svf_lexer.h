#pragma once
// The SVF lexer: reads the file in blocks (upper-cased on the way in), counts
// lines for the diagnostics and hands the compiler keywords, identifiers,
// numbers, punctuation and the raw contents of vectors. Errors unwind with
// EAssembleException, as every part of the compiler does.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "workbench/fpga/command_stream.h"

namespace quillon::fpga::svf {

// The end of the data reads as this character, like a 0x1A in the file itself.
inline constexpr int kEof = 0x1A;

// ---------------------------------------------------------------- keywords

enum class Kw : std::uint8_t {
    None,
    // statements
    ENDDR,
    ENDIR,
    FREQUENCY,
    HDR,
    HIR,
    LOOP,
    ENDLOOP,
    PIO,
    PIOMAP,
    RUNTEST,
    SDR,
    SIR,
    STATE,
    TDR,
    TIR,
    TRST,
    WAIT,
    IDCODE,
    PRINT,
    // statement parts
    TDI,
    TDO,
    MASK,
    SMASK,
    ENDSTATE,
    MAXIMUM,
    // units
    HZ,
    SCK,
    SEC,
    TCK,
    // TAP states (same order as TapState)
    RESET,
    IDLE,
    DRSELECT,
    DRCAPTURE,
    DRSHIFT,
    DREXIT1,
    DRPAUSE,
    DREXIT2,
    DRUPDATE,
    IRSELECT,
    IRCAPTURE,
    IRSHIFT,
    IREXIT1,
    IRPAUSE,
    IREXIT2,
    IRUPDATE,
    // PIO map directions
    IN,
    INOUT,
    OUT,
    // TRST modes
    ON,
    OFF,
    Z,
    ABSENT,
    // status markers
    CHECKID,
    CHECKOPTION,
    ERASE,
    PIOMARK,
    PROGRAM,
    PROGRAMOPTION,
    PROTECT,
    READ,
    READOPTION,
    TEST,
    UNPROTECT,
    VERIFY,
    USERID1,
    USERID2,
    USERID3,
};

bool IsStatement(Kw k);
bool IsTapState(Kw k);
TapState ToTapState(Kw k);

// ------------------------------------------------------------------ tokens

enum class Tok : std::uint8_t { End, Keyword, Ident, Integer, Real, Punct };

struct Token {
    Tok kind = Tok::End;
    Kw kw = Kw::None;
    char punct = 0;
    std::string text;        // identifiers and numbers as written
    std::uint64_t mant = 0;  // all digits of a number as one integer
    std::int64_t p = 0;      // fraction digits
    std::int64_t q = 0;      // decimal exponent
    bool overflow = false;

    bool Is(char c) const { return kind == Tok::Punct && punct == c; }
    bool IsKw(Kw k) const { return kind == Tok::Keyword && kw == k; }
    bool IsNumber() const { return kind == Tok::Integer || kind == Tok::Real; }
};

// Ends the compile with the message `number` (and the result code it implies).
[[noreturn]] void Fail(int number);

// ------------------------------------------------------------------ source

// The file arrives in blocks; every letter reaches the lexer upper-cased and
// the end of the data reads as 0x1A, like a 0x1A in the file itself.
class Source {
public:
    explicit Source(std::FILE* f) : file_(f), buf_(1 << 16) {}
    explicit Source(std::string_view text) : mem_(text) {}

    int Peek() {
        if (pos_ < len_) return data_[pos_];
        return Refill();
    }
    void Advance() { ++pos_; }
    // The unread rest of the current block (refilled when empty); empty at
    // the end of the data. Lets long vectors be scanned without a call per byte.
    std::size_t Available(const std::uint8_t*& p) {
        if (pos_ >= len_ && Refill() == kEof && len_ == 0) return 0;
        p = data_ + pos_;
        return len_ - pos_;
    }
    void Skip(std::size_t n) { pos_ += n; }

private:
    int Refill();

    std::FILE* file_ = nullptr;
    std::string_view mem_;
    std::vector<std::uint8_t> buf_;
    const std::uint8_t* data_ = nullptr;
    std::size_t pos_ = 0, len_ = 0;
    bool done_ = false;
};

// ------------------------------------------------------------------- lexer

class Lexer {
public:
    explicit Lexer(Source& in) : in_(in) {}

    Token Next();
    // Reads the digits after "(" up to ")" into `out` of `bytes` bytes,
    // filled from the rightmost digit. Surplus digits on the left are dropped.
    void ReadVector(std::vector<std::uint8_t>& out, std::size_t bytes);
    // The characters after "(" up to ")" of a PIO vector; only the last 8
    // count, "Z" filling from the left.
    std::string ReadPioVector();
    // The line a diagnostic names: a statement that ended a line is reported
    // on that line, not the next.
    std::uint64_t DiagnosticLine() const { return afterLineEnd_ && line_ > 1 ? line_ - 1 : line_; }

private:
    void LineEnd(int c);
    void SkipComment();
    void AddDigit(Token& t, int c);
    void LexNumber(Token& t);

    Source& in_;
    std::uint64_t line_ = 1;
    bool afterLineEnd_ = false;
};

}  // namespace quillon::fpga::svf

#pragma once
// The waveform generator: the channel table, the pattern language compiler,
// the merge of eight channels into one timed table, and the bytes the
// instrument is sent. Instrument traffic is left to the caller.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analyzer/capture.h"
#include "analyzer/trigger_settings.h"
#include "analyzer/wave_geometry.h"

namespace quillon::analyzer {

constexpr std::uint64_t MaxWaveNs = 11000000000ull;  // longest wave length and longest time
constexpr int MaxSteps = 2048;
constexpr int MaxNesting = 10;

struct WgChannel {
    std::string pattern;  // at most 255 bytes
    std::string name;     // at most 10 bytes
    std::uint8_t flag = 0;
    std::uint32_t colour = 0;
};

// WgControl bits (register 4 in generator mode).
namespace wg_control {
constexpr std::uint8_t Compiled = 0x01;
constexpr std::uint8_t Restart = 0x02;
constexpr std::uint8_t Loop = 0x04;
constexpr std::uint8_t Automatic = 0x08;
constexpr std::uint8_t Run = 0x10;
constexpr std::uint8_t Flag80 = 0x80;
}  // namespace wg_control

struct SerialDefinition {
    std::string SerialBaudText = "9600";
    std::uint32_t SerialBitNs = 104166;
    std::uint8_t dataBits = 1;  // 0 = 7, 1 = 8
    std::uint8_t parity = 0;    // 0 none, 1 even, 2 odd
    std::uint8_t stopBits = 0;  // 0 = 1, 1 = 1.5, 2 = 2
};

struct Step {
    std::uint8_t value;
    std::uint64_t duration;
    bool operator==(const Step&) const = default;
};

struct Generator {
    std::array<WgChannel, 8> channels{};
    std::string WgLengthText = "10m";
    std::uint64_t WgLength = 0;
    bool WgLoop = true;
    bool WgAuto = false;
    bool WgFlag80 = false;
    std::uint8_t WgControl = wg_control::Automatic;
    std::uint8_t WgParam = 255;
    std::uint8_t WgLastLow = 0xFF;
    std::uint8_t WgBlocks = 3;
    std::int64_t WgPosition = 0;
    bool WgRunning = false;
    SerialDefinition serial;

    // Compiler state kept between compiles: a channel whose pattern is not
    // compiled again keeps its steps.
    std::array<std::vector<Step>, 8> steps{};
    std::string error;  // first error of the last compile, empty when none
    // The last compile met the 2048-step memory before the wave length:
    // what did not fit was left out.
    bool cut = false;
};

// Patterns empty, names "WGPOD.0" … "WGPOD.7", the channel colours, length
// "10m", loop on, automatic off, WgParam 255.
void WgDefaults(Generator& gen);
// The record table of a window that starts in generator mode.
void WgStartupTable(RecordTable& table);

// What the generator dialog hands to the compiler.
struct WgDialogInput {
    std::array<std::string, 8> patterns;  // channel 0 … 7
    bool loop = true;
    std::string lengthText = "10m";
};

// Compiles the dialog's texts and merges the result into `table`. Returns
// false with `gen.error` set on the first error; the merge still runs.
bool WgCompile(Generator& gen, RecordTable& table, const WgDialogInput& input, std::uint32_t tickNs);
// One channel: copy pattern, keep (blank text) or pattern language. Returns
// true only when a pattern was compiled without error.
bool WgCompileChannel(Generator& gen, const RecordTable& table, int channel, const std::string& text,
                      std::uint32_t tickNs);
// Merges the eight step lists into the record table.
void WgMerge(Generator& gen, RecordTable& table);

// The eight 1024-byte blocks of the table: value, then duration − 1 in
// 24 bits, low byte first, for all 2048 records.
std::vector<std::uint8_t> WgPackTable(const RecordTable& table);
// The four bytes of WgSetup.
std::array<std::uint8_t, 4> WgSetupBytes(const Generator& gen);

// The output position from the LaReadPosition reply: value being output,
// ticks left in the current step, step index.
std::int64_t WgPositionFromReply(const RecordTable& table, std::uint8_t value, std::uint32_t ticksLeft,
                                 std::uint16_t stepIndex);

RunButtons GeneratorRunButtons(const Generator& gen, std::uint8_t status);
struct GeneratorStatusFields {
    std::string sCOND, sDELAY;
};
GeneratorStatusFields GeneratorStatusTexts(const Generator& gen, const RecordTable& table, std::uint32_t tickNs);
// What the window says when the last compile was cut to fit the memory
// ("" when it was not): the steps kept, the time they last and the time asked.
std::string GeneratorCutNote(const Generator& gen, const RecordTable& table, std::uint32_t tickNs);

// ---- serial definition dialog ----

extern const std::array<const char*, 18> BaudRateItems;
extern const std::array<const char*, 2> DataBitItems;
extern const std::array<const char*, 3> ParityItems;
extern const std::array<const char*, 3> StopBitItems;

struct SerialDialogFields {
    std::string baud, data, parity, stop;
};
// The dialog's words: the workbench's by default; the driver gives its own.
struct SerialDialogTexts {
    std::string caption = "串口定义", WGBaudrate = "波特率", WGData = "数据位", WGParity = "校验位", WGStop = "停止位",
                OkBtn = "好", Cancel = "取消", Help = "帮助";
    std::array<std::string, 2> dataItems{DataBitItems[0], DataBitItems[1]};
    std::array<std::string, 3> parityItems{ParityItems[0], ParityItems[1], ParityItems[2]};
    std::array<std::string, 3> stopItems{StopBitItems[0], StopBitItems[1], StopBitItems[2]};
    std::string error = "错误";  // an error box reads error + ": " + the field's label
};
// Fills the dialog; a stored code out of range is reset to its default.
SerialDialogFields SerialDialogFill(SerialDefinition& def, const SerialDialogTexts& texts = {});
// Applies the dialog. On an error returns the box text ("错误: 波特率" …);
// fields that matched are stored anyway.
std::optional<std::string> SerialDialogApply(SerialDefinition& def, const SerialDialogFields& fields,
                                             const SerialDialogTexts& texts = {});

}  // namespace quillon::analyzer

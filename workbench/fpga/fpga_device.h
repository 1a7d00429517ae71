#pragma once
// The FPGAs a box may carry, one row each: how the probe finds it, which
// programming files its dialog offers, how a SOF or BIN becomes SVF, which
// serial flash loader a JIC needs, where its experiments live and which chip
// pin each IO line is wired to. The programming flow, the panel, the pin
// table and the command line all read this table; nothing else names a
// device. Plain constants, so that every library may use it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon::fpga {

// How a SOF or BIN file of the device becomes SVF.
enum class SvfConversion {
    OutsideTool,       // the vendor's converter on the search path
    BuiltInGenerator,  // our own generator (BinToSvf)
};

inline constexpr int kDeviceIoLines = 48;
using DevicePins = std::array<std::string_view, kDeviceIoLines>;

struct FpgaDevice {
    int DeviceClass;  // the workbench's DeviceClass
    std::string_view Name;
    // The identification probe: instruction register length, instruction
    // and the word shifted into the data register.
    int IrLength;
    std::uint32_t Instruction;
    std::uint32_t TdiWord;
    std::array<std::uint32_t, 2> Idcodes;  // the words that select the device
    // The file kinds its dialog offers, by extension, in dialog order.
    std::array<std::string_view, 3> FileKinds;
    SvfConversion Conversion;
    std::string_view LoaderSvf;         // serial flash loader for JIC files, in the ProgramFolder
    std::string_view ExperimentFolder;  // experiments live in <root>/<this>_V and _VHD
    const DevicePins* Pins;             // chip pin of each IO line

    bool Accepts(std::uint32_t idcode) const { return idcode == Idcodes[0] || idcode == Idcodes[1]; }
    // "*.SVF, *.SOF, *.JIC": the kinds as the dialog's title lists them.
    std::string KindList(std::string_view separator) const {
        std::string s;
        for (std::string_view k : FileKinds) {
            if (k.empty()) continue;
            if (!s.empty()) s += separator;
            s += "*.";
            s += k;
        }
        return s;
    }
    // The file dialog's title (followed by the identification word, 8 hex
    // digits) and its filter in "text|pattern|text|pattern|" form.
    std::string DialogTitle() const { return "选择编程文件(" + KindList(", ") + ")       IDCODE: "; }
    std::string DialogFilter() const {
        const std::string kinds = KindList(";");
        return kinds + "|" + kinds + "|*.*|*.*|";
    }
};

inline constexpr DevicePins kEp4ce15Pins = {
    "P126", "P127", "P110", "P111", "P112", "P113", "P114", "P115",  // G0
    "P119", "P120", "P121", "P125", "P132", "P133", "P134", "P135",  // G1
    "P136", "P137", "P141", "P142", "P143", "P144", "P10",  "P7",    // G2
    "P11",  "P33",  "P32",  "P31",  "P30",  "P61",  "P28",  "P59",   // G3
    "P51",  "P50",  "P49",  "P46",  "P44",  "P43",  "P42",  "P39",   // G4
    "P88",  "P89",  "P90",  "P91",  "P55",  "P54",  "P53",  "P52",   // G5
};

inline constexpr DevicePins kGw1nr9Pins = {
    "P122", "P123", "P110", "P111", "P112", "P113", "P114", "P115",  // G0
    "P116", "P117", "P118", "P119", "P120", "P121", "P124", "P125",  // G1
    "P126", "P128", "P129", "P130", "P131", "P132", "P133", "P134",  // G2
    "P34",  "P32",  "P30",  "P29",  "P28",  "P27",  "P26",  "P25",   // G3
    "P45",  "P44",  "P43",  "P42",  "P41",  "P40",  "P39",  "P38",   // G4
    "P54",  "P52",  "P51",  "P50",  "P49",  "P48",  "P47",  "P46",   // G5
};

// In probe order: the flow tries class 0 first.
inline constexpr std::array<FpgaDevice, 2> kFpgaDevices = {{
    {0,
     "EP4CE15",
     10,
     6,
     0xFFFFFFFF,
     {0x020F20DD, 0x01000001},
     {"SVF", "SOF", "JIC"},
     SvfConversion::OutsideTool,
     "SFL_EP4CE15.SVF",
     "EP4CE15",
     &kEp4ce15Pins},
    // No serial flash loader ships for this device: a JIC asks for a file
    // that is not there and the flow says so.
    {1,
     "GW1NR9",
     8,
     0x11,
     0,
     {0x1100481B, 0x1100581B},
     {"SVF", "BIN", ""},
     SvfConversion::BuiltInGenerator,
     "UNKNOWN.SVF",
     "EP1C6",
     &kGw1nr9Pins},
}};

// The row of a DeviceClass; anything but 1 is the EP4CE15, as a desktop
// file of an older program may hold any byte there.
constexpr const FpgaDevice& FpgaDeviceOf(int deviceClass) { return kFpgaDevices[deviceClass == 1 ? 1 : 0]; }

inline constexpr const FpgaDevice& kGw1nr9 = kFpgaDevices[1];

}  // namespace quillon::fpga

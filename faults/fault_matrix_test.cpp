// Every long operation of the host against every fault the simulated
// instrument can show, through a real pseudo-terminal: the operation ends
// within its time limit, the user hears of a failure once (in the words the
// program uses for it), no file is left half written or changed, and once the
// instrument is back the same operation works again without help.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/analyzer_state.h"
#include "analyzer/generator.h"
#include "analyzer/instrument.h"
#include "analyzer/wave_file.h"
#include "armdriver/flash_download.h"
#include "armdriver/session.h"
#include "link/instrument_constants.h"
#include "link/link.h"
#include "link/update.h"
#include "platform/dialogs.h"
#include "testing/sim_rig.h"
#include "workbench/fpga/bin_to_svf.h"
#include "workbench/fpga/command_stream.h"
#include "workbench/fpga/jtag_port.h"
#include "workbench/fpga/programming_flow.h"

namespace quillon::faults {
namespace {

namespace fs = std::filesystem;
namespace ins = quillon::instrument;
using Bytes = std::vector<std::uint8_t>;
using quillon::testing::SimRig;

// What one run of an operation came to.
struct Outcome {
    bool ok = false;                 // the operation did what it is for
    std::vector<std::string> boxes;  // what the user was told in boxes, in order
    // Error lines in the IDE's build window ("*** Error: ..."), where the flash download reports.
    std::vector<std::string> errorLines;
};

// A progress sink that drops every call, so updates and flows run with no window to draw progress
// in; the matrix judges only the outcome, the boxes and the files.
struct NoProgress : link::ProgressSink {
    void Show(const std::string&, int) override {}
    void Step() override {}
    void Hide() override {}
};

// Fills n bytes from a 32-bit linear congruential generator started from seed, so the same seed
// gives the same bytes on every run and a shorter run is a prefix of a longer one with the same
// seed: TargetProgram(1024) and TargetProgram(8192) agree in their first 1024 bytes.
Bytes Pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    // The seed is mixed into the start state before the first step; seed 0 starts from 1, and
    // unsigned arithmetic wraps modulo 2^32.
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& v : b) {
        x = x * 1664525u + 1013904223u;
        // The top byte of each state is taken, as the low bits of a generator with a power-of-two
        // modulus repeat with short periods.
        v = std::uint8_t(x >> 24);
    }
    return b;
}

// ---------------------------------------------------------------- operations

// One long operation: how the instrument is set up for it, what the host has
// done before it starts, the operation itself, and what the host does on its
// own to find the instrument again after a failure.
class Operation {
public:
    // The rig is held by reference and must outlive the operation, which the test ensures by
    // declaring the rig before the operation.
    explicit Operation(SimRig& rig) : rig_(rig) {}
    virtual ~Operation() = default;
    // Brings the host to where the operation starts, over a healthy line.
    virtual void Prepare() = 0;
    // Runs the operation once and reports what came of it; it runs on another thread (RunWithin)
    // and is called twice per cell, under the fault and again after Reconnect, so it must start
    // from whatever state a failed run left.
    virtual Outcome Run() = 0;
    // Finds the instrument again as the program does by itself (the
    // connection tick, a new debug session).
    virtual void Reconnect() = 0;
    // Files the operation writes (by name in the rig's folder): written whole or not at all.
    virtual std::vector<std::string> Outputs() const { return {}; }

protected:
    SimRig& rig_;
};

// The workbench's link to the instrument, found and identified as the connection tick does.
class LinkOperation : public Operation {
public:
    // The link is built over the rig's ports but not opened; Prepare opens it through Open.
    explicit LinkOperation(SimRig& rig) : Operation(rig), link_(rig.ports()) {}
    void Reconnect() override {
        // Closing first drops whatever a failed run left open, so the search starts from nothing,
        // as the connection tick's would.
        link_.CloseLink();
        link_.FindAndIdentify();
        // The ready flag follows the search: with a failed link the instrument counts as not
        // ready.
        link_.SetInstrumentReady(!link_.LinkFailed());
    }

protected:
    link::Link link_;
    // The qualified call keeps a subclass's Reconnect override (the read-out's re-arming) from
    // running while Prepare opens the link.
    void Open() { LinkOperation::Reconnect(); }
};

// The instrument's firmware and analysis function brought up to date from the
// image files of a FIRMWARE folder.
class UpdateOperation : public LinkOperation {
public:
    // Firmware serves both UpdateBlank and UpdateOld, which differ only in how InstrumentFor sets
    // up the simulated instrument.
    enum class Kind { Firmware, AnalysisSwitch };
    UpdateOperation(SimRig& rig, Kind kind) : LinkOperation(rig), kind_(kind) {}

    void Prepare() override {
        Open();
        ASSERT_FALSE(link_.LinkFailed());
        // The images go to disk so Run reads them back through InstrumentImages::Load the way the
        // program does; they thereby join the folder snapshot and must come through the fault
        // unchanged.
        auto images = link::InstrumentImages::Placeholder();
        fs::create_directories(rig_.files() / "FIRMWARE");
        ASSERT_TRUE(quillon::testing::WriteBytes(rig_.files() / "FIRMWARE" / "FIRMWARE.BIN", images.firmware));
        ASSERT_TRUE(quillon::testing::WriteBytes(rig_.files() / "FIRMWARE" / "LA.BIN", images.la));
        ASSERT_TRUE(quillon::testing::WriteBytes(rig_.files() / "FIRMWARE" / "WG.BIN", images.wg));
    }
    Outcome Run() override {
        std::string error;
        // On a load failure the expectation prints the error text and Run returns a default
        // Outcome, whose ok is false.
        auto images = link::InstrumentImages::Load(rig_.files() / "FIRMWARE", &error);
        EXPECT_TRUE(images) << error;
        if (!images) return {};
        // Kept for Current, which compares the simulated flash with exactly what was sent.
        expected_ = *images;
        link::FirmwareUpdater updater(link_, *images);
        updater.SetProgress(&progress_);
        if (kind_ == Kind::Firmware) {
            updater.UpdateFirmware();
        } else {
            // Mode 1 is set before the switch is started; Current then checks the analysis area
            // against the wg image rather than la.
            updater.SetAnalyzerMode(1);
            updater.UpdateAnalysisFunction();
        }
        // ok needs both a live link and matching flash, so an updater that gave up without marking
        // the link failed still fails on the flash check.
        return {!link_.LinkFailed() && Current(), {}, {}};
    }

private:
    // The instrument runs the carried firmware with the wanted analysis function.
    bool Current() {
        // A copy of the simulated flash whose first byte is the one at kFlashBase.
        auto flash = rig_.sim().FlashSnapshot();
        // Maps an instrument address into the copy: kFlashBase + 0x100 is byte 0x100 of the
        // snapshot.
        auto at = [&](std::uint32_t address) { return flash.begin() + (address - ins::kFlashBase); };
        // A firmware update carries the la image with it; the switch writes the wg image.
        const Bytes& analysis = kind_ == Kind::Firmware ? expected_.la : expected_.wg;
        // The switch leaves the instrument's own firmware alone.
        bool firmware = kind_ == Kind::AnalysisSwitch ||
            std::equal(expected_.firmware.begin(), expected_.firmware.end() - 8, at(ins::kFirmwareStart));
        // All must hold: the simulator reports InApplication, the firmware area matches the image
        // except its last 8 bytes (not checked for the switch), and the analysis area matches byte
        // for byte at kAnalysisStart.
        return rig_.sim().InApplication() && firmware &&
            std::equal(analysis.begin(), analysis.end(), at(ins::kAnalysisStart));
    }

    Kind kind_;
    link::InstrumentImages expected_;
    NoProgress progress_;
};

// The "编程 FPGA" flow with a programming file of the rig's folder.
class FpgaOperation : public LinkOperation {
public:
    // Gw1nr9Bin feeds a binary file, from which the flow writes the top.SVF named in Outputs;
    // Ep4ce15Svf feeds an SVF directly, so that flow writes nothing.
    enum class Kind { Gw1nr9Bin, Ep4ce15Svf };
    FpgaOperation(SimRig& rig, Kind kind) : LinkOperation(rig), kind_(kind) {}

    void Prepare() override {
        Open();
        ASSERT_FALSE(link_.LinkFailed());
        if (kind_ == Kind::Gw1nr9Bin) {
            file_ = rig_.files() / "top.bin";
            // Exactly the size the flow takes for this device, filled from seed 2; success is
            // judged by the simulated FPGA's state, not by the file's content.
            ASSERT_TRUE(quillon::testing::WriteBytes(file_, Pattern(fpga::kGw1nr9BinSize, 2)));
        } else {
            file_ = rig_.files() / "design.svf";
            ASSERT_TRUE(quillon::testing::WriteBytes(file_, Ep4ce15Svf()));
        }
    }
    Outcome Run() override {
        // A minimal flow host: stopping an experiment does nothing, and the file chooser answers
        // with the prepared file whatever title and filter it is asked with.
        struct Host : fpga::FpgaFlowHost {
            void StopExperiment() override {}
            std::optional<fs::path> ChooseProgrammingFile(const std::string&, const std::string&) override {
                return file;
            }
            fs::path file;
        } host;
        host.file = file_;
        fpga::LinkJtagPort jtag(link_);
        fpga::CommandStream stream;
        platform::RecordingMessageBoxes boxes;
        NoProgress progress;
        fpga::FpgaProgrammer flow(jtag, stream, host, boxes, progress);
        bool ok = flow.ProgramFpga();
        Outcome out;
        // Box texts are copied in the order shown, so the test can demand exactly one with exact
        // wording.
        for (const auto& b : boxes.boxes()) out.boxes.push_back(b.text);
        // The flow's verdict alone is not enough: the simulated FPGA must also report configured
        // and JtagRegister(99) must read 0.
        out.ok = ok && rig_.sim().Fpga().configured && rig_.sim().JtagRegister(99) == 0;
        return out;
    }
    std::vector<std::string> Outputs() const override {
        // Only the binary flow writes a file; after a fault it may be present or absent, but if
        // present it must equal what the clean rerun writes.
        return kind_ == Kind::Gw1nr9Bin ? std::vector<std::string>{"top.SVF"} : std::vector<std::string>{};
    }

private:
    // An EP4CE15 programming sequence for the device's whole configuration:
    // identity check, PROGRAM, the scan, CHECK_STATUS with CONF_DONE, STARTUP.
    static Bytes Ep4ce15Svf() {
        // One byte per 8 configuration bits; the data SDR below has bytes * 8 bits, which equals
        // kEp4ce15ConfigurationBits only when that count is a multiple of 8.
        const std::size_t bytes = sim::jtag::kEp4ce15ConfigurationBits / 8;
        std::string config;
        config.reserve(bytes * 2);
        static const char* digits = "0123456789ABCDEF";
        // Each byte becomes two hex digits, high nibble first, so the TDI field has bytes * 2
        // digits, matching the reserve above.
        for (std::uint8_t b : Pattern(bytes, 1)) {
            config += digits[b >> 4];
            config += digits[b & 15];
        }
        // 183 hex digits hold 183 * 4 = 732 bits, the length of the status SDR below.
        std::string confDone(183, '0');
        // SVF hex runs from the most significant digit, so bit 286 is in digit 286 / 4 = 71
        // counted from the right, at index 183 - 1 - 71 = 111, with value 1 << (286 % 4) = 4,
        // giving '4'; used as both TDO and MASK, only that bit is compared, and it must read 1.
        confDone[183 - 1 - 286 / 4] = char('0' + (1 << (286 % 4)));
        // On the identity scan MASK(0FFFFFFF) leaves the top four bits of the 32-bit identity
        // uncompared; the RUNTEST counts are clock cycles spent in the idle state between steps.
        std::string svf =
            "TRST ABSENT;\nENDIR IDLE;\nENDDR IDLE;\nSTATE IDLE;\n"
            "SIR 10 TDI(006);\nSDR 32 TDI(FFFFFFFF) TDO(020F20DD) MASK(0FFFFFFF);\n"
            "SIR 10 TDI(002);\nRUNTEST 12000 TCK;\nSDR " +
            std::to_string(bytes * 8) + " TDI(" + config + ");\nSIR 10 TDI(004);\nRUNTEST 125 TCK;\nSDR 732 TDI(" +
            std::string(183, '0') + ") TDO(" + confDone + ") MASK(" + confDone +
            ");\nSIR 10 TDI(003);\nRUNTEST 50 TCK;\nSTATE IDLE;\n";
        // The text goes to disk as raw bytes, without a terminating zero.
        return Bytes(svf.begin(), svf.end());
    }

    Kind kind_;
    fs::path file_;
};

// The analyser's read-out of a capture that has been armed.
class ReadOutOperation : public LinkOperation {
public:
    using LinkOperation::LinkOperation;
    void Prepare() override {
        Open();
        ASSERT_FALSE(link_.LinkFailed());
        // The analyser starts in logic-analyser mode; with manualLaClock set in InstrumentFor the
        // simulated capture clock moves only where the test calls AdvanceLaClock.
        analyzer::StartUp(state_, analyzer::AnalyzerModeKind::LogicAnalyzer);
        // A first capture on screen, which a failed read-out must leave as it is.
        Capture();
        ASSERT_FALSE(link_.LinkFailed());
        // The encoded capture on screen, taken before the faulted read-out, against which a failed
        // run's state is compared.
        shown_ = analyzer::EncodeWaveFile(state_);
        // A second capture is armed and its clock run, so Run finds data waiting and only has to
        // read it out.
        control_.LaArm();
        rig_.sim().AdvanceLaClock(2'000'000);
    }
    Outcome Run() override {
        control_.LaReadOut();
        if (link_.LinkFailed()) {
            // A failed read-out must leave the earlier capture in state_ untouched; equal
            // EncodeWaveFile bytes are the measure.
            EXPECT_EQ(analyzer::EncodeWaveFile(state_), shown_) << "the capture on screen was lost";
            return {};
        }
        // Success needs records in the table; the branch above has already settled that the link
        // is up.
        return {state_.table.RecordCount > 0, {}, {}};
    }
    void Reconnect() override {
        LinkOperation::Reconnect();
        // The capture armed before the faulted run is not there for the second run, so a new one
        // is armed and clocked first.
        control_.LaArm();
        rig_.sim().AdvanceLaClock(2'000'000);
    }

private:
    // One full arm, clock and read-out cycle, used in Prepare to put a first capture on screen.
    void Capture() {
        control_.LaArm();
        rig_.sim().AdvanceLaClock(2'000'000);
        control_.LaReadOut();
    }
    analyzer::AnalyzerState state_;
    // Declared after state_ so that state_ exists when control_ is built with a reference to it;
    // link_ belongs to the base and is built earlier still. The callback ignores its argument.
    analyzer::AnalyzerControl control_{link_, state_, [](int) {}};
    Bytes shown_;
};

// A wave file loaded into the generator, which downloads it to the instrument.
class GeneratorOperation : public LinkOperation {
public:
    using LinkOperation::LinkOperation;
    void Prepare() override {
        Open();
        ASSERT_FALSE(link_.LinkFailed());
        analyzer::StartUp(state_, analyzer::AnalyzerModeKind::WaveGenerator);
        analyzer::WgDialogInput in;
        // Every channel gets the pattern "L", then channel 3 its own; the dialog must accept the
        // input with an empty error text.
        in.patterns.fill("L");
        in.patterns[3] = "(H1UL1U)";
        in.lengthText = "1m";
        // A failing assertion here only leaves Prepare; the test sees it through HasFatalFailure.
        ASSERT_EQ(control_.ApplyGeneratorDialog(in, false).error, "");
        // The saved file is Run's input and part of the folder snapshot, so the fault must leave
        // it unchanged.
        ASSERT_TRUE(analyzer::SaveWaveFile(rig_.files() / "wave.LA", state_));
    }
    Outcome Run() override {
        // Loading the file is what downloads it; ok needs both the load result and a live link.
        bool loaded = control_.LoadWaveFile(rig_.files() / "wave.LA");
        return {loaded && !link_.LinkFailed(), {}, {}};
    }

private:
    analyzer::AnalyzerState state_;
    analyzer::AnalyzerControl control_{link_, state_, [](int) {}};
};

// ---- the debug driver

// The IDE's side of a debug session: its window, its callback with the
// download ranges, and the build output.
struct IdeHost {
    static IdeHost* current;
    // Static because the window object holds plain function pointers with no context; current
    // routes each call to the live IdeHost. A post records only its w value.
    static void Post(arm::HostWindowObject*, std::uint32_t, std::uintptr_t w, std::intptr_t) {
        current->posts.push_back(w);
    }
    static std::intptr_t Send(arm::HostWindowObject*, std::uint32_t, std::uintptr_t w, std::intptr_t l) {
        // Only build-output sends are kept, l being read as a C string and copied at once; every
        // send answers 0.
        if (w == arm::kBuildOutput) current->output.push_back(reinterpret_cast<const char*>(l));
        return 0;
    }
    // The callback the session is given: the host record and the download ranges are served, every
    // other code gets nullptr.
    static void* Callback(std::int32_t code, void* pointer) {
        IdeHost& h = *current;
        switch (code) {
            case arm::kCbHostRecord: return h.record;
            case arm::kCbDownloadRange: {
                // A null pointer asks for the first range; otherwise the next index is one past
                // the record passed in. After SetRange: null gives 0, &records[0] gives 1 (the end
                // record), and &records[1] gives 2, clamped to 1, so the end record keeps coming
                // back.
                std::size_t next =
                    pointer ? std::size_t(static_cast<arm::DownloadRangeRecord*>(pointer) - h.records.data()) + 1 : 0;
                return &h.records[std::min(next, h.records.size() - 1)];
            }
            default: return nullptr;
        }
    }
    // Takes ownership of the bytes, then points the single range record at them; that pointer
    // stays valid until data is replaced again.
    void SetRange(std::uint32_t start, Bytes bytes) {
        data = std::move(bytes);
        // Two records: the range itself, then an all-zero end record.
        records = {{start, std::uint32_t(data.size()), data.data(), 0}, {0, 0, nullptr, 0}};
    }

    arm::HostWindowObject window{&Post, &Send};
    // A 1024-byte, 8-aligned block whose address is handed out for kCbHostRecord; it lives as long
    // as the host.
    alignas(8) std::uint8_t record[1024]{};
    Bytes data;
    // Starts with just the end record, so the range callback has something to return even when
    // SetRange was never called; records is never empty, which the clamp relies on.
    std::vector<arm::DownloadRangeRecord> records{{0, 0, nullptr, 0}};
    std::vector<std::string> output;
    std::vector<std::uintptr_t> posts;
    // Its address, like those of window and breakpoints, goes to the session in NewSession, so the
    // host must not move while the session lives; it is a member of the heap-held operation, so it
    // stays put.
    std::uint32_t pcCell = 0;
    void* breakpoints = nullptr;
};
// Points at the host of the most recently constructed DriverOperation; the other operations leave
// it alone.
IdeHost* IdeHost::current = nullptr;

// A program for the target's flash: vector table (stack at the top of SRAM,
// reset at 0x08000008), an endless loop there, then a pattern.
Bytes TargetProgram(std::size_t n) {
    // The seed-7 pattern with the head bytes written over its first ten bytes; n must be at least
    // 10.
    Bytes image = Pattern(n, 7);
    const Bytes head{0x00, 0xC0, 0x00, 0x20, 0x09, 0x00, 0x00, 0x08, 0xFE, 0xE7};
    std::copy(head.begin(), head.end(), image.begin());
    return image;
}

class DriverOperation : public Operation {
public:
    // Connect puts the session's connect itself under the fault; the other three connect in
    // Prepare, so only their transfer runs under it.
    enum class Kind { Connect, Read64K, WriteSram, FlashDownload };
    // 8 KiB of program for the flash download, against the 1024 bytes the simulated target starts
    // with.
    static constexpr std::size_t kFlashProgramBytes = 8 * 1024;

    // Sets the static route at construction, so IdeHost's callbacks reach this object's host; one
    // driver operation exists per test.
    DriverOperation(SimRig& rig, Kind kind) : Operation(rig), kind_(kind) { IdeHost::current = &host_; }

    void Prepare() override {
        if (kind_ == Kind::FlashDownload) {
            // The flash algorithm comes from the test corpus; without it the cell is skipped
            // instead of failing.
            const fs::path flm = fs::path(QUILLON_CORPUS_DIR) / "flm" / "STM32F10x_512.FLM";
            if (!fs::exists(flm)) {
                GTEST_SKIP() << "no flash algorithm at " << flm;
            }
            fs::create_directories(rig_.files() / "flm");
            // Copied into the rig's folder, where NewSession points the driver; the copy thereby
            // joins the snapshot and must survive unchanged.
            fs::copy_file(flm, rig_.files() / "flm" / "STM32F10x_512.FLM");
            // The download range starts where the algorithm row in NewSession places the flash.
            host_.SetRange(0x08000000, TargetProgram(kFlashProgramBytes));
        }
        // The session is wired to the host before any connect is tried.
        NewSession();
        if (kind_ != Kind::Connect) {
            // The connect must succeed on the healthy line; the boxes shown so far are printed
            // with the failure.
            ASSERT_EQ(session_->Init(0x100, nullptr), 0) << Boxes();
        }
    }
    Outcome Run() override {
        // The box count before the run, so only boxes shown during this run are reported, not
        // those from Prepare or the last Reconnect.
        const std::size_t before = boxes_.boxes().size();
        bool ok = false;
        switch (kind_) {
            // The connect is the operation; 0 means success, as in Prepare.
            case Kind::Connect: ok = session_->Init(0x100, nullptr) == 0; break;
            case Kind::Read64K: {
                Bytes buf(64 * 1024);
                // Reads 64 KiB from the start of flash; the simulated flash starts as
                // TargetProgram(1024), so only the first 1024 bytes are compared.
                arm::AddressRecord r{0x08000000, 0};
                ok = session_->MemAcc(4, buf.data(), &r, std::uint32_t(buf.size())) == 0;
                const Bytes program = TargetProgram(1024);
                ok = ok && std::equal(program.begin(), program.end(), buf.begin());
                break;
            }
            case Kind::WriteSram: {
                // The whole SRAM of the STM32F103RC: the largest write the target takes in one piece.
                Bytes data = Pattern(sim::Stm32Target::kSramSize, 9);
                arm::AddressRecord r{sim::Stm32Target::kSramBase, 0};
                // The call with 2 stores data, the call with 4 fills back, and only an identical
                // read-back counts as ok.
                ok = session_->MemAcc(2, data.data(), &r, std::uint32_t(data.size())) == 0;
                Bytes back(data.size());
                arm::AddressRecord again{sim::Stm32Target::kSramBase, 0};
                ok = ok && session_->MemAcc(4, back.data(), &again, std::uint32_t(back.size())) == 0 && back == data;
                break;
            }
            case Kind::FlashDownload: {
                // The flash download is judged by the call returning 0 and the last build-output
                // line starting with "Flash Verify Done".
                ok = session_->Init(0x314, nullptr) == 0 && !host_.output.empty() &&
                    host_.output.back().rfind("Flash Verify Done", 0) == 0;
                break;
            }
        }
        Outcome out;
        out.ok = ok;
        // Only the boxes added since before are taken.
        for (std::size_t i = before; i < boxes_.boxes().size(); ++i) out.boxes.push_back(boxes_.boxes()[i].text);
        // Error lines are taken from all output since the last clear, so the first Run also sees
        // what Prepare's connect wrote.
        for (const auto& line : host_.output)
            if (line.rfind("*** Error: ", 0) == 0) out.errorLines.push_back(line);
        // Cleared so the next Run reports only its own lines.
        host_.output.clear();
        return out;
    }
    // The IDE starts a new debug session on the same driver.
    void Reconnect() override {
        // The 0x40C call comes first, then for all but Connect the connect again, so the second
        // Run finds a connected target; Connect's own Run makes its connect. The return values are
        // ignored: the rerun shows whether recovery worked.
        session_->Init(0x40C, nullptr);
        if (kind_ != Kind::Connect) session_->Init(0x100, nullptr);
    }

private:
    // Builds a session over the rig's ports with placeholder images, sends its message boxes to
    // boxes_ and hands it, through numbered Init calls, the window, the breakpoint and PC cells, a
    // fixed value and the callback.
    void NewSession() {
        arm::Session::Config c;
        c.ports = rig_.ports();
        c.images = link::InstrumentImages::Placeholder();
        session_ = std::make_unique<arm::Session>(std::move(c));
        session_->SetMessageSink(&boxes_);
        session_->Init(0x30A, &host_.window);
        session_->Init(0x30E, &host_.breakpoints);
        session_->Init(0x30F, &host_.pcCell);
        session_->Init(0x311, reinterpret_cast<void*>(std::uintptr_t(0x455)));
        session_->Init(0x312, reinterpret_cast<void*>(&IdeHost::Callback));
        // Only the flash download needs an algorithm: the driver looks in the rig's copy of the
        // flm folder, with one row naming the file, start 0x08000000 and size 0x40000.
        if (kind_ == Kind::FlashDownload) {
            arm::DriverOptions& o = session_->options();
            o.algorithmDir = (rig_.files() / "flm").string();
            o.algorithms[0] = {"", "STM32F10x_512.FLM", 1, 0x08000000, 0x40000, 0};
        }
    }
    // All box texts so far joined into one line, for assertion messages.
    std::string Boxes() const {
        std::string s;
        for (const auto& b : boxes_.boxes()) s += b.text + "; ";
        return s;
    }

    Kind kind_;
    IdeHost host_;
    platform::RecordingMessageBoxes boxes_;
    std::unique_ptr<arm::Session> session_;
};

// ---------------------------------------------------------------- the table

enum class Op {
    UpdateBlank,
    UpdateOld,
    AnalysisSwitch,
    FpgaGw1nr9Bin,
    FpgaEp4ce15Svf,
    AnalyserReadOut,
    GeneratorDownload,
    DriverConnect,
    DriverRead64K,
    DriverWriteSram,
    FlashDownload,
};

// One row per operation: the enum value, the name used in test names and reports, and its time
// limit.
struct OperationRow {
    Op op;
    const char* name;
    // The longest the operation may take with a fault landing anywhere (its
    // own course plus the limits that can apply), milliseconds; past it the
    // operation counts as hung.
    int limitMs;
};

const OperationRow kOperations[] = {
    {Op::UpdateBlank, "UpdateBlank", 30000},
    {Op::UpdateOld, "UpdateOld", 30000},
    {Op::AnalysisSwitch, "AnalysisSwitch", 20000},
    {Op::FpgaGw1nr9Bin, "FpgaGw1nr9Bin", 40000},
    {Op::FpgaEp4ce15Svf, "FpgaEp4ce15Svf", 40000},
    {Op::AnalyserReadOut, "AnalyserReadOut", 20000},
    {Op::GeneratorDownload, "GeneratorDownload", 15000},
    {Op::DriverConnect, "DriverConnect", 15000},
    {Op::DriverRead64K, "DriverRead64K", 20000},
    {Op::DriverWriteSram, "DriverWriteSram", 20000},
    {Op::FlashDownload, "FlashDownload", 40000},
};

// Linear search through kOperations, which lists every Op; an Op missing from it would abort the
// run instead of reading past the table.
const OperationRow& RowOf(Op op) {
    for (const auto& r : kOperations)
        if (r.op == op) return r;
    std::abort();
}

// The simulated instrument's set-up per operation; operations not listed get default Options.
sim::Options InstrumentFor(Op op) {
    sim::Options o;
    switch (op) {
        case Op::UpdateBlank: o.blank = true; break;
        // One version below the current one, so the update has an older firmware to replace.
        case Op::UpdateOld: o.firmwareVersion = ins::kFirmwareVersion - 1; break;
        case Op::FpgaGw1nr9Bin: o.fpga = sim::jtag::kGw1nr9; break;
        case Op::AnalyserReadOut: o.manualLaClock = true; break;
        case Op::GeneratorDownload: o.analysisVersion = ins::kWgVersion; break;
        case Op::DriverConnect:
        case Op::DriverRead64K:
        case Op::DriverWriteSram:
        // All four driver operations share a target whose flash holds TargetProgram(1024), which
        // Read64K compares against.
        case Op::FlashDownload: o.arm.flashImage = TargetProgram(1024); break;
        default: break;
    }
    return o;
}

// One Operation per Op; both update rows share the Firmware kind, their difference lying in
// InstrumentFor. The final nullptr is reached only by a value outside the enum.
std::unique_ptr<Operation> Make(Op op, SimRig& rig) {
    switch (op) {
        case Op::UpdateBlank:
        case Op::UpdateOld: return std::make_unique<UpdateOperation>(rig, UpdateOperation::Kind::Firmware);
        case Op::AnalysisSwitch: return std::make_unique<UpdateOperation>(rig, UpdateOperation::Kind::AnalysisSwitch);
        case Op::FpgaGw1nr9Bin: return std::make_unique<FpgaOperation>(rig, FpgaOperation::Kind::Gw1nr9Bin);
        case Op::FpgaEp4ce15Svf: return std::make_unique<FpgaOperation>(rig, FpgaOperation::Kind::Ep4ce15Svf);
        case Op::AnalyserReadOut: return std::make_unique<ReadOutOperation>(rig);
        case Op::GeneratorDownload: return std::make_unique<GeneratorOperation>(rig);
        case Op::DriverConnect: return std::make_unique<DriverOperation>(rig, DriverOperation::Kind::Connect);
        case Op::DriverRead64K: return std::make_unique<DriverOperation>(rig, DriverOperation::Kind::Read64K);
        case Op::DriverWriteSram: return std::make_unique<DriverOperation>(rig, DriverOperation::Kind::WriteSram);
        case Op::FlashDownload: return std::make_unique<DriverOperation>(rig, DriverOperation::Kind::FlashDownload);
    }
    return nullptr;
}

// Runs `op`; a run that outlasts `limitMs` is a hang, and nothing after it can be trusted.
Outcome RunWithin(Operation& op, int limitMs, const std::string& what) {
    // Runs on its own thread so the wait below can time it; the lambda holds op by reference,
    // valid because this function does not return while the task runs.
    auto done = std::async(std::launch::async, [&op] { return op.Run(); });
    if (done.wait_for(std::chrono::milliseconds(limitMs)) == std::future_status::timeout) {
        std::fprintf(stderr, "%s did not end within %d ms: hung\n", what.c_str(), limitMs);
        std::fflush(stderr);
        // The process must end at once: the future from std::async would block in its destructor
        // until the hung Run returns, so returning or throwing would hang the test too. Exit
        // status 3 marks the hang.
        std::_Exit(3);
    }
    // get() also rethrows any exception Run threw.
    return done.get();
}

// ---------------------------------------------------------------- frame counts

// The frames each operation sends over a healthy line, which place the
// unplug faults early, in the middle and late. Run by hand after changing an
// operation: --gtest_also_run_disabled_tests --gtest_filter=*FrameCounts*
TEST(FaultMatrix, DISABLED_FrameCounts) {
    // Each operation on a fresh rig with its usual options and the same Prepare as the matrix, but
    // no fault.
    for (const auto& row : kOperations) {
        SimRig rig(InstrumentFor(row.op));
        ASSERT_TRUE(rig.started());
        auto op = Make(row.op, rig);
        op->Prepare();
        // Counted after Prepare, so the printed count covers Run only, the span a cell's fault
        // applies to.
        std::uint64_t before = rig.sim().FramesReceived();
        auto start = std::chrono::steady_clock::now();
        Outcome out = op->Run();
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // One line per operation: name, ok, frames received during Run and wall time, from which
        // the unplug-after values of the cells are chosen.
        std::printf("%-18s ok=%d frames=%llu %lld ms\n", row.name, int(out.ok),
                    (unsigned long long)(rig.sim().FramesReceived() - before), (long long)ms.count());
    }
}

// ---------------------------------------------------------------- the matrix

enum class Expect { Fails, Succeeds };

// One cell: an operation, the fault the instrument shows from the moment the
// operation starts, and what must come of it.
struct Cell {
    Op op;
    const char* fault;
    Expect expect;
    // The one box the user sees when the operation fails; nullptr: none,
    // the failure shows as the link's state (the workbench's connection
    // status), as the link itself tells nobody.
    const char* box;
    // The limit that ends a failing run, for the report.
    const char* limit;
};

// The test name is the operation name, '_', and the fault with every non-alphanumeric character
// turned into '_': UpdateBlank with "unplug-after=1200" gives UpdateBlank_unplug_after_1200. Every
// (op, fault) pair must still differ after this mapping.
std::string CellName(const Cell& c) {
    std::string name = std::string(RowOf(c.op).name) + "_";
    // The cast to unsigned char is needed because isalnum is undefined for negative char values.
    for (const char* p = c.fault; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// GoogleTest finds this by argument-dependent lookup and prints the parameter with it in failure
// messages.
void PrintTo(const Cell& c, std::ostream* os) { *os << CellName(c); }

// The faults that take the device off its port; only these need the wait for its disappearance
// before the fault is cleared.
bool GoesAway(const std::string& fault) {
    return fault.rfind("unplug-after=", 0) == 0 || fault.rfind("vanish", 0) == 0;
}

class FaultMatrix : public ::testing::TestWithParam<Cell> {};

// One cell from start to end: prepare on a healthy line, snapshot the folder, run under the fault,
// check the verdict and the files, clear the fault, reconnect, run again and check the outputs.
TEST_P(FaultMatrix, EndsInTimeTellsOnceKeepsFilesAndRecovers) {
    const Cell& cell = GetParam();
    const OperationRow& row = RowOf(cell.op);
    // A fresh simulated instrument per cell, set up for its operation, so no cell inherits
    // another's state.
    SimRig rig(InstrumentFor(cell.op));
    ASSERT_TRUE(rig.started());
    auto op = Make(cell.op, rig);
    op->Prepare();
    // Prepare's assertions and GTEST_SKIP only return from Prepare itself, so the test has to
    // check for them here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    // The snapshot is taken after Prepare, so the files Prepare wrote are the baseline that must
    // survive.
    const auto filesBefore = quillon::testing::ReadFolder(rig.files());

    // The operation under the fault.
    ASSERT_TRUE(rig.sim().SetFault(cell.fault));
    auto start = std::chrono::steady_clock::now();
    // A hang ends the whole process inside RunWithin, so this line returns only for a run that
    // ended in time.
    Outcome faulted = RunWithin(*op, row.limitMs, CellName(cell));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Stored as a test property, so each faulted run's duration appears in GoogleTest's XML
    // report.
    RecordProperty("faulted_ms", std::to_string(ms.count()));
    if (cell.expect == Expect::Succeeds) {
        EXPECT_TRUE(faulted.ok) << "the operation should have come through";
        // The message after << is built only when the expectation fails, so front() is called only
        // on a non-empty list.
        EXPECT_TRUE(faulted.boxes.empty()) << faulted.boxes.front();
        EXPECT_TRUE(faulted.errorLines.empty()) << faulted.errorLines.front();
    } else {
        EXPECT_FALSE(faulted.ok) << "a failure passed for success";
        if (cell.box) {
            // Exactly one box with exactly the expected text: a second box for the same failure
            // fails here, and so does any other wording.
            EXPECT_EQ(faulted.boxes, std::vector<std::string>{cell.box});
        } else {
            EXPECT_TRUE(faulted.boxes.empty()) << faulted.boxes.front();
        }
        // A failure may show one error line in the build window, or none.
        EXPECT_LE(faulted.errorLines.size(), 1u) << "the same failure reported twice in the build window";
    }
    // Each error line is stored in the report as its own property.
    for (const auto& line : faulted.errorLines) RecordProperty("error_line", line);

    // Files: the ones read are as they were; the ones written are whole or absent.
    auto filesAfter = quillon::testing::ReadFolder(rig.files());
    const auto outputs = op->Outputs();
    // Outputs are left out of this comparison: after a fault they may exist or not, and whether
    // they are whole is checked after the clean rerun.
    for (const auto& name : outputs) filesAfter.erase(name);
    // Any other file added, removed or changed in content fails here.
    EXPECT_TRUE(filesAfter == filesBefore) << "a file was changed, left behind or removed";
    // Taken now, outputs included, to be compared later with what the clean rerun writes.
    const auto writtenUnderFault = quillon::testing::ReadFolder(rig.files());

    // The instrument comes back (on its own after going away), the fault is
    // over, and the program finds it again by itself: the same operation works.
    if (GoesAway(cell.fault)) {
        // A fault that lands after the last exchange takes the device away afterwards.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        // Polls every 5 ms until the simulator reports no port (-1), for at most 400 ms, so a late
        // unplug has happened before the fault is cleared.
        while (rig.sim().portNumber() != -1 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // From here the simulated instrument answers normally for the rest of the cell.
    ASSERT_TRUE(rig.sim().SetFault(""));
    // A slow instrument is back once the late answer it was working on is out.
    if (std::string(cell.fault).rfind("slow=", 0) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(cell.fault + 5) + 100));
    // For slow=1100 the wait above is atoi("1100") + 100 = 1200 ms; then the instrument must be
    // present within 5000 ms before reconnecting.
    ASSERT_TRUE(rig.WaitPresent(5000));
    // Recovery goes through the operation's own Reconnect, the path the program takes without the
    // user.
    op->Reconnect();
    Outcome again = RunWithin(*op, row.limitMs, CellName(cell) + " (again)");
    // The rerun uses the same operation object, so whatever state the failed run left is part of
    // what recovery must cope with.
    EXPECT_TRUE(again.ok) << "no recovery";
    EXPECT_TRUE(again.boxes.empty()) << again.boxes.front();
    EXPECT_TRUE(again.errorLines.empty()) << again.errorLines.front();
    for (const auto& name : outputs) {
        auto it = writtenUnderFault.find(name);
        // An output not present under the fault has nothing to compare; one that is present must
        // equal the bytes the clean rerun left.
        if (it == writtenUnderFault.end()) continue;
        auto whole = quillon::testing::ReadBytes(rig.files() / name);
        ASSERT_TRUE(whole);
        // The clean rerun writes the file whole, so a difference means the faulted run left it
        // partly written.
        EXPECT_TRUE(it->second == *whole) << name << " was left half written";
    }
}

// Short names for the table below; the box texts must match what the program shows character for
// character.
constexpr Expect kFails = Expect::Fails;
constexpr const char* kNoChip = fpga::kTextNoChip;
constexpr const char* kProgramError = fpga::kTextProgramError;
constexpr const char* kNoInstrument = "No QUILLON found";
constexpr const char* kCommunicationError = "Communcation error";
constexpr const char* kNoCore = "No chip found";
constexpr const char* kLoadError = "Error Loading Algorithm to RAM";
constexpr const char* kRunFail = "Algorithm run fail";
constexpr Expect kSucceeds = Expect::Succeeds;

// Eleven operations, ten faults each: no-reply, truncate, garbage, bad-checksum, wrong-type,
// unplug-after at 1 and at a middle and a late frame count, vanish at the middle count, and
// slow=1100, just past the 1000 ms reply time-out its limit text names. Every bad-checksum cell
// and DriverConnect's late unplug must succeed; the failing cells with a null box show their
// failure only in the link state or, for the flash download, at most in the build window.
const Cell kCells[] = {
    {Op::UpdateBlank, "no-reply", kFails, nullptr,
     "reply time-out 1000 ms, then the restart waits (1888/888 + 1000 ms)"},
    {Op::UpdateBlank, "truncate", kFails, nullptr,
     "reply time-out 1000 ms (the rest never comes), then the restart waits (1888/888 + 1000 ms)"},
    {Op::UpdateBlank, "garbage", kFails, nullptr,
     "length/type check, else reply time-out 1000 ms, then the restart waits (1888/888 + 1000 ms)"},
    {Op::UpdateBlank, "bad-checksum", kSucceeds, nullptr, "none: replies are taken by length and type"},
    {Op::UpdateBlank, "wrong-type", kFails, nullptr, "type check at once, then the restart waits (1888/888 + 1000 ms)"},
    {Op::UpdateBlank, "unplug-after=1", kFails, nullptr,
     "hang-up: the next read fails at once, then the restart waits (1888/888 + 1000 ms)"},
    {Op::UpdateBlank, "unplug-after=1200", kFails, nullptr,
     "hang-up: the next read fails at once, then the restart waits (1888/888 + 1000 ms)"},
    {Op::UpdateBlank, "unplug-after=2200", kFails, nullptr,
     "hang-up: the next read fails at once, then the restart waits (1888/888 + 1000 ms)"},
    {Op::UpdateBlank, "vanish=1200", kFails, nullptr,
     "hang-up: the next read fails at once, then the restart waits (1888/888 + 1000 ms)"},
    {Op::UpdateBlank, "slow=1100", kFails, nullptr,
     "reply time-out 1000 ms, then the restart waits (1888/888 + 1000 ms)"},
    {Op::UpdateOld, "no-reply", kFails, nullptr, "reply time-out 1000 ms, then the restart waits (1888/888 + 1000 ms)"},
    {Op::UpdateOld, "truncate", kFails, nullptr,
     "reply time-out 1000 ms (the rest never comes), then the restart waits (1888/888 + 1000 ms)"},
    {Op::UpdateOld, "garbage", kFails, nullptr,
     "length/type check, else reply time-out 1000 ms, then the restart waits (1888/888 + 1000 ms)"},
    {Op::UpdateOld, "bad-checksum", kSucceeds, nullptr, "none: replies are taken by length and type"},
    {Op::UpdateOld, "wrong-type", kFails, nullptr, "type check at once, then the restart waits (1888/888 + 1000 ms)"},
    {Op::UpdateOld, "unplug-after=1", kFails, nullptr,
     "hang-up: the next read fails at once, then the restart waits (1888/888 + 1000 ms)"},
    {Op::UpdateOld, "unplug-after=1200", kFails, nullptr,
     "hang-up: the next read fails at once, then the restart waits (1888/888 + 1000 ms)"},
    {Op::UpdateOld, "unplug-after=2200", kFails, nullptr,
     "hang-up: the next read fails at once, then the restart waits (1888/888 + 1000 ms)"},
    {Op::UpdateOld, "vanish=1200", kFails, nullptr,
     "hang-up: the next read fails at once, then the restart waits (1888/888 + 1000 ms)"},
    {Op::UpdateOld, "slow=1100", kFails, nullptr,
     "reply time-out 1000 ms, then the restart waits (1888/888 + 1000 ms)"},
    {Op::AnalysisSwitch, "no-reply", kFails, nullptr,
     "reply time-out 1000 ms, then the restart waits (1888/888 + 1000 ms)"},
    {Op::AnalysisSwitch, "truncate", kFails, nullptr,
     "reply time-out 1000 ms (the rest never comes), then the restart waits (1888/888 + 1000 ms)"},
    {Op::AnalysisSwitch, "garbage", kFails, nullptr,
     "length/type check, else reply time-out 1000 ms, then the restart waits (1888/888 + 1000 ms)"},
    {Op::AnalysisSwitch, "bad-checksum", kSucceeds, nullptr, "none: replies are taken by length and type"},
    {Op::AnalysisSwitch, "wrong-type", kFails, nullptr,
     "type check at once, then the restart waits (1888/888 + 1000 ms)"},
    {Op::AnalysisSwitch, "unplug-after=1", kFails, nullptr,
     "hang-up: the next read fails at once, then the restart waits (1888/888 + 1000 ms)"},
    {Op::AnalysisSwitch, "unplug-after=680", kFails, nullptr,
     "hang-up: the next read fails at once, then the restart waits (1888/888 + 1000 ms)"},
    {Op::AnalysisSwitch, "unplug-after=1300", kFails, nullptr,
     "hang-up: the next read fails at once, then the restart waits (1888/888 + 1000 ms)"},
    {Op::AnalysisSwitch, "vanish=680", kFails, nullptr,
     "hang-up: the next read fails at once, then the restart waits (1888/888 + 1000 ms)"},
    {Op::AnalysisSwitch, "slow=1100", kFails, nullptr,
     "reply time-out 1000 ms, then the restart waits (1888/888 + 1000 ms)"},
    {Op::FpgaGw1nr9Bin, "no-reply", kFails, kNoChip, "reply time-out 1000 ms"},
    {Op::FpgaGw1nr9Bin, "truncate", kFails, kNoChip, "reply time-out 1000 ms (the rest never comes)"},
    {Op::FpgaGw1nr9Bin, "garbage", kFails, kNoChip, "length/type check, else reply time-out 1000 ms"},
    {Op::FpgaGw1nr9Bin, "bad-checksum", kSucceeds, nullptr, "none: replies are taken by length and type"},
    {Op::FpgaGw1nr9Bin, "wrong-type", kSucceeds, nullptr, "none: JTAG replies are not checked"},
    {Op::FpgaGw1nr9Bin, "unplug-after=1", kFails, kNoChip, "hang-up: the next read fails at once"},
    {Op::FpgaGw1nr9Bin, "unplug-after=3000", kFails, kProgramError, "hang-up: the next read fails at once"},
    {Op::FpgaGw1nr9Bin, "unplug-after=5800", kFails, kProgramError, "hang-up: the next read fails at once"},
    {Op::FpgaGw1nr9Bin, "vanish=3000", kFails, kProgramError, "hang-up: the next read fails at once"},
    {Op::FpgaGw1nr9Bin, "slow=1100", kFails, kNoChip, "reply time-out 1000 ms"},
    {Op::FpgaEp4ce15Svf, "no-reply", kFails, kNoChip, "reply time-out 1000 ms"},
    {Op::FpgaEp4ce15Svf, "truncate", kFails, kNoChip, "reply time-out 1000 ms (the rest never comes)"},
    {Op::FpgaEp4ce15Svf, "garbage", kFails, kNoChip, "length/type check, else reply time-out 1000 ms"},
    {Op::FpgaEp4ce15Svf, "bad-checksum", kSucceeds, nullptr, "none: replies are taken by length and type"},
    {Op::FpgaEp4ce15Svf, "wrong-type", kSucceeds, nullptr, "none: JTAG replies are not checked"},
    {Op::FpgaEp4ce15Svf, "unplug-after=1", kFails, kNoChip, "hang-up: the next read fails at once"},
    {Op::FpgaEp4ce15Svf, "unplug-after=5800", kFails, kProgramError, "hang-up: the next read fails at once"},
    {Op::FpgaEp4ce15Svf, "unplug-after=11000", kFails, kProgramError, "hang-up: the next read fails at once"},
    {Op::FpgaEp4ce15Svf, "vanish=5800", kFails, kProgramError, "hang-up: the next read fails at once"},
    {Op::FpgaEp4ce15Svf, "slow=1100", kFails, kNoChip, "reply time-out 1000 ms"},
    {Op::AnalyserReadOut, "no-reply", kFails, nullptr, "reply time-out 1000 ms"},
    {Op::AnalyserReadOut, "truncate", kFails, nullptr, "reply time-out 1000 ms (the rest never comes)"},
    {Op::AnalyserReadOut, "garbage", kFails, nullptr, "length/type check, else reply time-out 1000 ms"},
    {Op::AnalyserReadOut, "bad-checksum", kSucceeds, nullptr, "none: replies are taken by length and type"},
    {Op::AnalyserReadOut, "wrong-type", kFails, nullptr, "type check at once"},
    {Op::AnalyserReadOut, "unplug-after=1", kFails, nullptr, "hang-up: the next read fails at once"},
    {Op::AnalyserReadOut, "unplug-after=37", kFails, nullptr, "hang-up: the next read fails at once"},
    {Op::AnalyserReadOut, "unplug-after=70", kFails, nullptr, "hang-up: the next read fails at once"},
    {Op::AnalyserReadOut, "vanish=37", kFails, nullptr, "hang-up: the next read fails at once"},
    {Op::AnalyserReadOut, "slow=1100", kFails, nullptr, "reply time-out 1000 ms"},
    {Op::GeneratorDownload, "no-reply", kFails, nullptr, "reply time-out 1000 ms"},
    {Op::GeneratorDownload, "truncate", kFails, nullptr, "reply time-out 1000 ms (the rest never comes)"},
    {Op::GeneratorDownload, "garbage", kFails, nullptr, "length/type check, else reply time-out 1000 ms"},
    {Op::GeneratorDownload, "bad-checksum", kSucceeds, nullptr, "none: replies are taken by length and type"},
    {Op::GeneratorDownload, "wrong-type", kFails, nullptr, "type check at once"},
    {Op::GeneratorDownload, "unplug-after=1", kFails, nullptr, "hang-up: the next read fails at once"},
    {Op::GeneratorDownload, "unplug-after=82", kFails, nullptr, "hang-up: the next read fails at once"},
    {Op::GeneratorDownload, "unplug-after=155", kFails, nullptr, "hang-up: the next read fails at once"},
    {Op::GeneratorDownload, "vanish=82", kFails, nullptr, "hang-up: the next read fails at once"},
    {Op::GeneratorDownload, "slow=1100", kFails, nullptr, "reply time-out 1000 ms"},
    {Op::DriverConnect, "no-reply", kFails, kNoInstrument, "reply time-out 1000 ms"},
    {Op::DriverConnect, "truncate", kFails, kNoInstrument, "reply time-out 1000 ms (the rest never comes)"},
    {Op::DriverConnect, "garbage", kFails, kNoInstrument, "length/type check, else reply time-out 1000 ms"},
    {Op::DriverConnect, "bad-checksum", kSucceeds, nullptr, "none: replies are taken by length and type"},
    {Op::DriverConnect, "wrong-type", kFails, kNoInstrument, "type check at once"},
    {Op::DriverConnect, "unplug-after=1", kFails, kNoInstrument, "hang-up: the next read fails at once"},
    {Op::DriverConnect, "unplug-after=8", kFails, kNoCore, "hang-up: the next read fails at once"},
    {Op::DriverConnect, "unplug-after=15", kSucceeds, nullptr, "none: lands after the last answered exchange"},
    {Op::DriverConnect, "vanish=8", kFails, kNoInstrument, "hang-up: the next read fails at once"},
    {Op::DriverConnect, "slow=1100", kFails, kNoInstrument, "reply time-out 1000 ms"},
    {Op::DriverRead64K, "no-reply", kFails, kCommunicationError, "reply time-out 1000 ms"},
    {Op::DriverRead64K, "truncate", kFails, kCommunicationError, "reply time-out 1000 ms (the rest never comes)"},
    {Op::DriverRead64K, "garbage", kFails, kCommunicationError, "length/type check, else reply time-out 1000 ms"},
    {Op::DriverRead64K, "bad-checksum", kSucceeds, nullptr, "none: replies are taken by length and type"},
    {Op::DriverRead64K, "wrong-type", kFails, kCommunicationError, "type check at once"},
    {Op::DriverRead64K, "unplug-after=1", kFails, kCommunicationError, "hang-up: the next read fails at once"},
    {Op::DriverRead64K, "unplug-after=630", kFails, kCommunicationError, "hang-up: the next read fails at once"},
    {Op::DriverRead64K, "unplug-after=1200", kFails, kCommunicationError, "hang-up: the next read fails at once"},
    {Op::DriverRead64K, "vanish=630", kFails, kCommunicationError, "hang-up: the next read fails at once"},
    {Op::DriverRead64K, "slow=1100", kFails, kCommunicationError, "reply time-out 1000 ms"},
    {Op::DriverWriteSram, "no-reply", kFails, kCommunicationError, "reply time-out 1000 ms"},
    {Op::DriverWriteSram, "truncate", kFails, kCommunicationError, "reply time-out 1000 ms (the rest never comes)"},
    {Op::DriverWriteSram, "garbage", kFails, kCommunicationError, "length/type check, else reply time-out 1000 ms"},
    {Op::DriverWriteSram, "bad-checksum", kSucceeds, nullptr, "none: replies are taken by length and type"},
    {Op::DriverWriteSram, "wrong-type", kFails, kCommunicationError, "type check at once"},
    {Op::DriverWriteSram, "unplug-after=1", kFails, kCommunicationError, "hang-up: the next read fails at once"},
    {Op::DriverWriteSram, "unplug-after=946", kFails, kCommunicationError, "hang-up: the next read fails at once"},
    {Op::DriverWriteSram, "unplug-after=1800", kFails, kCommunicationError, "hang-up: the next read fails at once"},
    {Op::DriverWriteSram, "vanish=946", kFails, kCommunicationError, "hang-up: the next read fails at once"},
    {Op::DriverWriteSram, "slow=1100", kFails, kCommunicationError, "reply time-out 1000 ms"},
    {Op::FlashDownload, "no-reply", kFails, kLoadError, "reply time-out 1000 ms"},
    {Op::FlashDownload, "truncate", kFails, kLoadError, "reply time-out 1000 ms (the rest never comes)"},
    {Op::FlashDownload, "garbage", kFails, kLoadError, "length/type check, else reply time-out 1000 ms"},
    {Op::FlashDownload, "bad-checksum", kSucceeds, nullptr, "none: replies are taken by length and type"},
    {Op::FlashDownload, "wrong-type", kFails, kLoadError, "type check at once"},
    {Op::FlashDownload, "unplug-after=1", kFails, kLoadError, "hang-up: the next read fails at once"},
    {Op::FlashDownload, "unplug-after=224", kFails, kRunFail, "hang-up: the next read fails at once"},
    {Op::FlashDownload, "unplug-after=420", kFails, nullptr, "hang-up: the next read fails at once"},
    {Op::FlashDownload, "vanish=224", kFails, kRunFail, "hang-up: the next read fails at once"},
    {Op::FlashDownload, "slow=1100", kFails, kLoadError, "reply time-out 1000 ms"},
};

// ValuesIn makes one test per cell, named by CellName, which must be unique across kCells.
INSTANTIATE_TEST_SUITE_P(Cells, FaultMatrix, ::testing::ValuesIn(kCells),
                         [](const auto& cell) { return CellName(cell.param); });

}  // namespace
}  // namespace quillon::faults

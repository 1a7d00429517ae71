#pragma once
// The instrument link: one serial connection to the instrument per process,
// its frames, and every command the host programs send over it.
//
// Failures are a sticky flag, not exceptions: once `LinkFailed` is set every
// command returns at once without touching the port, until `OpenLink` clears
// it. Callers test the flag; the connection tick recovers.
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "link/commands.h"
#include "platform/ports.h"
#include "platform/serial.h"

namespace quillon::link {

// The port choice dialog, supplied by the user interface. Shows the friendly
// names and returns the row that is current when it closes (0-based), or -1.
class PortChooser {
public:
    virtual ~PortChooser() = default;
    virtual int ChooseRow(const std::vector<std::string>& friendlyNames) = 0;
};

struct PortCandidate {
    std::string name;  // friendly name, UTF-8
    int number = 0;
};

// Runs the instrument port search over a list of friendly names (UTF-8):
// preferred descriptions win over fallback ones, several candidates are
// settled by `lastPort` or the chooser. -1 when there is no instrument.
int FindInstrumentPortIn(const std::vector<std::string>& friendlyNames, int lastPort, PortChooser* chooser);

// The link's own captions: Chinese when the user's code page is 936.
std::string LinkText(int number);

// The panel state the box returns for BoxReadPanel; offsets as on the wire.
struct BoxPanelReply {
    std::array<std::uint8_t, 6> groupInputs{};  // levels of IO0…IO47, bit n of byte g = line 8g+n
    std::uint16_t keyLevels = 0;
    std::array<std::uint8_t, 14> boxKeyValues{};
    std::array<std::uint16_t, 3> words{};  // kept, not used further
    std::uint8_t modeStatus = 0;
    std::array<std::uint8_t, 8> extra{};  // kept, not used further
    std::uint16_t lastWord = 0;           // kept, not used further
};

struct LaStatusWords {
    std::array<std::uint32_t, 3> words{};
    std::array<std::uint16_t, 4> halves{};
};

// Where the waveform generator is in its table.
struct LaPosition {
    std::uint8_t outputValue = 0;  // the value on the eight outputs now
    std::uint32_t ticksLeft = 0;   // 24 bits: ticks left in the current step
    std::uint16_t stepIndex = 0;   // the step being output
};

// How a reply buffer is pre-filled before each exchange, so that a missing
// reply cannot pass for an earlier one.
enum class ReplyPrefill {
    Workbench,  // bytes 2…50 = 0xAA
    Driver,     // bytes 2…50 = their own index
};

class Link {
public:
    static constexpr int kTxSize = 256;
    static constexpr int kRxSize = 4096;
    static constexpr int kBulkSize = 4096;
    static constexpr std::uint16_t kDefaultTimeoutMs = 1000;
    static constexpr int kWriteTimeoutMs = 1000;

    explicit Link(platform::PortDirectory ports = platform::PortDirectory(),
                  ReplyPrefill prefill = ReplyPrefill::Workbench);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // ---- transport ----
    int FindInstrumentPort();
    int ChoosePort(const std::vector<PortCandidate>& candidates);
    void OpenLink(std::uint16_t port);
    void CloseLink();
    int PortWrite(const std::uint8_t* data, int count);
    int PortRead(std::uint8_t* data, int count);
    void ResetLinkError();
    // Finds the instrument, opens its port and identifies it (with its
    // information words); true when it answered. Sets LinkFailed when no
    // instrument is present.
    bool FindAndIdentify();

    void SetPortChooser(PortChooser* chooser) { chooser_ = chooser; }
    const platform::PortDirectory& ports() const { return ports_; }

    // ---- state ----
    bool LinkOpen() const { return linkOpen_; }
    bool LinkFailed() const { return linkFailed_; }
    void SetLinkFailed() { linkFailed_ = true; }
    bool InstrumentReady() const { return instrumentReady_; }
    void SetInstrumentReady(bool ready) { instrumentReady_ = ready; }
    int LastPort() const { return lastPort_; }
    std::uint16_t ReplyTimeout() const { return replyTimeoutMs_; }
    const std::array<std::uint32_t, 2>& InstrumentInfo() const { return instrumentInfo_; }
    // The instrument on the open port is the simulated one: it sits on a port
    // of the ports directory (never a USB serial device of the system) and its
    // last ReadInstrumentInfo gave the simulator's serial number. Both are
    // needed, so that neither a real box behind a registered pseudo-terminal
    // nor a chance serial number passes for the simulator. Cleared by OpenLink.
    bool PeerIsSimulated() const { return peerSimulated_; }
    static bool IsUsbSerialDevice(const std::string& devicePath);

    // Held from building a frame to copying its reply out, once per frame.
    // Recursive, so that a caller may hold it around a sequence of commands.
    std::recursive_mutex& LinkLock() { return linkLock_; }

    // ---- frames ----
    // Sends [L, class, code, sub-command, parameters…, checksum], with L and
    // the checksum worked out here, and receives the answer of an answered
    // command into RxReply. Analysis-class answers must be of type 3 and are
    // moved down so that their payload starts at RxReply()[0]. Parameters
    // that no frame can carry fail the link and send nothing. The caller
    // tests LinkFailed first where a command is gated, and holds LinkLock
    // until it has read the reply.
    void Exchange(Command command, const Parameters& parameters = {}, std::uint16_t timeoutMs = kDefaultTimeoutMs);
    const std::array<std::uint8_t, kRxSize>& RxReply() const { return rx_; }
    const std::array<std::uint8_t, kBulkSize>& BulkData() const { return bulk_; }
    int BulkCount() const { return bulkCount_; }

    // Sends up to 1024 bytes as class-0 frames of at most 56 data bytes.
    void SendDataBlock(bool scramble, const std::uint8_t* source, int length);

    // ---- instrument commands ----
    // Reply bytes 3…7: [3] revision, [5] application running, [6] 'E'.
    std::array<std::uint8_t, 5> Identify(std::uint8_t a, std::uint8_t v);
    void ReadInstrumentInfo();
    void FlashBlock(std::uint8_t program, std::uint32_t address, std::uint16_t count);
    // The `count` bytes from reply byte 3 on (whatever the reply buffer holds
    // when the link has failed).
    std::vector<std::uint8_t> ReadMemory(std::uint32_t address, std::uint8_t count);
    std::uint32_t ReadMemoryWord(std::uint32_t address);
    void EnterBootloader();
    void StartApplication();
    std::array<std::uint16_t, 8> ReadMeasurements();

    // ---- programmer sub-commands (no lock of their own) ----
    void JtagWriteRegister(std::uint16_t value, std::uint8_t byte);
    void JtagRun(std::uint32_t value);
    void JtagSetCount(std::uint16_t value);
    void JtagSetMode(std::uint8_t mode);
    void JtagSetControl(std::uint8_t control);
    void JtagSetTms(std::uint8_t tms);
    void JtagLoadTdi(std::uint16_t bitCount, const std::uint8_t* data);
    std::vector<std::uint8_t> JtagReadTdo(std::uint16_t byteCount);

    // ---- experiment box (gated by InstrumentReady) ----
    void BoxPoll();
    void BoxLoadPanel(const std::uint8_t* image250);
    // False when the command did not run or failed; `out` is then unchanged.
    bool BoxReadPanel(BoxPanelReply& out);
    void BoxPrepare();
    void BoxSetKeys(const std::array<std::uint8_t, 14>& keyStates);
    void BoxSetClocks(std::uint8_t clk0Index, std::uint8_t clk1Index);
    void BoxStop();

    // ---- logic analyser and waveform generator ----
    void LaWriteReg(std::uint8_t reg, std::uint8_t value);
    std::uint8_t LaReadReg(std::uint8_t reg);
    void LaSetup(std::uint8_t flagsA, std::uint8_t flagsB, const std::array<std::uint8_t, 8>& bytes);
    LaStatusWords LaReadStatus();
    std::array<std::uint8_t, 60> LaReadSamples();
    void WgSetup(const std::array<std::uint8_t, 4>& bytes);
    LaPosition LaReadPosition();
    void WgStoreBlock();

private:
    // Fills the frame buffer: [L, class, code, sub-command, parameters…]; the
    // checksum goes in as the frame is sent. False when the parameters do not fit.
    bool BuildFrame(FrameClass frameClass, std::uint8_t code, std::int16_t sub, const Parameters& parameters);
    // Sends the frame buffer (TxFrame[1] = L, TxFrame[2…L-1] = body,
    // TxFrame[L] = checksum); when asked, receives the reply into RxReply.
    void Transact(bool expectReply, std::uint16_t timeoutMs);
    void ReceiveReply();
    // Transact for analysis-class commands: type-3 check, payload moved to the front.
    void LaExchange(std::uint16_t timeoutMs);
    // A command whose answer nobody reads: skipped while the link has failed
    // (or, to the box, while the instrument is not ready), else exchanged under the lock.
    void Send(Command command, const Parameters& parameters = {});
    void SendToBox(Command command, const Parameters& parameters = {});
    bool Gate() const { return !linkFailed_; }
    bool BoxGate() const { return !linkFailed_ && instrumentReady_; }
    std::uint8_t Rx(int i) const { return rx_[static_cast<std::size_t>(i)]; }
    std::uint16_t RxLe16(int i) const;
    std::uint32_t RxLe32(int i) const;

    platform::PortDirectory ports_;
    platform::SerialPort port_;
    ReplyPrefill prefill_;
    PortChooser* chooser_ = nullptr;

    bool linkOpen_ = false;
    bool linkFailed_ = false;
    bool instrumentReady_ = false;
    int lastPort_ = -1;
    std::uint16_t replyTimeoutMs_ = kDefaultTimeoutMs;
    std::array<std::uint32_t, 2> instrumentInfo_{};
    bool onRegisteredPort_ = false;
    bool peerSimulated_ = false;

    std::recursive_mutex linkLock_;
    std::array<std::uint8_t, kTxSize> tx_{};
    std::array<std::uint8_t, kRxSize> rx_{};
    std::array<std::uint8_t, kRxSize> packet_{};
    std::array<std::uint8_t, kBulkSize> bulk_{};
    int bulkCount_ = 0;
    std::uint16_t bulkReadOffset_ = 0;
};

// Scrambles 32-bit little-endian words [startByte/4, endByte/4) of the block in place.
void ScrambleWords(std::uint8_t* block, std::uint32_t keyA, std::uint32_t keyB, int endByte, int startByte);

}  // namespace quillon::link

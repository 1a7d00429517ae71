#include "link/link.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "link/instrument_constants.h"
#include "platform/clock.h"
#include "platform/codepage.h"

namespace quillon::link {

namespace {

struct Description {
    const char* utf8;
    bool preferred;
};

// Searched as substrings of the friendly names; the port number is looked
// for from the description's length in ANSI bytes on.
constexpr Description kDescriptions[] = {
    {"STMicroelectronics Virtual COM Port", true},
    {"Tarn Virtual COM Port", true},
    {"USB Serial Device", false},
    {"USB 串行设备", false},
};

constexpr int kMaxCandidates = 100;

}  // namespace

// ---------------------------------------------------------------- discovery

int FindInstrumentPortIn(const std::vector<std::string>& friendlyNames, int lastPort, PortChooser* chooser) {
    struct Entry {
        std::string name;
        std::string ansi;
        int number;
    };
    std::vector<Entry> list;
    bool sawPreferred = false;
    bool sawFallback = false;

    for (const std::string& utf8 : friendlyNames) {
        // Friendly names are compared as the ANSI (GBK) bytes they would be on the box's system.
        std::string ansi = platform::Utf8ToGbkLossy(utf8);
        if (auto z = ansi.find('\0'); z != std::string::npos) ansi.resize(z);
        if (ansi.size() > 255) ansi.resize(255);
        bool candidate = false;
        int start = 0;
        for (const auto& d : kDescriptions) {
            std::string desc = platform::Utf8ToGbkLossy(d.utf8);
            if (ansi.find(desc) == std::string::npos) continue;
            candidate = true;
            (d.preferred ? sawPreferred : sawFallback) = true;
            start = static_cast<int>(desc.size()) + 1;  // 1-based
        }
        if (!candidate) continue;
        int digit = -1;
        for (int pos = start; pos <= start + 10; ++pos) {
            int i = pos - 1;
            if (i >= 0 && i < static_cast<int>(ansi.size()) && ansi[static_cast<std::size_t>(i)] >= '0' &&
                ansi[static_cast<std::size_t>(i)] <= '9') {
                digit = i;
                break;
            }
        }
        if (digit < 0) continue;
        // Everything up to ")" counts as a digit; unsigned arithmetic so that
        // odd characters give an odd number rather than undefined behaviour.
        std::uint32_t number = 0;
        for (std::size_t i = static_cast<std::size_t>(digit); i < ansi.size() && ansi[i] != ')'; ++i)
            number = number * 10u + static_cast<std::uint32_t>(static_cast<unsigned char>(ansi[i]) - '0');
        Entry e{utf8, ansi, static_cast<int>(number)};
        if (static_cast<int>(list.size()) < kMaxCandidates) list.push_back(std::move(e));
        else list.back() = std::move(e);
    }

    if (!sawPreferred && !sawFallback) return -1;
    std::vector<PortCandidate> kept;
    for (const auto& e : list) {
        bool keep = false;
        for (const auto& d : kDescriptions)
            if (d.preferred == sawPreferred && e.ansi.find(platform::Utf8ToGbkLossy(d.utf8)) != std::string::npos)
                keep = true;
        if (keep) kept.push_back({e.name, e.number});
    }
    if (kept.empty()) return -1;
    if (kept.size() == 1) return kept.front().number;
    if (lastPort != -1)
        for (const auto& c : kept)
            if (c.number == lastPort) return lastPort;
    if (!chooser) return -1;
    std::vector<std::string> names;
    for (const auto& c : kept) names.push_back(c.name);
    int row = chooser->ChooseRow(names);
    if (row < 0 || row >= static_cast<int>(kept.size())) return -1;
    return kept[static_cast<std::size_t>(row)].number;
}

std::string LinkText(int number) {
    if (platform::AnsiCodePageIs936()) {
        switch (number) {
            case 39: return "好";
            case 390: return "选择通信端口";
            default: return "内部错误: 未定义错误";
        }
    }
    switch (number) {
        case 39: return "Ok";
        case 390: return "Select PORT";
        default: return "undefined error";
    }
}

// ---------------------------------------------------------------- transport

Link::Link(platform::PortDirectory ports, ReplyPrefill prefill) : ports_(std::move(ports)), prefill_(prefill) {
    ResetLinkError();
}

Link::~Link() { CloseLink(); }

namespace {

// A device path that the system lists as a USB serial device is a real
// instrument's, whatever the ports directory says about it.
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ea, eb;
    auto ca = std::filesystem::weakly_canonical(a, ea), cb = std::filesystem::weakly_canonical(b, eb);
    return ea || eb ? a == b : ca == cb;
}

}  // namespace

bool Link::IsUsbSerialDevice(const std::string& devicePath) {
    for (const auto& d : platform::EnumerateSysfsPorts())
        if (SameFile(d.devicePath, devicePath)) return true;
    return false;
}

int Link::FindInstrumentPort() {
    std::vector<std::string> names;
    for (const auto& d : ports_.Enumerate()) names.push_back(d.friendlyName);
    return FindInstrumentPortIn(names, lastPort_, chooser_);
}

int Link::ChoosePort(const std::vector<PortCandidate>& candidates) {
    if (!chooser_) return -1;
    std::vector<std::string> names;
    for (const auto& c : candidates) names.push_back(c.name);
    int row = chooser_->ChooseRow(names);
    if (row < 0 || row >= static_cast<int>(candidates.size())) return -1;
    return candidates[static_cast<std::size_t>(row)].number;
}

void Link::ResetLinkError() {
    linkFailed_ = false;
    bulkCount_ = 0;
    bulkReadOffset_ = 0;
}

void Link::OpenLink(std::uint16_t port) {
    ResetLinkError();
    if (linkOpen_) CloseLink();
    linkOpen_ = true;
    replyTimeoutMs_ = kDefaultTimeoutMs;
    auto path = ports_.DevicePathFor(port);
    bool opened = path && port_.Open(*path);
    if (!opened) {
        platform::SleepMs(500);
        path = ports_.DevicePathFor(port);
        opened = path && port_.Open(*path);
    }
    // A port that cannot be opened leaves the link "open" without a device:
    // the first exchange then fails and closes it.
    if (opened) lastPort_ = port;
    peerSimulated_ = false;
    onRegisteredPort_ = opened && !IsUsbSerialDevice(*path);
}

bool Link::FindAndIdentify() {
    int n = FindInstrumentPort();
    if (n == -1) {
        linkFailed_ = true;
        return false;
    }
    CloseLink();
    OpenLink(static_cast<std::uint16_t>(n));
    if (linkFailed_) {
        CloseLink();
        return false;
    }
    Identify(1, 0);
    ReadInstrumentInfo();
    return !linkFailed_;
}

void Link::CloseLink() {
    port_.Close();
    linkOpen_ = false;
}

int Link::PortWrite(const std::uint8_t* data, int count) {
    if (count < 0) return -1;
    return port_.Write(data, static_cast<std::size_t>(count), kWriteTimeoutMs);
}

int Link::PortRead(std::uint8_t* data, int count) {
    if (count < 0) return -1;
    return port_.Read(data, static_cast<std::size_t>(count), replyTimeoutMs_);
}

// ---------------------------------------------------------------- frames

bool Link::BuildFrame(FrameClass frameClass, std::uint8_t code, std::int16_t sub, const Parameters& parameters) {
    auto body = parameters.bytes();
    std::size_t subBytes = sub == Command::kNoSub ? 0 : 1;
    if (parameters.overflow() || subBytes + body.size() > kMaxParameterBytes) return false;
    std::size_t i = 1;
    tx_[i++] = static_cast<std::uint8_t>(subBytes + body.size() + 4);  // length byte, class, code, checksum
    tx_[i++] = static_cast<std::uint8_t>(frameClass);
    tx_[i++] = code;
    if (subBytes) tx_[i++] = static_cast<std::uint8_t>(sub);
    std::copy(body.begin(), body.end(), tx_.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
}

void Link::Exchange(Command command, const Parameters& parameters, std::uint16_t timeoutMs) {
    if (!BuildFrame(command.frameClass, command.code, command.sub, parameters)) {
        // Nothing sensible can go out, and the instrument must not see half a frame.
        linkFailed_ = true;
        CloseLink();
        return;
    }
    if (command.answered && command.frameClass == FrameClass::Analysis) LaExchange(timeoutMs);
    else Transact(command.answered, timeoutMs);
}

void Link::Send(Command command, const Parameters& parameters) {
    if (!Gate()) return;
    std::lock_guard lock(linkLock_);
    Exchange(command, parameters);
}

void Link::SendToBox(Command command, const Parameters& parameters) {
    if (!BoxGate()) return;
    std::lock_guard lock(linkLock_);
    Exchange(command, parameters);
}

std::uint16_t Link::RxLe16(int i) const { return static_cast<std::uint16_t>(Rx(i) | (Rx(i + 1) << 8)); }

std::uint32_t Link::RxLe32(int i) const {
    return static_cast<std::uint32_t>(Rx(i)) | (static_cast<std::uint32_t>(Rx(i + 1)) << 8) |
        (static_cast<std::uint32_t>(Rx(i + 2)) << 16) | (static_cast<std::uint32_t>(Rx(i + 3)) << 24);
}

void Link::Transact(bool expectReply, std::uint16_t timeoutMs) {
    replyTimeoutMs_ = timeoutMs;
    if (!linkOpen_) linkFailed_ = true;
    if (linkFailed_) return;

    rx_[0] = 0x12;
    rx_[1] = 0x34;
    for (int i = 2; i <= 50; ++i)
        rx_[static_cast<std::size_t>(i)] = prefill_ == ReplyPrefill::Workbench ? 0xAA : static_cast<std::uint8_t>(i);

    int length = tx_[1];
    if (length < 2) {
        // Not a frame: nothing sensible can go out.
        linkFailed_ = true;
    } else {
        std::uint8_t sum = 0;
        for (int i = 1; i < length; ++i) sum = static_cast<std::uint8_t>(sum + tx_[static_cast<std::size_t>(i)]);
        tx_[static_cast<std::size_t>(length)] = static_cast<std::uint8_t>(-sum);
        if (PortWrite(&tx_[1], length) == -1) linkFailed_ = true;
    }
    if (expectReply && !linkFailed_) ReceiveReply();
    if (linkFailed_) CloseLink();
}

void Link::ReceiveReply() {
    for (int packets = 0; packets < 20 && !linkFailed_; ++packets) {
        if (PortRead(&packet_[0], 1) == -1) {
            linkFailed_ = true;
            break;
        }
        int length = packet_[0];
        // A length of 0 or 1 cannot hold a type byte: the line is out of step.
        if (length < 2) {
            linkFailed_ = true;
            break;
        }
        if (PortRead(&packet_[1], length - 1) != length - 1) {
            linkFailed_ = true;
            break;
        }
        std::uint8_t type = packet_[1];
        if (type == 0 || type == 6) {
            if (type == 0) bulkCount_ = 0;
            int from = 2 + bulkReadOffset_;
            int n = std::max(0, length - from);
            // More bulk data than the buffer holds fails the exchange rather than overrunning it.
            if (bulkCount_ + n > kBulkSize) {
                linkFailed_ = true;
                break;
            }
            std::memcpy(&bulk_[static_cast<std::size_t>(bulkCount_)], &packet_[static_cast<std::size_t>(from)],
                        static_cast<std::size_t>(n));
            bulkCount_ += n;
            continue;
        }
        std::memcpy(rx_.data(), packet_.data(), static_cast<std::size_t>(length));
        return;
    }
}

void Link::LaExchange(std::uint16_t timeoutMs) {
    if (linkFailed_) return;
    Transact(true, timeoutMs);
    if (rx_[1] != 3) {
        linkFailed_ = true;
        CloseLink();
    }
    std::memmove(rx_.data(), rx_.data() + 2, rx_.size() - 2);
}

void Link::SendDataBlock(bool scramble, const std::uint8_t* source, int length) {
    if (linkFailed_) return;
    std::array<std::uint8_t, instrument::kDataBlockSize> block{};
    length = std::clamp(length, 0, static_cast<int>(block.size()));
    // Callers hand over at least `length` bytes; the rest of the block stays zero.
    if (source && length > 0) std::memcpy(block.data(), source, static_cast<std::size_t>(length));
    if (scramble)
        ScrambleWords(block.data(), instrument::kScrambleKeyA, instrument::kScrambleKeyB,
                      static_cast<int>(block.size()), 0);
    int offset = 0;
    do {
        int n = std::min(56, length - offset);
        {
            std::lock_guard lock(linkLock_);
            // A data block's command byte is the low byte of its offset; nothing answers it.
            const Command chunk{FrameClass::DataBlock, static_cast<std::uint8_t>(offset & 0xFF), Command::kNoSub,
                                false};
            Exchange(chunk,
                     Parameters()
                         .Byte(static_cast<std::uint8_t>(offset >> 8))
                         .Byte(static_cast<std::uint8_t>(n))
                         .Bytes({&block[static_cast<std::size_t>(offset)], static_cast<std::size_t>(n)}));
        }
        offset += n;
    } while (offset < length && !linkFailed_);
}

void ScrambleWords(std::uint8_t* block, std::uint32_t a, std::uint32_t b, int endByte, int startByte) {
    int k = 0;
    for (int w = startByte / 4; w < endByte / 4; ++w, ++k) {
        std::uint8_t* p = block + w * 4;
        std::uint32_t v = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
            (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
        switch (k % 4) {
            case 0: v = b + (a ^ v); break;
            case 1: v = (a ^ v) - b; break;
            case 2: v = a + (b ^ v); break;
            default: v = (b ^ v) - a; break;
        }
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
        p[2] = static_cast<std::uint8_t>(v >> 16);
        p[3] = static_cast<std::uint8_t>(v >> 24);
    }
}

// ---------------------------------------------------------------- instrument commands

std::array<std::uint8_t, 5> Link::Identify(std::uint8_t a, std::uint8_t v) {
    std::array<std::uint8_t, 5> out{};
    // The reply is copied out before the lock goes: another thread's exchange
    // refills the reply buffer as soon as it gets the lock.
    std::lock_guard lock(linkLock_);
    if (Gate()) {
        // Frame bytes 11…61 carry the values 95…145: the instrument looks for them.
        Parameters p{a, 1, 0, 0, 0, 0, v};
        for (int k = 11; k <= 61; ++k) p.Byte(static_cast<std::uint8_t>(k + 84));
        Exchange(commands::Identify, p);
        if (!linkFailed_ && Rx(6) != 'E') {
            linkFailed_ = true;
            CloseLink();
        }
    }
    for (int i = 0; i < 5; ++i) out[static_cast<std::size_t>(i)] = Rx(3 + i);
    return out;
}

void Link::ReadInstrumentInfo() {
    if (!Gate()) return;
    std::lock_guard lock(linkLock_);
    Exchange(commands::ReadInstrumentInfo);
    if (!linkFailed_ && Rx(1) == 2 && Rx(2) == 3) {
        instrumentInfo_ = {RxLe32(3), RxLe32(7)};
        peerSimulated_ = onRegisteredPort_ && instrumentInfo_[0] == instrument::kSimulatorSerialNumber;
    } else {
        peerSimulated_ = false;
        if (!linkFailed_) {
            linkFailed_ = true;
            CloseLink();
        }
        instrumentInfo_ = {0, 0xFFFFFFFFu};
    }
}

void Link::FlashBlock(std::uint8_t program, std::uint32_t address, std::uint16_t count) {
    if (!Gate()) return;
    std::lock_guard lock(linkLock_);
    Exchange(commands::FlashBlock, Parameters().Byte(program).Le32(address).Le16(count));
    if (!linkFailed_ && !(Rx(1) == 2 && Rx(2) == 2 && Rx(3) == 1)) {
        linkFailed_ = true;
        CloseLink();
    }
}

std::vector<std::uint8_t> Link::ReadMemory(std::uint32_t address, std::uint8_t count) {
    std::lock_guard lock(linkLock_);  // held until the reply is copied out, as in Identify
    if (Gate()) Exchange(commands::ReadMemory, Parameters().Le32(address).Byte(count));
    return std::vector<std::uint8_t>(rx_.begin() + 3, rx_.begin() + 3 + count);
}

std::uint32_t Link::ReadMemoryWord(std::uint32_t address) {
    auto bytes = ReadMemory(address, 4);
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
        (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

void Link::EnterBootloader() { Send(commands::EnterBootloader); }

void Link::StartApplication() { Send(commands::StartApplication); }

std::array<std::uint16_t, 8> Link::ReadMeasurements() {
    std::array<std::uint16_t, 8> out{};
    if (!Gate()) return out;
    std::lock_guard lock(linkLock_);
    Exchange(commands::ReadMeasurements);
    for (int i = 0; i < 8; ++i) out[static_cast<std::size_t>(i)] = RxLe16(3 + 2 * i);
    return out;
}

// ---------------------------------------------------------------- programmer

void Link::JtagWriteRegister(std::uint16_t value, std::uint8_t byte) {
    Exchange(commands::JtagWriteRegister, Parameters().Be16(value).Byte(byte));
}

void Link::JtagRun(std::uint32_t value) { Exchange(commands::JtagRun, Parameters().Be32(value)); }

void Link::JtagSetCount(std::uint16_t value) { Exchange(commands::JtagSetCount, Parameters().Be16(value)); }

void Link::JtagSetMode(std::uint8_t mode) { Exchange(commands::JtagSetMode, {mode}); }

void Link::JtagSetControl(std::uint8_t control) { Exchange(commands::JtagSetControl, {control}); }

void Link::JtagSetTms(std::uint8_t tms) { Exchange(commands::JtagSetTms, {tms}); }

void Link::JtagLoadTdi(std::uint16_t bitCount, const std::uint8_t* data) {
    int bytes = (bitCount + 7) / 8;
    if (bitCount > 32) SendDataBlock(false, data, bytes);
    // The first four data bytes ride in the frame itself, low byte first.
    std::uint8_t w[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < bytes; ++i) w[i] = data[i];
    Exchange(commands::JtagLoadTdi, Parameters().Be16(bitCount).Bytes(w));
}

std::vector<std::uint8_t> Link::JtagReadTdo(std::uint16_t byteCount) {
    Exchange(commands::JtagReadTdo, Parameters().Be16(byteCount));
    std::size_t n = std::min<std::size_t>(byteCount, rx_.size() - 3);
    return std::vector<std::uint8_t>(rx_.begin() + 3, rx_.begin() + 3 + static_cast<std::ptrdiff_t>(n));
}

// ---------------------------------------------------------------- experiment box

void Link::BoxPoll() { SendToBox(commands::BoxPoll); }

void Link::BoxLoadPanel(const std::uint8_t* image250) {
    if (!BoxGate()) return;
    SendDataBlock(false, image250, 250);
    SendToBox(commands::BoxLoadPanel);
}

bool Link::BoxReadPanel(BoxPanelReply& out) {
    if (!BoxGate()) return false;
    std::lock_guard lock(linkLock_);
    Exchange(commands::BoxReadPanel);
    if (linkFailed_) return false;
    for (int g = 0; g < 6; ++g) out.groupInputs[static_cast<std::size_t>(g)] = Rx(3 + g);
    out.keyLevels = RxLe16(9);
    for (int k = 0; k < 14; ++k) out.boxKeyValues[static_cast<std::size_t>(k)] = Rx(11 + k);
    for (int w = 0; w < 3; ++w) out.words[static_cast<std::size_t>(w)] = RxLe16(25 + 2 * w);
    out.modeStatus = Rx(31);
    for (int i = 0; i < 8; ++i) out.extra[static_cast<std::size_t>(i)] = Rx(32 + i);
    out.lastWord = RxLe16(40);
    return true;
}

void Link::BoxPrepare() { SendToBox(commands::BoxPrepare); }

void Link::BoxSetKeys(const std::array<std::uint8_t, 14>& keyStates) {
    // Five bytes behind the keys carry nothing; they go out as zeros.
    SendToBox(commands::BoxSetKeys, Parameters().Bytes(keyStates).Zeros(5));
}

void Link::BoxSetClocks(std::uint8_t clk0Index, std::uint8_t clk1Index) {
    SendToBox(commands::BoxSetClocks, {clk0Index, clk1Index});
}

void Link::BoxStop() { SendToBox(commands::BoxStop); }

// ---------------------------------------------------------------- analyser and generator

void Link::LaWriteReg(std::uint8_t reg, std::uint8_t value) {
    Send(commands::LaWriteReg, {static_cast<std::uint8_t>(0x10 | (reg & 15)), value});
}

std::uint8_t Link::LaReadReg(std::uint8_t reg) {
    if (!Gate()) return 0;
    std::lock_guard lock(linkLock_);
    Exchange(commands::LaReadReg, {static_cast<std::uint8_t>(0x10 | (reg & 15))});
    return Rx(0);
}

void Link::LaSetup(std::uint8_t flagsA, std::uint8_t flagsB, const std::array<std::uint8_t, 8>& bytes) {
    Send(commands::LaSetup, Parameters().Byte(flagsA).Byte(flagsB).Bytes(bytes));
}

LaStatusWords Link::LaReadStatus() {
    LaStatusWords s;
    if (!Gate()) return s;
    std::lock_guard lock(linkLock_);
    Exchange(commands::LaReadStatus);
    for (int i = 0; i < 3; ++i) s.words[static_cast<std::size_t>(i)] = RxLe32(4 * i);
    for (int i = 0; i < 4; ++i) s.halves[static_cast<std::size_t>(i)] = RxLe16(12 + 2 * i);
    return s;
}

std::array<std::uint8_t, 60> Link::LaReadSamples() {
    std::array<std::uint8_t, 60> out{};
    if (!Gate()) return out;
    std::lock_guard lock(linkLock_);
    Exchange(commands::LaReadSamples);
    std::memcpy(out.data(), rx_.data(), out.size());
    return out;
}

void Link::WgSetup(const std::array<std::uint8_t, 4>& bytes) { Send(commands::WgSetup, Parameters().Bytes(bytes)); }

LaPosition Link::LaReadPosition() {
    LaPosition p;
    if (!Gate()) return p;
    std::lock_guard lock(linkLock_);
    Exchange(commands::LaReadPosition);
    p.outputValue = Rx(0);
    p.ticksLeft = static_cast<std::uint32_t>(Rx(1)) | (static_cast<std::uint32_t>(Rx(2)) << 8) |
        (static_cast<std::uint32_t>(Rx(3)) << 16);
    p.stepIndex = RxLe16(4);
    return p;
}

void Link::WgStoreBlock() { Send(commands::WgStoreBlock); }

}  // namespace quillon::link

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

void Link::Frame(std::initializer_list<std::uint8_t> body) {
    std::size_t i = 1;
    for (std::uint8_t b : body) tx_[i++] = b;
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
            tx_[1] = static_cast<std::uint8_t>(n + 6);
            tx_[2] = 0;
            tx_[3] = static_cast<std::uint8_t>(offset & 0xFF);
            tx_[4] = static_cast<std::uint8_t>(offset >> 8);
            tx_[5] = static_cast<std::uint8_t>(n);
            std::memcpy(&tx_[6], &block[static_cast<std::size_t>(offset)], static_cast<std::size_t>(n));
            Transact(false, kDefaultTimeoutMs);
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
        Frame({62, 1, 1, a, 1, 0, 0, 0, 0, v});
        for (int k = 11; k <= 61; ++k) tx_[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(k + 84);
        Transact(true, kDefaultTimeoutMs);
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
    Frame({4, 1, 3});
    Transact(true, kDefaultTimeoutMs);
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
    Frame({11, 1, 7, program, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
           static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 24),
           static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8)});
    Transact(true, kDefaultTimeoutMs);
    if (!linkFailed_ && !(Rx(1) == 2 && Rx(2) == 2 && Rx(3) == 1)) {
        linkFailed_ = true;
        CloseLink();
    }
}

std::vector<std::uint8_t> Link::ReadMemory(std::uint32_t address, std::uint8_t count) {
    std::lock_guard lock(linkLock_);  // held until the reply is copied out, as in Identify
    if (Gate()) {
        Frame({9, 1, 8, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
               static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 24), count});
        Transact(true, kDefaultTimeoutMs);
    }
    return std::vector<std::uint8_t>(rx_.begin() + 3, rx_.begin() + 3 + count);
}

std::uint32_t Link::ReadMemoryWord(std::uint32_t address) {
    auto bytes = ReadMemory(address, 4);
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
        (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

void Link::EnterBootloader() {
    if (!Gate()) return;
    std::lock_guard lock(linkLock_);
    Frame({4, 1, 9});
    Transact(false, kDefaultTimeoutMs);
}

void Link::StartApplication() {
    if (!Gate()) return;
    std::lock_guard lock(linkLock_);
    Frame({4, 1, 10});
    Transact(false, kDefaultTimeoutMs);
}

std::array<std::uint16_t, 8> Link::ReadMeasurements() {
    std::array<std::uint16_t, 8> out{};
    if (!Gate()) return out;
    std::lock_guard lock(linkLock_);
    Frame({5, 1, 12, 12});
    Transact(true, kDefaultTimeoutMs);
    for (int i = 0; i < 8; ++i) out[static_cast<std::size_t>(i)] = RxLe16(3 + 2 * i);
    return out;
}

// ---------------------------------------------------------------- programmer

void Link::JtagWriteRegister(std::uint16_t value, std::uint8_t byte) {
    Frame({8, 1, 12, 20, static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value), byte});
    Transact(true, kDefaultTimeoutMs);
}

void Link::JtagRun(std::uint32_t value) {
    Frame({9, 1, 12, 21, static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
           static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
    Transact(true, kDefaultTimeoutMs);
}

void Link::JtagSetCount(std::uint16_t value) {
    Frame({7, 1, 12, 22, static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
    Transact(true, kDefaultTimeoutMs);
}

void Link::JtagSetMode(std::uint8_t mode) {
    Frame({6, 1, 12, 23, mode});
    Transact(true, kDefaultTimeoutMs);
}

void Link::JtagSetControl(std::uint8_t control) {
    Frame({6, 1, 12, 24, control});
    Transact(true, kDefaultTimeoutMs);
}

void Link::JtagSetTms(std::uint8_t tms) {
    Frame({6, 1, 12, 25, tms});
    Transact(true, kDefaultTimeoutMs);
}

void Link::JtagLoadTdi(std::uint16_t bitCount, const std::uint8_t* data) {
    int bytes = (bitCount + 7) / 8;
    if (bitCount > 32) SendDataBlock(false, data, bytes);
    std::uint8_t w[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < bytes; ++i) w[i] = data[i];
    Frame({11, 1, 12, 26, static_cast<std::uint8_t>(bitCount >> 8), static_cast<std::uint8_t>(bitCount), w[0], w[1],
           w[2], w[3]});
    Transact(true, kDefaultTimeoutMs);
}

std::vector<std::uint8_t> Link::JtagReadTdo(std::uint16_t byteCount) {
    Frame({7, 1, 12, 27, static_cast<std::uint8_t>(byteCount >> 8), static_cast<std::uint8_t>(byteCount)});
    Transact(true, kDefaultTimeoutMs);
    std::size_t n = std::min<std::size_t>(byteCount, rx_.size() - 3);
    return std::vector<std::uint8_t>(rx_.begin() + 3, rx_.begin() + 3 + static_cast<std::ptrdiff_t>(n));
}

// ---------------------------------------------------------------- experiment box

void Link::BoxPoll() {
    if (!BoxGate()) return;
    std::lock_guard lock(linkLock_);
    Frame({5, 1, 19, 1});
    Transact(true, kDefaultTimeoutMs);
}

void Link::BoxLoadPanel(const std::uint8_t* image250) {
    if (!BoxGate()) return;
    SendDataBlock(false, image250, 250);
    if (!BoxGate()) return;
    std::lock_guard lock(linkLock_);
    Frame({5, 1, 19, 3});
    Transact(true, kDefaultTimeoutMs);
}

bool Link::BoxReadPanel(BoxPanelReply& out) {
    if (!BoxGate()) return false;
    std::lock_guard lock(linkLock_);
    Frame({5, 1, 19, 4});
    Transact(true, kDefaultTimeoutMs);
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

void Link::BoxPrepare() {
    if (!BoxGate()) return;
    std::lock_guard lock(linkLock_);
    Frame({5, 1, 19, 5});
    Transact(true, kDefaultTimeoutMs);
}

void Link::BoxSetKeys(const std::array<std::uint8_t, 14>& keyStates) {
    if (!BoxGate()) return;
    std::lock_guard lock(linkLock_);
    tx_[1] = 24;
    tx_[2] = 1;
    tx_[3] = 19;
    tx_[4] = 6;
    std::memcpy(&tx_[5], keyStates.data(), keyStates.size());
    // Bytes 19…23 carry nothing; send zeros rather than what the buffer held.
    std::fill(&tx_[19], &tx_[24], 0);
    Transact(true, kDefaultTimeoutMs);
}

void Link::BoxSetClocks(std::uint8_t clk0Index, std::uint8_t clk1Index) {
    if (!BoxGate()) return;
    std::lock_guard lock(linkLock_);
    Frame({7, 1, 19, 7, clk0Index, clk1Index});
    Transact(true, kDefaultTimeoutMs);
}

void Link::BoxStop() {
    if (!BoxGate()) return;
    std::lock_guard lock(linkLock_);
    Frame({5, 1, 19, 16});
    Transact(true, kDefaultTimeoutMs);
}

// ---------------------------------------------------------------- analyser and generator

void Link::LaWriteReg(std::uint8_t reg, std::uint8_t value) {
    if (!Gate()) return;
    std::lock_guard lock(linkLock_);
    Frame({6, 3, 3, static_cast<std::uint8_t>(0x10 | (reg & 15)), value});
    LaExchange(kDefaultTimeoutMs);
}

std::uint8_t Link::LaReadReg(std::uint8_t reg) {
    if (!Gate()) return 0;
    std::lock_guard lock(linkLock_);
    Frame({5, 3, 4, static_cast<std::uint8_t>(0x10 | (reg & 15))});
    LaExchange(kDefaultTimeoutMs);
    return Rx(0);
}

void Link::LaSetup(std::uint8_t flagsA, std::uint8_t flagsB, const std::array<std::uint8_t, 8>& bytes) {
    if (!Gate()) return;
    std::lock_guard lock(linkLock_);
    Frame({14, 3, 0x60, flagsA, flagsB});
    std::memcpy(&tx_[6], bytes.data(), bytes.size());
    LaExchange(kDefaultTimeoutMs);
}

LaStatusWords Link::LaReadStatus() {
    LaStatusWords s;
    if (!Gate()) return s;
    std::lock_guard lock(linkLock_);
    Frame({4, 3, 0x61});
    LaExchange(kDefaultTimeoutMs);
    for (int i = 0; i < 3; ++i) s.words[static_cast<std::size_t>(i)] = RxLe32(4 * i);
    for (int i = 0; i < 4; ++i) s.halves[static_cast<std::size_t>(i)] = RxLe16(12 + 2 * i);
    return s;
}

std::array<std::uint8_t, 60> Link::LaReadSamples() {
    std::array<std::uint8_t, 60> out{};
    if (!Gate()) return out;
    std::lock_guard lock(linkLock_);
    Frame({4, 3, 0x62});
    LaExchange(kDefaultTimeoutMs);
    std::memcpy(out.data(), rx_.data(), out.size());
    return out;
}

void Link::WgSetup(const std::array<std::uint8_t, 4>& bytes) {
    if (!Gate()) return;
    std::lock_guard lock(linkLock_);
    Frame({8, 3, 0x63, bytes[0], bytes[1], bytes[2], bytes[3]});
    LaExchange(kDefaultTimeoutMs);
}

LaPosition Link::LaReadPosition() {
    LaPosition p;
    if (!Gate()) return p;
    std::lock_guard lock(linkLock_);
    Frame({4, 3, 0x64});
    LaExchange(kDefaultTimeoutMs);
    p.flags = Rx(0);
    p.position = static_cast<std::uint32_t>(Rx(1)) | (static_cast<std::uint32_t>(Rx(2)) << 8) |
        (static_cast<std::uint32_t>(Rx(3)) << 16);
    p.value = RxLe16(4);
    return p;
}

void Link::WgStoreBlock() {
    if (!Gate()) return;
    std::lock_guard lock(linkLock_);
    Frame({4, 3, 0x65});
    LaExchange(kDefaultTimeoutMs);
}

}  // namespace quillon::link

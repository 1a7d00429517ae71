#include "tools/quill-gdbserver/gdb_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <thread>

namespace quillon::gdbserver {

namespace {
constexpr std::size_t kPacketSize = 0x4000;
// gdb's numbering of the Cortex-M registers: r0-r15, then xPSR at 25 (where the
// classic ARM layout keeps CPSR), MSP and PSP after it; the driver's entries are 16-18.
constexpr int kRegisters = 19;
int DriverEntry(std::uint64_t gdbNumber) {
    if (gdbNumber < 16) return int(gdbNumber);
    if (gdbNumber >= 25 && gdbNumber <= 27) return int(gdbNumber - 25 + 16);
    return -1;
}
constexpr char kStopTrap[] = "S05";
constexpr char kStopInterrupt[] = "S02";

char HexDigit(int v) { return "0123456789abcdef"[v & 15]; }
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ParseHex(const std::string& text, std::uint64_t& out) {
    if (text.empty() || text.size() > 16) return false;
    out = 0;
    for (char c : text) {
        int v = HexValue(c);
        if (v < 0) return false;
        out = out << 4 | std::uint64_t(v);
    }
    return true;
}

// "addr,len" in hexadecimal.
bool ParseRange(const std::string& text, std::uint64_t& address, std::uint64_t& length) {
    auto comma = text.find(',');
    return comma != std::string::npos && ParseHex(text.substr(0, comma), address) &&
        ParseHex(text.substr(comma + 1), length) && address <= 0xFFFFFFFFull && length <= 0xFFFFFFFFull;
}

std::string Le32Hex(std::uint32_t v) {
    std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    return ToHex(b, 4);
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
}  // namespace

std::string ToHex(const std::uint8_t* data, std::size_t n) {
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out += HexDigit(data[i] >> 4);
        out += HexDigit(data[i]);
    }
    return out;
}

bool FromHex(const std::string& hex, std::vector<std::uint8_t>& out) {
    if (hex.size() % 2) return false;
    out.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = HexValue(hex[i]), lo = HexValue(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(std::uint8_t(hi << 4 | lo));
    }
    return true;
}

std::string Frame(const std::string& data) {
    unsigned sum = 0;
    for (unsigned char c : data) sum += c;
    std::string out = "$" + data + "#";
    out += HexDigit(int(sum >> 4));
    out += HexDigit(int(sum));
    return out;
}

std::string TargetXml() {
    std::string xml =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n<target version=\"1.0\">\n"
        "<architecture>arm</architecture>\n<feature name=\"org.gnu.gdb.arm.m-profile\">\n";
    for (int r = 0; r <= 12; ++r)
        xml += "<reg name=\"r" + std::to_string(r) + "\" bitsize=\"32\" regnum=\"" + std::to_string(r) + "\"/>\n";
    xml +=
        "<reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\" regnum=\"13\"/>\n"
        "<reg name=\"lr\" bitsize=\"32\" regnum=\"14\"/>\n"
        "<reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\" regnum=\"15\"/>\n"
        "<reg name=\"xpsr\" bitsize=\"32\" regnum=\"25\"/>\n"
        "</feature>\n<feature name=\"org.gnu.gdb.arm.m-system\">\n"
        "<reg name=\"msp\" bitsize=\"32\" type=\"data_ptr\" regnum=\"26\"/>\n"
        "<reg name=\"psp\" bitsize=\"32\" type=\"data_ptr\" regnum=\"27\"/>\n"
        "</feature>\n</target>\n";
    return xml;
}

std::string MemoryMapXml(const std::vector<FlashRegion>& flash) {
    char line[160];
    std::string xml =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE memory-map PUBLIC \"+//IDN gnu.org//DTD GDB Memory Map V1.0//EN\" "
        "\"http://sourceware.org/gdb/gdb-memory-map.dtd\">\n<memory-map>\n";
    for (const auto& f : flash) {
        std::snprintf(line, sizeof line,
                      "<memory type=\"flash\" start=\"0x%x\" length=\"0x%x\"><property "
                      "name=\"blocksize\">0x%x</property></memory>\n",
                      f.start, f.length, f.blockSize);
        xml += line;
    }
    // SRAM, the peripherals and the system space: plain memory to the debugger.
    for (std::uint32_t base : {0x20000000u, 0x40000000u, 0xE0000000u}) {
        std::snprintf(line, sizeof line, "<memory type=\"ram\" start=\"0x%x\" length=\"0x20000000\"/>\n", base);
        xml += line;
    }
    xml += "</memory-map>\n";
    return xml;
}

// ---- the connection ----

void Server::Send(const std::string& data) {
    std::string framed = Frame(data);
    std::lock_guard lock(sendLock_);
    const char* p = framed.data();
    std::size_t left = framed.size();
    while (left > 0) {
        ssize_t n = ::send(fd_, p, left, MSG_NOSIGNAL);
        if (n <= 0) {
            hungUp_ = true;
            return;
        }
        p += n;
        left -= std::size_t(n);
    }
}

// Takes packets off the socket; an interrupt byte stops a running target at once, from this thread.
void Server::Reader() {
    std::string buffer;
    char chunk[4096];
    while (!hungUp_) {
        pollfd p{fd_, POLLIN, 0};
        int r = ::poll(&p, 1, 100);
        if (r < 0) break;
        if (r == 0) continue;
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        buffer.append(chunk, std::size_t(n));
        while (!buffer.empty()) {
            char c = buffer[0];
            if (c == '\x03') {
                buffer.erase(0, 1);
                interrupted_ = true;
                if (host_.Going()) host_.Stop();
                continue;
            }
            if (c != '$') {
                buffer.erase(0, 1);  // acknowledgements and line noise
                continue;
            }
            auto hash = buffer.find('#');
            if (hash == std::string::npos || buffer.size() < hash + 3) {
                if (buffer.size() > kPacketSize * 2 + 16) buffer.clear();  // no end in sight: drop it
                break;
            }
            std::string body = buffer.substr(1, hash - 1);
            std::uint64_t sum = 0;
            unsigned mine = 0;
            for (unsigned char b : body) mine += b;
            bool good = ParseHex(buffer.substr(hash + 1, 2), sum) && sum == (mine & 0xFF);
            buffer.erase(0, hash + 3);
            {
                std::lock_guard lock(sendLock_);
                ::send(fd_, good ? "+" : "-", 1, MSG_NOSIGNAL);
            }
            if (!good) continue;
            std::lock_guard lock(queueLock_);
            queue_.push_back(body);
            queued_ = true;
        }
    }
    hungUp_ = true;
}

void Server::Serve(int fd) {
    fd_ = fd;
    hungUp_ = false;
    interrupted_ = false;
    host_.SetEventSink([](const std::string& line) { std::cerr << "quill-gdbserver: " << line << "\n"; });
    std::int32_t init = host_.Init(config_.options);
    host_.TakeEvents();
    sessionOpen_ = init == 0;
    if (!sessionOpen_) {
        std::cerr << "quill-gdbserver: the driver did not connect (AG_Init(0x100) = " << init << ")\n";
        ::shutdown(fd_, SHUT_RDWR);
        return;
    }
    std::thread reader([this] { Reader(); });
    bool close = false;
    while (!close && !hungUp_) {
        std::vector<std::string> packets;
        {
            std::lock_guard lock(queueLock_);
            packets.swap(queue_);
            queued_ = false;
        }
        if (packets.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        for (const auto& p : packets) {
            std::string reply;
            try {
                reply = Handle(p, close);
            } catch (const std::exception&) {
                reply = "E01";  // whatever a packet holds, the server goes on
            }
            if (!(close && p == "k")) Send(reply);
            if (close || hungUp_) break;
        }
    }
    hungUp_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    reader.join();
    HaltAsyncGo();
    if (sessionOpen_) host_.Close();
    sessionOpen_ = false;
    host_.SetEventSink(nullptr);
}

void Server::HaltAsyncGo() {
    if (host_.Going()) host_.Stop();
    host_.Wait();
}

// ---- packets ----

std::string Server::ReadRegisters() {
    std::uint32_t words[64] = {};
    if (host_.driver().allReg(1, words) != 0) return "E01";
    std::string out;
    for (int r = 0; r < kRegisters; ++r) out += Le32Hex(words[r]);
    return out;
}

std::string Server::Xfer(const std::string& document, const std::string& range) {
    std::uint64_t offset = 0, length = 0;
    if (!ParseRange(range, offset, length)) return "E01";
    if (offset >= document.size()) return "l";
    std::string part = document.substr(offset, std::min<std::uint64_t>(length, kPacketSize - 8));
    return (offset + part.size() >= document.size() ? "l" : "m") + part;
}

std::string Server::Query(const std::string& p) {
    if (StartsWith(p, "qSupported")) {
        char b[128];
        std::snprintf(b, sizeof b, "PacketSize=%zx;qXfer:features:read+;qXfer:memory-map:read+;vContSupported+",
                      kPacketSize);
        return b;
    }
    static constexpr char kFeatures[] = "qXfer:features:read:target.xml:";
    static constexpr char kMemoryMap[] = "qXfer:memory-map:read::";
    if (StartsWith(p, kFeatures)) return Xfer(TargetXml(), p.substr(sizeof kFeatures - 1));
    if (StartsWith(p, kMemoryMap)) return Xfer(MemoryMapXml(config_.flash), p.substr(sizeof kMemoryMap - 1));
    if (StartsWith(p, "qXfer:")) return "E00";
    if (p == "qAttached") return "1";
    if (p == "qfThreadInfo") return "m1";
    if (p == "qsThreadInfo") return "l";
    if (p == "qC") return "QC1";
    if (p == "qSymbol::") return "OK";
    if (StartsWith(p, "qRcmd,")) {
        std::vector<std::uint8_t> text;
        if (!FromHex(p.substr(6), text)) return "E01";
        return Monitor(std::string(text.begin(), text.end()));
    }
    return "";
}

std::string Server::Monitor(const std::string& command) {
    auto say = [this](const std::string& text) {
        Send("O" + ToHex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    };
    std::string c = command;
    while (!c.empty() && (c.back() == ' ' || c.back() == '\n')) c.pop_back();
    if (c == "reset halt" || c == "reset") {
        HaltAsyncGo();
        // The run start of a debug session: reset, halted at the reset vector.
        host_.driver().init(0x40D, nullptr);
        if (c == "reset") host_.GoAsync();
        for (const auto& e : host_.TakeEvents()) say(e + "\n");
        return "OK";
    }
    if (c == "halt") {
        HaltAsyncGo();
        say("pc " + idehost::Hex8(host_.Pc()) + "\n");
        return "OK";
    }
    say("monitor commands: reset halt, reset, halt\n");
    return "OK";
}

std::string Server::Resume(bool step, const std::string& address) {
    if (!address.empty()) {
        std::uint64_t a = 0;
        if (!ParseHex(address, a) || a > 0xFFFFFFFFull) return "E01";
        host_.WriteRegister(15, std::uint32_t(a));
    }
    interrupted_ = false;
    if (host_.Going()) {
        // Running since "monitor reset": wait for it like for any go.
        host_.Wait();
    } else if (step) {
        host_.Step(1);
    } else {
        host_.Go();
    }
    host_.TakeEvents();
    if (host_.SessionEnded()) {
        sessionOpen_ = false;
        return "X06";
    }
    return interrupted_.exchange(false) && !step ? kStopInterrupt : kStopTrap;
}

std::string Server::FlashDone() {
    // As the IDE downloads: the ranges are taken at initialise, so the session starts again.
    host_.SetDownloadRanges(std::move(flashWrites_));
    flashWrites_.clear();
    host_.Close();
    std::int32_t init = host_.Init(config_.options);
    std::int32_t result = init == 0 ? host_.driver().init(0x314, nullptr) : 1;
    host_.TakeEvents();
    sessionOpen_ = !host_.SessionEnded() && init == 0;
    host_.driver().init(0x40D, nullptr);  // and halted at the reset vector again
    return result == 0 ? "OK" : "E05";
}

std::string Server::Handle(const std::string& p, bool& close) {
    if (p.empty()) return "";
    char kind = p[0];
    std::string rest = p.substr(1);
    std::uint64_t address = 0, length = 0;
    switch (kind) {
        case '?': return kStopTrap;
        case '!': return "OK";
        case 'q': return Query(p);
        case 'Q': return "";
        case 'H': return "OK";
        case 'T': return "OK";
        case 'g': return ReadRegisters();
        case 'G': {
            std::vector<std::uint8_t> bytes;
            if (!FromHex(rest, bytes) || bytes.size() < 4 * 16) return "E01";
            for (std::uint32_t r = 0; r < 16; ++r) {
                std::uint32_t v = bytes[4 * r] | bytes[4 * r + 1] << 8 | bytes[4 * r + 2] << 16 |
                    std::uint32_t(bytes[4 * r + 3]) << 24;
                host_.WriteRegister(r, v);
            }
            return "OK";
        }
        case 'p': {
            std::uint64_t n = 0;
            int entry = ParseHex(rest, n) ? DriverEntry(n) : -1;
            if (entry < 0) return "E01";
            std::uint32_t words[64] = {};
            if (host_.driver().allReg(1, words) != 0) return "E01";
            return Le32Hex(words[entry]);
        }
        case 'P': {
            auto eq = rest.find('=');
            std::uint64_t n = 0;
            std::vector<std::uint8_t> v;
            if (eq == std::string::npos || !ParseHex(rest.substr(0, eq), n) || !FromHex(rest.substr(eq + 1), v) ||
                v.size() != 4)
                return "E01";
            // The driver takes R0-R15 from the host; the other registers are the target's own.
            if (n >= 16) return DriverEntry(n) >= 0 ? "E02" : "E01";
            std::uint32_t value = v[0] | v[1] << 8 | v[2] << 16 | std::uint32_t(v[3]) << 24;
            return host_.WriteRegister(std::uint32_t(n), value) == 0 ? "OK" : "E01";
        }
        case 'm': {
            if (!ParseRange(rest, address, length) || length > kPacketSize / 2 - 8) return "E01";
            std::vector<std::uint8_t> data(length);
            if (length && host_.ReadMemory(std::uint32_t(address), data.data(), std::uint32_t(length)) != 0)
                return "E01";
            return ToHex(data.data(), data.size());
        }
        case 'M': {
            auto colon = rest.find(':');
            std::vector<std::uint8_t> data;
            if (colon == std::string::npos || !ParseRange(rest.substr(0, colon), address, length) ||
                !FromHex(rest.substr(colon + 1), data) || data.size() != length)
                return "E01";
            if (length && host_.WriteMemory(std::uint32_t(address), data.data(), std::uint32_t(length)) != 0)
                return "E01";
            return "OK";
        }
        case 'X': {
            auto colon = rest.find(':');
            if (colon == std::string::npos || !ParseRange(rest.substr(0, colon), address, length)) return "E01";
            std::vector<std::uint8_t> data;
            for (std::size_t i = colon + 1; i < rest.size(); ++i) {
                char c = rest[i];
                if (c == '}' && i + 1 < rest.size()) c = char(rest[++i] ^ 0x20);
                data.push_back(std::uint8_t(c));
            }
            if (data.size() != length) return "E01";
            if (length && host_.WriteMemory(std::uint32_t(address), data.data(), std::uint32_t(length)) != 0)
                return "E01";
            return "OK";
        }
        case 'Z':
        case 'z': {
            // Software and hardware breakpoints alike become the host's breakpoint nodes:
            // the driver chooses comparator or BKPT.
            if (rest.size() < 2 || (rest[0] != '0' && rest[0] != '1') || rest[1] != ',') return "";
            auto comma = rest.find(',', 2);
            if (comma == std::string::npos || !ParseHex(rest.substr(2, comma - 2), address) || address > 0xFFFFFFFFull)
                return "E01";
            std::uint32_t a = std::uint32_t(address);
            if (kind == 'Z') {
                if (host_.HasBreakpoint(a)) return "OK";
                return host_.AddBreakpoint({a, 1, "", true}) == 0 ? "OK" : "E01";
            }
            host_.RemoveBreakpoint(a);
            return "OK";
        }
        case 'c': return Resume(false, rest);
        case 's': return Resume(true, rest);
        case 'D': close = true; return "OK";
        case 'k': close = true; return "";
        case 'v': {
            if (p == "vCont?") return "vCont;c;C;s;S";
            if (StartsWith(p, "vCont;")) {
                // One thread: a step anywhere in the list steps, else the target goes.
                bool step = p.find(";s") != std::string::npos || p.find(";S") != std::string::npos;
                return Resume(step, "");
            }
            if (StartsWith(p, "vFlashErase:")) {
                if (!ParseRange(p.substr(12), address, length)) return "E01";
                return "OK";  // the download erases what it programs
            }
            if (StartsWith(p, "vFlashWrite:")) {
                auto colon = p.find(':', 12);
                if (colon == std::string::npos || !ParseHex(p.substr(12, colon - 12), address) ||
                    address > 0xFFFFFFFFull)
                    return "E01";
                idehost::DownloadRange range{std::uint32_t(address), {}};
                for (std::size_t i = colon + 1; i < p.size(); ++i) {
                    char c = p[i];
                    if (c == '}' && i + 1 < p.size()) c = char(p[++i] ^ 0x20);
                    range.data.push_back(std::uint8_t(c));
                }
                flashWrites_.push_back(std::move(range));
                return "OK";
            }
            if (p == "vFlashDone") return FlashDone();
            if (StartsWith(p, "vKill")) {
                close = true;
                return "OK";
            }
            return "";
        }
        default: return "";
    }
}

}  // namespace quillon::gdbserver

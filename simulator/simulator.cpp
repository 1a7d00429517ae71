/*
 * Runs a Device behind a pseudo-terminal registered as a port, served by one thread. The serving
 * loop polls the master side and an eventfd, cuts frames by their length byte, hands each to the
 * Device under deviceMutex and writes the answer back with optional pacing, latency and injected
 * faults. Unplug and Replug from other threads are queued by Post, which blocks until the serving
 * thread has handled them; device restarts and some faults unplug the line and set comebackAt for
 * a later power-on. `mutex` guards line and request state, `deviceMutex` the Device and trace
 * file, and neither is held while the other is taken.
 */
#include "simulator/simulator.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <random>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/ports.h"
#include "platform/pseudo_terminal.h"
#include "simulator/device.h"

namespace quillon::sim {

namespace {
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A partial frame older than this is line noise or a host that went away mid-frame.
constexpr auto kFrameGap = 200ms;
// How long an unplugged device stays away when the unplug-after fault pulls it.
constexpr auto kUnplugAway = 2s;
// A reply the host does not take within this time is dropped, as a USB device drops it.
constexpr int kWriteLimitMs = 1000;
// How long a departing device waits for the host to read its last answer.
constexpr int kDrainLimitMs = 300;
// How long LetHostDrain waits for bytes just written to appear on the slave's input queue before
// deciding none are pending.
constexpr int kArriveLimitMs = 50;

// Base-10 only; empty text, trailing characters, overflow or a value below `min` return false and
// leave `out` untouched.
bool ParseNumber(const std::string& text, long min, long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < min) return false;
    out = v;
    return true;
}
}  // namespace

// Empty text yields a default-constructed Fault; plain "vanish" fires on the first frame, while
// vanish= and unplug-after= need at least 1 and slow= takes 0 to 600000 milliseconds. Example:
// "unplug-after=3" gives UnplugAfter with value 3. The exact "vanish" test comes before the prefix
// test so the bare word never reaches the number parser.
std::optional<Fault> ParseFault(const std::string& text) {
    Fault f;
    if (text.empty()) return f;
    if (text == "no-reply") f.kind = Fault::Kind::NoReply;
    else if (text == "truncate") f.kind = Fault::Kind::Truncate;
    else if (text == "garbage") f.kind = Fault::Kind::Garbage;
    else if (text == "bad-checksum") f.kind = Fault::Kind::BadChecksum;
    else if (text == "wrong-type") f.kind = Fault::Kind::WrongType;
    else if (text == "vanish") {
        f.kind = Fault::Kind::Vanish;
        f.value = 1;
    } else if (text.rfind("vanish=", 0) == 0) {
        f.kind = Fault::Kind::Vanish;
        if (!ParseNumber(text.substr(7), 1, f.value)) return std::nullopt;
    } else if (text.rfind("unplug-after=", 0) == 0) {
        f.kind = Fault::Kind::UnplugAfter;
        if (!ParseNumber(text.substr(13), 1, f.value)) return std::nullopt;
    } else if (text.rfind("slow=", 0) == 0) {
        f.kind = Fault::Kind::Slow;
        if (!ParseNumber(text.substr(5), 0, f.value) || f.value > 600000) return std::nullopt;
    } else {
        return std::nullopt;
    }
    return f;
}

struct Simulator::Impl {
    explicit Impl(Options o) : options(std::move(o)) {}

    Options options;

    mutable std::mutex deviceMutex;
    std::unique_ptr<Device> device;

    // Everything below is guarded by `mutex` unless atomic; the pty descriptors
    // are touched only by the serving thread (and by Start/Stop while it is not running).
    mutable std::mutex mutex;
    std::condition_variable cv;
    bool started = false;
    bool stopping = false;
    std::thread thread;
    int wakeFd = -1;

    platform::PseudoTerminal line;
    std::optional<platform::PortRegistration> registration;
    std::string path;
    std::string friendly;
    // -1 while no port is registered.
    int number = -1;
    bool plugged = false;
    // While unplugged, Run powers the device on and plugs it again once this time has passed.
    std::optional<Clock::time_point> comebackAt;

    enum class Request { Unplug, Replug };
    std::vector<Request> requests;
    // Post hands out tickets from `requested`; its caller waits until `served` reaches its ticket.
    std::uint64_t requested = 0;
    std::uint64_t served = 0;

    Fault fault;
    // Reset to 0 whenever a fault is installed, so unplug-after=N and vanish=N count from that
    // moment.
    long framesSinceFault = 0;

    std::atomic<std::uint64_t> frames{0};
    std::atomic<std::uint64_t> checksumErrors{0};
    std::atomic<int> reenumerations{0};
    std::function<void(const std::string&, const std::string&)> presence;
    // A fixed seed makes the garbage fault produce the same bytes on every run.
    std::mt19937 random{0x51A7};
    std::FILE* traceFile = nullptr;  // written under deviceMutex
    std::atomic<std::uint64_t> boxClockNs{0};
    std::atomic<std::uint64_t> laClockNs{0};
    bool wroteSinceDrain = false;  // serving thread only

    std::filesystem::path PortsDir() const {
        return options.portsDir.empty() ? platform::DefaultPortsDir() : options.portsDir;
    }

    // The callback is copied under the mutex and called outside it, so it may call the Simulator's
    // getters, which lock the same non-recursive mutex.
    void Announce(const std::string& name, const std::string& devicePath) {
        std::function<void(const std::string&, const std::string&)> cb;
        {
            std::lock_guard lock(mutex);
            cb = presence;
        }
        if (cb) cb(name, devicePath);
    }

    // A new pseudo-terminal registered as a port; `avoid` keeps the previous
    // number free so that a restarted device shows up under another one.
    bool Plug(int avoid) {
        // On failure to open or register, nothing in the shared state changes and the caller
        // decides when to retry.
        auto pty = platform::PseudoTerminal::Open();
        if (!pty) return false;
        std::string name = pty->slavePath();
        auto reg =
            platform::PortRegistration::Register(PortsDir(), options.description, name, options.firstPortNumber, avoid);
        if (!reg) return false;
        // Example: description "Box" and port number 4 give "Box (COM4)".
        std::string friendlyName = options.description + " (COM" + std::to_string(reg->number()) + ")";
        {
            std::lock_guard lock(mutex);
            line = std::move(*pty);
            number = reg->number();
            registration = std::move(reg);
            path = name;
            friendly = friendlyName;
            plugged = true;
        }
        Announce(friendlyName, name);
        return true;
    }

    // Hanging up the line discards what the host has not read yet. A USB
    // device that answered before it went had its answer delivered, so give
    // the host a moment to take it.
    void LetHostDrain() {
        // FIONREAD on the slave counts the bytes still waiting for the host to read.
        auto pending = [this] {
            int n = 0;
            return line.slave() >= 0 && ::ioctl(line.slave(), FIONREAD, &n) == 0 ? n : 0;
        };
        // Bytes written to the master reach the line's input queue a moment
        // later, on the kernel's own schedule: first see them arrive.
        platform::Deadline arrive(kArriveLimitMs);
        // The arrival wait runs only if a reply was written since the last drain; a false Pause
        // means the simulator is stopping, so give up.
        while (wroteSinceDrain && pending() == 0 && !arrive.Expired())
            if (!Pause(1ms)) return;
        wroteSinceDrain = false;
        platform::Deadline deadline(kDrainLimitMs);
        while (pending() > 0 && !deadline.Expired())
            if (!Pause(2ms)) return;
    }

    // The port vanishes first, then the line: the host sees its device go.
    void Unplug() {
        // The registration is dropped before the line closes so the port disappears from the
        // listing first, and the close happens outside the mutex after moving the terminal out.
        platform::PseudoTerminal gone;
        {
            std::lock_guard lock(mutex);
            if (!plugged) return;
            registration.reset();
            gone = std::move(line);
            number = -1;
            path.clear();
            friendly.clear();
            plugged = false;
        }
        gone.Close();
        Announce("", "");
    }

    // Waits, but gives up at once when the simulator stops.
    bool Pause(std::chrono::microseconds d) {
        if (d <= 0us) return true;
        std::unique_lock lock(mutex);
        return !cv.wait_for(lock, d, [this] { return stopping; });
    }

    // Example: 1000 bytes per second and 250 bytes make the slice due 250 ms after `since`; if
    // that moment has passed, Pause returns at once.
    void PaceLine(std::size_t bytes, Clock::time_point since) {
        if (options.rateBytesPerS <= 0) return;
        auto due = since + std::chrono::microseconds(bytes * 1000000 / options.rateBytesPerS);
        Pause(std::chrono::duration_cast<std::chrono::microseconds>(due - Clock::now()));
    }

    // One 1000 ms deadline covers the whole write: EINTR retries, EAGAIN waits for room with poll,
    // and any other error or a timeout returns false with the rest unsent.
    bool WriteRaw(const std::uint8_t* data, std::size_t count) {
        platform::Deadline deadline(kWriteLimitMs);
        std::size_t done = 0;
        while (done < count) {
            ssize_t n = ::write(line.master(), data + done, count - done);
            if (n > 0) {
                done += std::size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) return false;
            pollfd p{line.master(), POLLOUT, 0};
            if (::poll(&p, 1, deadline.RemainingMs()) <= 0) return false;
        }
        return true;
    }

    bool Write(const std::vector<std::uint8_t>& bytes) {
        if (options.rateBytesPerS <= 0) return WriteRaw(bytes.data(), bytes.size());
        // Paced in millisecond slices, the way a full-speed USB line delivers them.
        auto start = Clock::now();
        // The rate divided by 1000 gives bytes per millisecond, at least 1. Example: 64000 bytes
        // per second sends 64-byte slices, each followed by a pause until done*1000000/rate
        // microseconds after the start.
        std::size_t slice = std::max<std::size_t>(1, std::size_t(options.rateBytesPerS / 1000));
        for (std::size_t done = 0; done < bytes.size();) {
            std::size_t n = std::min(slice, bytes.size() - done);
            if (!WriteRaw(bytes.data() + done, n)) return false;
            done += n;
            PaceLine(done, start);
        }
        return true;
    }

    // Faults touch only the last packet, the reply itself; packets before it, such as bulk data,
    // go out unchanged.
    void Send(Response r, const Fault& f, std::uint8_t commandClass) {
        auto& answer = r.packets.back();
        if (f.kind == Fault::Kind::BadChecksum) {
            answer.back() = std::uint8_t(answer.back() + 1);
        } else if (f.kind == Fault::Kind::WrongType && answer.size() >= 3) {
            // The type of another class's answer, with a checksum that matches it.
            std::uint8_t type = commandClass == 3 ? 2 : 3;
            // The last byte moves by the old type minus the new one, so a checksum that sums the
            // packet still matches after the type byte is swapped.
            answer.back() = std::uint8_t(answer.back() + answer[1] - type);
            answer[1] = type;
        }
        std::vector<std::uint8_t> wire;
        for (const auto& p : r.packets) wire.insert(wire.end(), p.begin(), p.end());
        if (f.kind == Fault::Kind::Truncate) {
            // Everything up to the reply, then its length byte and half of the rest.
            std::size_t reply = r.packets.back().size();
            // Example: a 10-byte reply keeps 5 bytes, a 1-byte reply keeps its one byte.
            wire.resize(wire.size() - reply + std::max<std::size_t>(1, reply / 2));
        } else if (f.kind == Fault::Kind::Garbage) {
            std::uniform_int_distribution<int> byte(0, 255);
            for (auto& b : wire) b = std::uint8_t(byte(random));
        }
        // Set before the write so LetHostDrain waits even for a reply only partly written.
        wroteSinceDrain = true;
        Write(wire);
    }

    // The old number is read first so Plug can avoid it; the order is drain, unplug, restart the
    // device, wait reenumerateMs, plug. If stopping interrupts the wait the device stays away, and
    // if Plug fails a retry is scheduled a second later.
    void Reenumerate(Restart kind) {
        int previous;
        {
            std::lock_guard lock(mutex);
            previous = number;
        }
        ++reenumerations;
        LetHostDrain();
        Unplug();
        {
            std::lock_guard lock(deviceMutex);
            device->DoRestart(kind);
        }
        if (!Pause(std::chrono::milliseconds(options.reenumerateMs))) return;
        if (!Plug(previous)) {
            std::lock_guard lock(mutex);
            comebackAt = Clock::now() + 1s;
        }
    }

    // One complete frame off the line. False when the device has gone away.
    bool HandleFrame(std::span<const std::uint8_t> bytes) {
        // The fault counters advance for every complete frame, even one with a bad checksum, and
        // vanish is handled before the checksum is looked at.
        ++frames;
        Fault f;
        bool pullCable = false;
        bool vanish = false;
        {
            std::lock_guard lock(mutex);
            f = fault;
            if (f.kind == Fault::Kind::UnplugAfter && ++framesSinceFault >= f.value) pullCable = true;
            if (f.kind == Fault::Kind::Vanish && ++framesSinceFault >= f.value) vanish = true;
        }
        if (vanish) {
            // Gone in the middle of the exchange: no answer, and nothing left for the host to read.
            Unplug();
            std::lock_guard lock(mutex);
            comebackAt = Clock::now() + kUnplugAway;
            return false;
        }
        // A bad checksum is only counted: the device never sees the frame and no answer goes out;
        // no-reply likewise skips the device but still lets unplug-after count.
        if (!ChecksumOk(bytes)) {
            ++checksumErrors;
        } else if (f.kind != Fault::Kind::NoReply) {
            Frame frame(bytes);
            Response r;
            {
                std::lock_guard lock(deviceMutex);
                device->Handle(frame, r);
            }
            if (!r.empty()) {
                // With bulkAhead, a class-1 answer is preceded by two data packets of 30 and 20
                // bytes carrying the values 0 to 49.
                if (options.bulkAhead && frame.cls() == 1) {
                    std::vector<std::uint8_t> first(30), further(20);
                    for (std::size_t i = 0; i < first.size(); ++i) first[i] = std::uint8_t(i);
                    for (std::size_t i = 0; i < further.size(); ++i) further[i] = std::uint8_t(30 + i);
                    Response withBulk;
                    withBulk.Data(0, first);
                    withBulk.Data(6, further);
                    withBulk.packets.insert(withBulk.packets.end(), r.packets.begin(), r.packets.end());
                    withBulk.restart = r.restart;
                    r = std::move(withBulk);
                }
                // A false Pause means stopping: the answer is dropped and the rest of the buffer
                // with it.
                if (f.kind == Fault::Kind::Slow && !Pause(std::chrono::milliseconds(f.value))) return false;
                if (!Pause(std::chrono::microseconds(options.latencyUs))) return false;
                Send(r, f, frame.cls());
            }
            // The answer goes out on the old line before Reenumerate drains and closes it.
            if (r.restart != Restart::None) {
                Reenumerate(r.restart);
                return false;  // whatever else was on the old line is gone with it
            }
        }
        // Pulled after the answer was sent, so the host gets a moment to read it before the line
        // goes.
        if (pullCable) {
            LetHostDrain();
            Unplug();
            std::lock_guard lock(mutex);
            comebackAt = Clock::now() + kUnplugAway;
            return false;
        }
        return true;
    }

    // Complete frames from the front of `buf`; noise that cannot start a frame is skipped.
    void Consume(std::vector<std::uint8_t>& buf) {
        std::size_t pos = 0;
        while (pos < buf.size()) {
            std::size_t length = buf[pos];
            if (length < 3) {
                ++pos;
                continue;
            }
            if (buf.size() - pos < length) break;
            if (!HandleFrame(std::span<const std::uint8_t>(buf.data() + pos, length))) {
                // A false result means the line was replaced, so any bytes that followed belonged
                // to the old connection.
                buf.clear();
                return;
            }
            pos += length;
        }
        buf.erase(buf.begin(), buf.begin() + std::ptrdiff_t(pos));
    }

    void PowerOnAndPlug() {
        {
            std::lock_guard lock(deviceMutex);
            device->PowerOn();
        }
        if (!Plug(-1)) {
            std::lock_guard lock(mutex);
            comebackAt = Clock::now() + 1s;
        }
    }

    // Each pass checks for stopping, then serves queued requests, then either waits while
    // unplugged or polls the line. When the comeback time passes the fault is cleared, so a device
    // pulled by unplug-after or vanish returns without it.
    void Run() {
        std::vector<std::uint8_t> buf;
        Clock::time_point lastByte = Clock::now();
        for (;;) {
            std::vector<Request> todo;
            bool isPlugged;
            {
                std::unique_lock lock(mutex);
                if (stopping) break;
                todo.swap(requests);
                isPlugged = plugged;
                if (todo.empty() && !isPlugged) {
                    // Away: wait for a request, the way back, or the end.
                    auto wake = [this] { return stopping || !requests.empty(); };
                    if (comebackAt) cv.wait_until(lock, *comebackAt, wake);
                    else cv.wait(lock, wake);
                    if (stopping || !requests.empty()) continue;
                    if (comebackAt && Clock::now() >= *comebackAt) {
                        comebackAt.reset();
                        fault = Fault{};
                        lock.unlock();
                        PowerOnAndPlug();
                    }
                    continue;
                }
            }
            // Every request clears a pending comeback and drops buffered input; served advances by
            // the whole batch and wakes all waiting Post callers.
            if (!todo.empty()) {
                for (Request r : todo) {
                    bool isNowPlugged;
                    {
                        std::lock_guard lock(mutex);
                        comebackAt.reset();
                        isNowPlugged = plugged;
                    }
                    if (r == Request::Unplug && isNowPlugged) Unplug();
                    if (r == Request::Replug && !isNowPlugged) PowerOnAndPlug();
                }
                buf.clear();
                std::lock_guard lock(mutex);
                served += todo.size();
                cv.notify_all();
                continue;
            }

            pollfd fds[2] = {{line.master(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
            // With an empty buffer the poll can wait forever; with a partial frame it wakes after
            // kFrameGap so the stale bytes are dropped below.
            int timeout =
                buf.empty() ? -1 : int(std::chrono::duration_cast<std::chrono::milliseconds>(kFrameGap).count());
            int r = ::poll(fds, 2, timeout);
            if (r < 0 && errno != EINTR) break;
            if (fds[1].revents & POLLIN) {
                std::uint64_t v;
                // Reading the eventfd resets its counter so the next poll does not wake at once.
                [[maybe_unused]] auto n = ::read(wakeFd, &v, sizeof v);
            }
            if (fds[0].revents & POLLIN) {
                std::uint8_t chunk[4096];
                auto start = Clock::now();
                ssize_t n = ::read(line.master(), chunk, sizeof chunk);
                if (n > 0) {
                    // Incoming bytes are paced to the line rate as well as outgoing ones.
                    PaceLine(std::size_t(n), start);
                    // A stale partial frame must not swallow the start of a new one.
                    if (!buf.empty() && start - lastByte > kFrameGap) buf.clear();
                    buf.insert(buf.end(), chunk, chunk + n);
                    lastByte = Clock::now();
                    Consume(buf);
                }
            } else if (fds[0].revents & (POLLHUP | POLLERR)) {
                Pause(10ms);  // cannot happen while we hold the slave; never spin if it does
            }
            if (!buf.empty() && Clock::now() - lastByte > kFrameGap) buf.clear();
        }
    }

    // The sink is detached before the file is closed, both under deviceMutex, so no trace line is
    // written to a closed file.
    void CloseTrace() {
        std::lock_guard lock(deviceMutex);
        if (!traceFile) return;
        if (device) device->jtag().SetTraceSink(nullptr);
        std::fclose(traceFile);
        traceFile = nullptr;
    }

    // Returns false when not started or stopping; the eventfd write wakes Run from poll. Calling
    // it from the serving thread, including from the presence callback, would wait forever because
    // only that thread advances `served`.
    bool Post(Request r) {
        std::unique_lock lock(mutex);
        if (!started || stopping) return false;
        requests.push_back(r);
        std::uint64_t ticket = ++requested;
        cv.notify_all();
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
        cv.wait(lock, [&] { return served >= ticket || stopping; });
        return true;
    }
};

Simulator::Simulator(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Simulator::~Simulator() { Stop(); }

// A second Start while running returns true without doing anything. Options are validated before
// anything is created, and each Start builds a new Device.
bool Simulator::Start() {
    Impl& d = *impl_;
    {
        std::lock_guard lock(d.mutex);
        if (d.started) return true;
    }
    auto fault = ParseFault(d.options.fault);
    if (!fault || !jtag::FindFpga(d.options.fpga) || !box::MakeDesign(d.options.design) ||
        d.options.rateBytesPerS < 0 || d.options.latencyUs < 0 || d.options.reenumerateMs < 0)
        return false;
    DeviceConfig config;
    config.blank = d.options.blank;
    config.firmwareVersion = d.options.firmwareVersion;
    config.analysisVersion = d.options.analysisVersion;
    config.fpga = d.options.fpga;
    config.idcode = d.options.idcode;
    config.design = d.options.design;
    // The manual clocks read atomics that AdvanceBoxClock and AdvanceLaClock move forward; Impl
    // owns the device, so capturing it by reference outlives every call.
    if (d.options.manualBoxClock) config.boxTime = [&d] { return d.boxClockNs.load(); };
    if (d.options.manualLaClock) config.laTime = [&d] { return d.laClockNs.load(); };
    config.laLoopback = d.options.laLoopback;
    config.identifyAsSimulator = d.options.identifyAsSimulator;
    config.arm = d.options.arm;
    {
        std::lock_guard lock(d.deviceMutex);
        d.device = std::make_unique<Device>(config);
        if (!d.options.jtagTrace.empty()) {
            d.traceFile = std::fopen(d.options.jtagTrace.c_str(), "w");
            if (!d.traceFile) return false;
            // Flushed line by line: whoever follows the file sees each update as it happens.
            d.device->jtag().SetTraceSink([file = d.traceFile](const std::string& line) {
                std::fputs(line.c_str(), file);
                std::fputc('\n', file);
                std::fflush(file);
            });
        }
    }
    // A non-blocking eventfd is the serving thread's wake channel for poll, used by Post and Stop.
    d.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d.wakeFd < 0 || !d.Plug(-1)) {
        if (d.wakeFd >= 0) ::close(d.wakeFd);
        d.wakeFd = -1;
        d.CloseTrace();
        return false;
    }
    {
        std::lock_guard lock(d.mutex);
        // The fault is installed before the thread starts, so the first frame already sees it.
        d.fault = *fault;
        d.framesSinceFault = 0;
        d.stopping = false;
        d.started = true;
    }
    d.thread = std::thread([&d] { d.Run(); });
    return true;
}

// Setting stopping and notifying ends any Pause or condition wait at once, and the eventfd write
// ends a blocked poll. After the join only this thread touches the line, so Unplug is done here.
// The Device is kept, so the snapshot getters still answer after Stop.
void Simulator::Stop() {
    Impl& d = *impl_;
    {
        std::lock_guard lock(d.mutex);
        if (!d.started) return;
        d.stopping = true;
        d.cv.notify_all();
    }
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(d.wakeFd, &one, sizeof one);
    if (d.thread.joinable()) d.thread.join();
    d.Unplug();
    ::close(d.wakeFd);
    d.wakeFd = -1;
    d.CloseTrace();
    std::lock_guard lock(d.mutex);
    d.started = false;
}

bool Simulator::running() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->started && !impl_->stopping;
}

int Simulator::portNumber() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->number;
}

std::string Simulator::devicePath() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->path;
}

std::string Simulator::friendlyName() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->friendly;
}

void Simulator::SetPresenceCallback(std::function<void(const std::string&, const std::string&)> callback) {
    std::lock_guard lock(impl_->mutex);
    impl_->presence = std::move(callback);
}

std::vector<std::uint8_t> Simulator::FlashSnapshot() const {
    std::lock_guard lock(impl_->deviceMutex);
    if (!impl_->device) return {};
    return impl_->device->flash().bytes();
}

bool Simulator::InApplication() const {
    std::lock_guard lock(impl_->deviceMutex);
    return impl_->device && impl_->device->InApplication();
}

jtag::FpgaState Simulator::Fpga() const {
    std::lock_guard lock(impl_->deviceMutex);
    if (!impl_->device) return {};
    return impl_->device->jtag().fpga().State();
}

std::vector<std::string> Simulator::JtagTrace() const {
    std::lock_guard lock(impl_->deviceMutex);
    if (!impl_->device) return {};
    return impl_->device->jtag().trace();
}

// The box follows the FPGA's current state before the view is taken.
box::BoxView Simulator::Box() const {
    std::lock_guard lock(impl_->deviceMutex);
    if (!impl_->device) return {};
    box::Box& b = impl_->device->box();
    b.FollowFpga(impl_->device->jtag().fpga());
    return b.View();
}

// These clocks are read by the device only if manualBoxClock or manualLaClock was set when Start
// ran.
void Simulator::AdvanceBoxClock(std::uint64_t nanoseconds) { impl_->boxClockNs += nanoseconds; }
void Simulator::AdvanceLaClock(std::uint64_t nanoseconds) { impl_->laClockNs += nanoseconds; }

std::uint8_t Simulator::JtagRegister(std::uint16_t reg) const {
    std::lock_guard lock(impl_->deviceMutex);
    return impl_->device ? impl_->device->jtag().Register(reg) : 0;
}

std::uint64_t Simulator::FramesReceived() const { return impl_->frames; }
std::uint64_t Simulator::ChecksumErrors() const { return impl_->checksumErrors; }
int Simulator::Reenumerations() const { return impl_->reenumerations; }

// Installing a fault restarts its frame count, so unplug-after=N counts N frames from this call.
bool Simulator::SetFault(const std::string& text) {
    auto f = ParseFault(text);
    if (!f) return false;
    std::lock_guard lock(impl_->mutex);
    impl_->fault = *f;
    impl_->framesSinceFault = 0;
    return true;
}

// Both block until the serving thread has acted, and do nothing when the simulator is not running.
void Simulator::Unplug() { impl_->Post(Impl::Request::Unplug); }
void Simulator::Replug() { impl_->Post(Impl::Request::Replug); }

}  // namespace quillon::sim

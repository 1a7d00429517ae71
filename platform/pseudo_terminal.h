#pragma once
// The device end of a serial line that lives in this process: a
// pseudo-terminal whose master the device reads and writes (non-blocking) and
// whose raw slave is the path a host opens as its serial port.
#include <optional>
#include <string>

namespace quillon::platform {

class PseudoTerminal {
public:
    // A fresh line, or nothing when the system gives no pseudo-terminal.
    static std::optional<PseudoTerminal> Open();

    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(PseudoTerminal&& other) noexcept;
    PseudoTerminal& operator=(PseudoTerminal&& other) noexcept;
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool IsOpen() const { return master_ >= 0; }
    // The device's end, non-blocking.
    int master() const { return master_; }
    // The device keeps its own slave descriptor: it holds the line raw
    // between the host's opens and spares the master an EIO whenever the
    // host closes.
    int slave() const { return slave_; }
    // What the host opens.
    const std::string& slavePath() const { return slavePath_; }

    // Hangs the line up: the slave goes first, then the master.
    void Close();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace quillon::platform

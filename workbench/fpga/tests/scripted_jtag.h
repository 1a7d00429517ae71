#pragma once
// A JTAG engine that writes down every command and answers readbacks from a
// script. Stands in for the instrument where the tests pin down exactly what
// the player sends; the simulated instrument covers the real chain.
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "workbench/fpga/jtag_port.h"

namespace quillon::fpga::test {

class ScriptedJtag : public JtagPort {
public:
    void WriteRegister(std::uint16_t reg, std::uint8_t value) override { Log("reg " + D(reg) + " " + D(value)); }
    void Run(std::uint32_t timeoutMs) override { Log("run " + D(timeoutMs)); }
    void SetCount(std::uint16_t v) override { Log("count " + D(v)); }
    void SetMode(std::uint8_t v) override { Log("mode " + D(v)); }
    void SetControl(std::uint8_t v) override { Log("ctl " + H(v)); }
    void SetTms(std::uint8_t v) override { Log("tms " + H(v)); }
    void LoadTdi(std::uint16_t bits, const std::uint8_t* data) override {
        std::string s = "tdi " + D(bits);
        for (int i = 0; i < (bits + 7) / 8; ++i) s += " " + H(data[i]);
        Log(s);
    }
    std::vector<std::uint8_t> ReadTdo(std::uint16_t count) override {
        Log("tdo " + D(count));
        if (failed_) return std::vector<std::uint8_t>(count, 0xAA);
        if (answer) return answer(count);
        if (replies.empty()) return std::vector<std::uint8_t>(count, 0);
        auto r = replies.front();
        replies.pop_front();
        return r;
    }
    bool Failed() const override { return failed_; }

    // Every command, in order, as "name operands".
    std::vector<std::string> log;
    std::deque<std::vector<std::uint8_t>> replies;
    std::function<std::vector<std::uint8_t>(std::uint16_t)> answer;
    // Called with every command as it is sent.
    std::function<void(const std::string&)> onCommand;
    // The link fails after this many commands (-1: never).
    int failAfter = -1;

    int Count(const std::string& entry) const {
        int n = 0;
        for (const auto& e : log) n += e == entry;
        return n;
    }

private:
    void Log(const std::string& s) {
        if (failed_) return;  // a failed link sends nothing
        log.push_back(s);
        if (onCommand) onCommand(s);
        if (failAfter >= 0 && static_cast<int>(log.size()) >= failAfter) failed_ = true;
    }
    static std::string D(unsigned v) { return std::to_string(v); }
    static std::string H(unsigned v) {
        char b[8];
        std::snprintf(b, sizeof b, "%02X", v);
        return b;
    }
    bool failed_ = false;
};

}  // namespace quillon::fpga::test

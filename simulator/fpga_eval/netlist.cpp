#include "simulator/fpga_eval/netlist.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace quillon::sim::fpga_eval {

namespace {

// Port lines must be below this value, and inputsOfLine_ has one entry per line.
constexpr int kIoLines = 48;
// Rounds of clocking within one instant: a clock made by a flip-flop (a
// divider, a ripple counter) ticks the flip-flops behind it in the next round.
constexpr int kMaxClockRounds = 64;

// Splits on spaces, tabs and carriage returns and drops empty fields, so "g  and 5 2 3\r" gives g,
// and, 5, 2, 3.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> w;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > start) w.push_back(line.substr(start, i - start));
    }
    return w;
}

// The whole word must be a decimal number that fits in 64 bits; "12x", "-1" and "" all fail.
bool Number(std::string_view s, std::uint64_t& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

struct OpName {
    const char* name;
    Op op;
    int operands;
};
constexpr OpName kOps[] = {{"buf", Op::Buf, 1},     {"not", Op::Not, 1},   {"and", Op::And, 2},
                           {"or", Op::Or, 2},       {"xor", Op::Xor, 2},   {"nand", Op::Nand, 2},
                           {"nor", Op::Nor, 2},     {"xnor", Op::Xnor, 2}, {"andnot", Op::AndNot, 2},
                           {"ornot", Op::OrNot, 2}, {"mux", Op::Mux, 3}};

// Latch is not in kOps, so it gets 0 here; the latch's reads are listed separately in Order.
int Operands(Op op) {
    for (const auto& o : kOps)
        if (o.op == op) return o.operands;
    return 0;
}

class Parser {
public:
    // Parsing stops at the first "end" line, and any text after it is ignored. Every word after
    // the first is converted to a number up front. Entries that carry text, such as "top", "name"
    // and "g" with its operation name, are handled before the numeric check.
    LoadResult Parse(std::string_view text) {
        LoadResult r;
        Netlist n;
        std::size_t lineNo = 0, pos = 0;
        bool ended = false;
        while (pos < text.size() && !ended) {
            std::size_t eol = text.find('\n', pos);
            if (eol == std::string_view::npos) eol = text.size();
            std::string_view line = text.substr(pos, eol - pos);
            pos = eol + 1;
            ++lineNo;
            auto w = Words(line);
            if (w.empty()) continue;
            std::vector<std::uint64_t> num;
            bool numbersOk = true;
            for (std::size_t i = 1; i < w.size(); ++i) {
                std::uint64_t v = 0;
                numbersOk = numbersOk && Number(w[i], v);
                num.push_back(v);
            }
            auto bad = [&](const std::string& why) {
                r.error = "netlist line " + std::to_string(lineNo) + ": " + why;
                return r;
            };
            // Net numbers are checked against the count seen so far. Before a "nets" line the
            // count is 2, so only the two constant nets are accepted.
            auto netOk = [&](std::uint64_t net) { return net < n.nets; };
            const std::string_view key = w[0];
            if (key == "top") {
                if (w.size() > 1) n.top = std::string(w[1]);
            } else if (key == "end") {
                ended = true;
            } else if (key == "name") {
                std::uint64_t net = 0;
                if (w.size() < 3 || !Number(w[1], net) || !netOk(net)) return bad("bad name");
                n.names.emplace_back(std::uint32_t(net), std::string(w[2]));
            } else if (key != "g" && !numbersOk) {
                return bad("not a number");
            } else if (key == "nets") {
                // At least the two constant nets are needed, and the cap bounds the v_ allocation.
                if (num.size() != 1 || num[0] < 2 || num[0] > 50'000'000) return bad("bad net count");
                n.nets = std::uint32_t(num[0]);
            } else if (key == "in" || key == "out") {
                if (num.size() != 2 || !netOk(num[0]) || num[1] >= kIoLines) return bad("bad port line");
                (key == "in" ? n.inputs : n.outputs).emplace_back(std::uint32_t(num[0]), int(num[1]));
            } else if (key == "g") {
                if (w.size() < 2) return bad("gate without an operation");
                const OpName* op = nullptr;
                for (const auto& o : kOps)
                    if (w[1] == o.name) op = &o;
                if (!op) return bad("unknown gate " + std::string(w[1]));
                std::vector<std::uint64_t> ops;
                for (std::size_t i = 2; i < w.size(); ++i) {
                    std::uint64_t v = 0;
                    if (!Number(w[i], v) || !netOk(v)) return bad("bad net");
                    ops.push_back(v);
                }
                // The output net counts as an operand here, so "and" needs three nets: y, a and b.
                if (ops.size() != std::size_t(1 + op->operands)) return bad("wrong operand count");
                Gate g;
                g.op = op->op;
                g.y = std::uint32_t(ops[0]);
                g.a = std::uint32_t(ops[1]);
                // Operands a gate does not use stay at net 0, the constant 0, so Settle may read
                // them without effect.
                if (op->operands > 1) g.b = std::uint32_t(ops[2]);
                if (op->operands > 2) g.s = std::uint32_t(ops[3]);
                n.gates.push_back(g);
            } else if (key == "ff") {
                // Fields 0, 1, 2, 4, 6 and 8 are nets. The others are polarities or the initial
                // value, where any nonzero number means 1.
                if (num.size() != 11) return bad("wrong flip-flop field count");
                for (int i : {0, 1, 2, 4, 6, 8})
                    if (!netOk(num[std::size_t(i)])) return bad("bad net");
                FlipFlop f;
                f.q = std::uint32_t(num[0]);
                f.d = std::uint32_t(num[1]);
                f.clk = std::uint32_t(num[2]);
                f.clkPol = num[3] != 0;
                f.en = std::uint32_t(num[4]);
                f.enPol = num[5] != 0;
                f.set = std::uint32_t(num[6]);
                f.setPol = num[7] != 0;
                f.rst = std::uint32_t(num[8]);
                f.rstPol = num[9] != 0;
                f.init = num[10] != 0;
                n.flops.push_back(f);
            } else if (key == "latch") {
                if (num.size() != 9) return bad("wrong latch field count");
                for (int i : {0, 1, 2, 4, 6})
                    if (!netOk(num[std::size_t(i)])) return bad("bad net");
                Gate g;
                g.op = Op::Latch;
                g.y = std::uint32_t(num[0]);
                g.a = std::uint32_t(num[1]);
                g.b = std::uint32_t(num[2]);
                g.enPol = num[3] != 0;
                g.set = std::uint32_t(num[4]);
                g.setPol = num[5] != 0;
                g.rst = std::uint32_t(num[6]);
                g.rstPol = num[7] != 0;
                // A latch holds its power-on value until it is first opened.
                g.s = num[8] != 0 ? 1 : 0;
                n.gates.push_back(g);
            } else {
                return bad("unknown entry " + std::string(key));
            }
        }
        // Running out of text without an "end" line counts as truncation, even when every line
        // parsed.
        if (!ended) {
            r.error = "the netlist is cut short (no end line)";
            return r;
        }
        r.netlist = std::move(n);
        return r;
    }
};

// Falls back to "n<number>" when no "name" entry covers the net; when a net has several names, the
// first wins.
std::string NetName(const Netlist& n, std::uint32_t net) {
    for (const auto& [id, name] : n.names)
        if (id == net) return "'" + name + "'";
    return "n" + std::to_string(net);
}

// Checks single drivers and puts the gates in evaluation order.
std::string Order(Netlist& n) {
    constexpr std::uint32_t kNone = 0xFFFFFFFF;
    // Only gates are recorded as drivers. Inputs, flip-flop outputs and constants therefore act as
    // sources that the ordering never descends into.
    std::vector<std::uint32_t> driver(n.nets, kNone);  // gate index, or kNone
    std::vector<std::uint8_t> driven(n.nets, 0);
    auto drive = [&](std::uint32_t net) -> bool {
        // Nets 0 and 1 are constants and may not be driven. A net is refused as soon as it gets
        // its second driver, whether that driver is an input, a flip-flop or a gate.
        if (net < 2 || driven[net]) return false;
        driven[net] = 1;
        return true;
    };
    for (const auto& [net, line] : n.inputs)
        if (!drive(net)) return "net " + NetName(n, net) + " has more than one driver";
    for (const auto& f : n.flops)
        if (!drive(f.q)) return "net " + NetName(n, f.q) + " has more than one driver";
    for (std::size_t i = 0; i < n.gates.size(); ++i) {
        if (!drive(n.gates[i].y)) return "net " + NetName(n, n.gates[i].y) + " has more than one driver";
        driver[n.gates[i].y] = std::uint32_t(i);
    }
    // A latch reads its data, enable, set and reset nets, so a loop back through a latch's own
    // output is refused like any other combinational loop.
    auto reads = [&](const Gate& g) {
        std::vector<std::uint32_t> r;
        if (g.op == Op::Latch) r = {g.a, g.b, g.set, g.rst};
        else {
            int k = Operands(g.op);
            r.push_back(g.a);
            if (k > 1) r.push_back(g.b);
            if (k > 2) r.push_back(g.s);
        }
        return r;
    };
    // Depth-first, iteratively: a gate met again while still open closes a loop.
    std::vector<std::uint8_t> state(n.gates.size(), 0);  // 0 new, 1 open, 2 done
    std::vector<Gate> ordered;
    ordered.reserve(n.gates.size());
    for (std::size_t root = 0; root < n.gates.size(); ++root) {
        if (state[root]) continue;
        // Each stack entry holds a gate and the index of the next input to visit. A gate is
        // emitted only after all of the gates driving its inputs.
        std::vector<std::pair<std::uint32_t, std::size_t>> stack{{std::uint32_t(root), 0}};
        state[root] = 1;
        while (!stack.empty()) {
            auto& [gi, next] = stack.back();
            auto in = reads(n.gates[gi]);
            if (next < in.size()) {
                std::uint32_t net = in[next++];
                std::uint32_t d = driver[net];
                // A net with no gate driver, or one whose gate is already emitted, adds no work.
                if (d == kNone || state[d] == 2) continue;
                if (state[d] == 1) return "combinational loop through net " + NetName(n, net);
                state[d] = 1;
                stack.emplace_back(d, 0);
            } else {
                state[gi] = 2;
                ordered.push_back(n.gates[gi]);
                stack.pop_back();
            }
        }
    }
    n.gates = std::move(ordered);
    return {};
}

}  // namespace

std::optional<std::size_t> FindNetlist(std::span<const std::uint8_t> configuration) {
    std::string_view text(reinterpret_cast<const char*>(configuration.data()), configuration.size());
    std::size_t at = text.find(kNetlistMagic);
    if (at == std::string_view::npos) return std::nullopt;
    return at;
}

LoadResult LoadNetlist(std::span<const std::uint8_t> configuration, std::size_t offset) {
    LoadResult r;
    std::string_view all(reinterpret_cast<const char*>(configuration.data()), configuration.size());
    // An offset equal to the size is let through, and the empty text then fails as a damaged
    // header.
    if (offset > all.size()) {
        r.error = "no netlist";
        return r;
    }
    std::string_view text = all.substr(offset);
    std::size_t eol = text.find('\n');
    auto head = Words(text.substr(0, eol == std::string_view::npos ? text.size() : eol));
    std::uint64_t version = 0, length = 0;
    // The header must end with a newline and have exactly three words: magic, version and body
    // length.
    if (eol == std::string_view::npos || head.size() != 3 || head[0] != kNetlistMagic || !Number(head[1], version) ||
        !Number(head[2], length)) {
        r.error = "the netlist header is damaged";
        return r;
    }
    if (version != 1) {
        r.error = "netlist version " + std::to_string(version) + " is not known to this simulator";
        return r;
    }
    std::string_view body = text.substr(eol + 1);
    // The length counts the bytes after the header line. Bytes beyond the length are never parsed.
    if (length > body.size()) {
        r.error = "the netlist is cut short (" + std::to_string(body.size()) + " of " + std::to_string(length) +
            " bytes arrived)";
        return r;
    }
    r = Parser().Parse(body.substr(0, length));
    if (!r.netlist) return r;
    std::string error = Order(*r.netlist);
    if (!error.empty()) {
        // A netlist that fails ordering is discarded, so callers see either a netlist or an error.
        r.netlist.reset();
        r.error = error;
    }
    return r;
}

NetlistDesign::NetlistDesign(Netlist netlist, std::uint64_t budgetNs)
    : net_(std::move(netlist)),
      budgetNs_(budgetNs),
      v_(net_.nets, 0),
      lastClk_(net_.flops.size(), 0),
      next_(net_.flops.size(), 0),
      inputsOfLine_(kIoLines) {
    // Net 1 is the constant 1, and net 0 keeps its 0.
    v_[1] = 1;
    for (const auto& [net, line] : net_.inputs) {
        inputsOfLine_[std::size_t(line)].push_back(net);
        inputMask_ |= box::IoWord(1) << line;
    }
    // Initial values are placed before the first Settle, and clock levels are recorded after it,
    // so the settled power-on levels do not look like edges.
    for (const auto& f : net_.flops) v_[f.q] = f.init;
    for (const auto& g : net_.gates)
        if (g.op == Op::Latch) v_[g.y] = std::uint8_t(g.s);
    Settle();
    // Power-on is not a clock edge.
    for (std::size_t i = 0; i < net_.flops.size(); ++i) lastClk_[i] = v_[net_.flops[i].clk];
}

void NetlistDesign::SetInput(int line, bool level) {
    // Writes every net tied to the line; a line with no input nets is left alone.
    for (std::uint32_t net : inputsOfLine_[std::size_t(line)]) v_[net] = level;
}

void NetlistDesign::Settle() {
    std::uint8_t* v = v_.data();
    // Each round evaluates the combinational logic and then clocks the flip-flops. Rounds repeat
    // while a clock edge changes a flip-flop's output, up to 64, after which Settle returns
    // without further checks.
    for (int round = 0; round < kMaxClockRounds; ++round) {
        // The gates in order, then what the asynchronous sets and resets force;
        // a forced flip-flop feeds the gates again.
        for (int pass = 0; pass <= int(net_.flops.size()); ++pass) {
            for (const Gate& g : net_.gates) {
                std::uint8_t a = v[g.a], b = v[g.b];
                std::uint8_t y = 0;
                switch (g.op) {
                    case Op::Buf: y = a; break;
                    case Op::Not: y = !a; break;
                    case Op::And: y = a & b; break;
                    case Op::Or: y = a | b; break;
                    case Op::Xor: y = a ^ b; break;
                    case Op::Nand: y = !(a & b); break;
                    case Op::Nor: y = !(a | b); break;
                    case Op::Xnor: y = !(a ^ b); break;
                    case Op::AndNot: y = a & !b; break;
                    case Op::OrNot: y = a | !b; break;
                    // A select of 1 picks b, and 0 picks a.
                    case Op::Mux: y = v[g.s] ? b : a; break;
                    // Reset beats set, which beats an open enable; a closed latch keeps its own
                    // current value.
                    case Op::Latch:
                        if (v[g.rst] == g.rstPol) y = 0;
                        else if (v[g.set] == g.setPol) y = 1;
                        else if (b == g.enPol) y = a;
                        else y = v[g.y];
                        break;
                }
                v[g.y] = y;
            }
            bool forced = false;
            for (const FlipFlop& f : net_.flops) {
                std::uint8_t q = v[f.q];
                if (v[f.rst] == f.rstPol) q = 0;
                else if (v[f.set] == f.setPol) q = 1;
                if (q != v[f.q]) {
                    v[f.q] = q;
                    forced = true;
                }
            }
            if (!forced) break;
        }
        // Every flip-flop whose clock made its edge takes its input at once.
        bool any = false;
        for (std::size_t i = 0; i < net_.flops.size(); ++i) {
            const FlipFlop& f = net_.flops[i];
            const std::uint8_t c = v[f.clk];
            // An edge compares the current level with the one stored at the last round; clkPol
            // true means a rising edge.
            const bool edge = f.clkPol ? (!lastClk_[i] && c) : (lastClk_[i] && !c);
            lastClk_[i] = c;
            // The value 2 means "no capture". Sampling every d before writing any q makes all
            // flip-flops clock at once, so a two-stage shift register moves one stage per edge,
            // not two.
            next_[i] = 2;
            if (edge && v[f.en] == f.enPol && v[f.rst] != f.rstPol && v[f.set] != f.setPol) next_[i] = v[f.d];
        }
        for (std::size_t i = 0; i < net_.flops.size(); ++i) {
            if (next_[i] == 2 || next_[i] == v[net_.flops[i].q]) continue;
            v[net_.flops[i].q] = next_[i];
            any = true;
        }
        // Without a change the design is stable. Otherwise the new outputs may form edges on
        // clocks derived from flip-flops, which the next round picks up.
        if (!any) return;
    }
}

// mask marks each line the design drives, and levels gives the level for each marked line.
box::Drive NetlistDesign::Outputs() const {
    box::Drive d;
    for (const auto& [net, line] : net_.outputs) {
        d.mask |= box::IoWord(1) << line;
        if (v_[net]) d.levels |= box::IoWord(1) << line;
    }
    return d;
}

box::Drive NetlistDesign::Evaluate(box::IoWord inputs, std::uint64_t clk0Rising, std::uint64_t clk1Rising) {
    const auto start = std::chrono::steady_clock::now();
    // The other lines hold their new levels for the whole interval.
    for (int line = 0; line < kIoLines; ++line) {
        // A clock line with edges to replay keeps its current level until the replay below.
        if ((line == 0 && clk0Rising) || (line == 1 && clk1Rising)) continue;
        if ((inputMask_ >> line) & 1) SetInput(line, (inputs >> line) & 1);
    }
    Settle();
    // The edges of both clocks, merged in time order: edge i of a clock with
    // e edges sits at (i + 1/2) / e of the interval.
    std::uint64_t i = 0, j = 0, done = 0;
    // Edges are replayed only on lines that feed at least one input net.
    const std::uint64_t e0 = (inputMask_ & 1) ? clk0Rising : 0, e1 = (inputMask_ & 2) ? clk1Rising : 0;
    while (i < e0 || j < e1) {
        int line;
        // Edge i of clock 0 goes first when (2i+1)/e0 <= (2j+1)/e1, cross-multiplied in 128 bits
        // to avoid overflow. With e0 = 1 and e1 = 3: at i = j = 0, 3 <= 1 fails, so clock 1 goes
        // first. At j = 1, 3 <= 3 holds, and clock 0 goes second, with ties going to clock 0.
        if (j >= e1 || (i < e0 && (unsigned __int128)(2 * i + 1) * e1 <= (unsigned __int128)(2 * j + 1) * e0)) {
            line = 0;
            ++i;
        } else {
            line = 1;
            ++j;
        }
        // Each edge is replayed as a full period, low and then high, settling after each level.
        SetInput(line, false);
        Settle();
        SetInput(line, true);
        Settle();
        // The clock is read only once every 256 edges. When the budget is exceeded, the remaining
        // edges are counted as dropped and the warning is printed once per design.
        if ((++done & 255) == 0 &&
            std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                              .count()) > budgetNs_) {
            dropped_ += (e0 - i) + (e1 - j);
            if (!warned_) {
                warned_ = true;
                std::fprintf(stderr,
                             "quillon-sim: the simulated FPGA cannot keep up with its clock; design '%s' runs "
                             "slower than real time from here on\n",
                             net_.top.c_str());
            }
            break;
        }
    }
    // After the replay, both clock lines take the levels requested in `inputs`.
    for (int line = 0; line < 2; ++line)
        if ((inputMask_ >> line) & 1) SetInput(line, (inputs >> line) & 1);
    Settle();
    return Outputs();
}

// Unlike Evaluate, this ignores the time budget and counts no dropped edges.
void NetlistDesign::RunCycles(int line, std::uint64_t cycles) {
    for (std::uint64_t c = 0; c < cycles; ++c) {
        SetInput(line, false);
        Settle();
        SetInput(line, true);
        Settle();
    }
}

}  // namespace quillon::sim::fpga_eval

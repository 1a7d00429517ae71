// Experiment 7: an internal bus (dbus) that one source drives at a time:
// sel1 puts b on it, else sel0 puts a on it, else it rests at 0.
module tribus (
    input  [3:0] a, b,
    input        sel0, sel1,
    output [3:0] dbus
);
    assign dbus = sel1 ? b : sel0 ? a : 4'b0000;
endmodule

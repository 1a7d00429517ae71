// Experiment 2: a 2-to-1 multiplexer; y follows a while s is low.
module mux21 (
    input  a, b, s,
    output y
);
    assign y = s ? b : a;
endmodule

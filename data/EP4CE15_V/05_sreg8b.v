// Experiment 5: an 8-bit serial-in parallel-out shift register; clr clears it at once.
module sreg8b (
    input            din, clk, clr,
    output reg [7:0] q
);
    always @(posedge clk or posedge clr)
        if (clr) q <= 8'd0;
        else     q <= {q[6:0], din};
endmodule

// Experiment 6: an 8-bit parallel-in serial-out shift register; with load
// high a clock takes d, otherwise it shifts towards dout (bit 7 first).
module piso8b (
    input  [7:0] d,
    input        load, clk,
    output       dout
);
    reg [7:0] r = 8'd0;
    always @(posedge clk)
        if (load) r <= d;
        else      r <= {r[6:0], 1'b0};
    assign dout = r[7];
endmodule

// Experiment 8: a 4-bit up counter with asynchronous clear and a
// synchronous clock enable; cout is high at count 15.
module cnt4b (
    input            clk, rst, ena,
    output reg [3:0] q,
    output           cout
);
    always @(posedge clk or posedge rst)
        if (rst)      q <= 4'd0;
        else if (ena) q <= q + 4'd1;
    assign cout = (q == 4'd15);
endmodule

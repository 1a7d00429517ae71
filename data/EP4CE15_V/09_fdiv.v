// Experiment 9: a divider set by numbers. The counter runs from d up to 255
// and starts again from d, and fout turns over at every end of the run: fout
// is clk / (2 * (256 - d)), heard on the speaker and seen on LED G0.
module fdiv (
    input        clk,
    input  [7:0] d,
    output reg   fout
);
    reg [7:0] count;
    always @(posedge clk)
        if (count == 8'hFF) begin
            count <= d;
            fout  <= ~fout;
        end else begin
            count <= count + 8'd1;
        end
endmodule

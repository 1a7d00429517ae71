// Experiment 19: an 8-bit multiplier that adds and shifts once per clock;
// a press of start loads a and b, done rises eight clocks later with p.
module mult8b (
    input             clk, start,
    input      [7:0]  a, b,
    output reg [15:0] p,
    output reg        done
);
    reg [15:0] acc, mcand;
    reg [7:0]  mplier;
    reg [3:0]  step;
    reg        busy, startSeen;
    always @(posedge clk) begin
        startSeen <= start;
        if (start && !startSeen) begin
            acc <= 16'd0; mcand <= {8'd0, a}; mplier <= b; step <= 4'd0; busy <= 1'b1; done <= 1'b0;
        end else if (busy) begin
            if (mplier[0]) acc <= acc + mcand;
            mcand  <= mcand << 1;
            mplier <= mplier >> 1;
            step   <= step + 4'd1;
            if (step == 4'd7) begin
                busy <= 1'b0; done <= 1'b1;
                p <= mplier[0] ? acc + mcand : acc;
            end
        end
    end
endmodule

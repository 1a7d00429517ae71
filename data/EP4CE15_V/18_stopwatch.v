// Experiment 18: a stopwatch on the 100 Hz clock: 1/100 s up to 59:59.99.
// start runs it, clr (a press) clears it.
module stopwatch (
    input         clk, start, clr,
    output [23:0] digits   // 10min, min, 10s, s, 1/10s, 1/100s: four bits each
);
    reg [3:0] d0 = 0, d1 = 0, d2 = 0, d3 = 0, d4 = 0, d5 = 0;
    always @(posedge clk or posedge clr)
        if (clr) {d5, d4, d3, d2, d1, d0} <= 24'd0;
        else if (start) begin
            if (d0 != 9) d0 <= d0 + 1;
            else begin
                d0 <= 0;
                if (d1 != 9) d1 <= d1 + 1;
                else begin
                    d1 <= 0;
                    if (d2 != 9) d2 <= d2 + 1;
                    else begin
                        d2 <= 0;
                        if (d3 != 5) d3 <= d3 + 1;
                        else begin
                            d3 <= 0;
                            if (d4 != 9) d4 <= d4 + 1;
                            else begin
                                d4 <= 0;
                                d5 <= (d5 == 5) ? 4'd0 : d5 + 1;
                            end
                        end
                    end
                end
            end
        end
    assign digits = {d5, d4, d3, d2, d1, d0};
endmodule

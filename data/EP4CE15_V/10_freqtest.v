// Experiment 10: a four-digit frequency meter. The 1 Hz time base on clk
// opens a gate for one second in two; fin's rising edges are counted in
// decimal while it is open, taken for the display as it closes, and
// cleared while it is shut. over lights when the count passed 9999.
module freqtest (
    input         clk, fin, rst,
    output [15:0] digits,
    output        over
);
    reg        gate = 0;
    reg [15:0] shown = 0;
    reg        overShown = 0;

    reg [3:0] c0 = 0, c1 = 0, c2 = 0, c3 = 0;
    reg       ovf = 0;
    always @(posedge fin or negedge gate)
        if (!gate) {ovf, c3, c2, c1, c0} <= 17'd0;
        else if (c0 != 9) c0 <= c0 + 1;
        else begin
            c0 <= 0;
            if (c1 != 9) c1 <= c1 + 1;
            else begin
                c1 <= 0;
                if (c2 != 9) c2 <= c2 + 1;
                else begin
                    c2 <= 0;
                    if (c3 != 9) c3 <= c3 + 1;
                    else begin
                        c3 <= 0;
                        ovf <= 1;
                    end
                end
            end
        end

    always @(posedge clk or posedge rst)
        if (rst) begin
            gate <= 0;
            shown <= 0;
            overShown <= 0;
        end else begin
            gate <= ~gate;
            if (gate) begin
                shown     <= {c3, c2, c1, c0};
                overShown <= ovf;
            end
        end
    assign digits = shown;
    assign over = overShown;
endmodule

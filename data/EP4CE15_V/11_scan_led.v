// Experiment 11: eight digits shown through one set of segment lines: the
// 1 kHz clock steps the digit select, and the segments show the selected
// digit's number (digit k shows k).
module scan_led (
    input            clk, rst,
    output reg [7:0] segment,  // a .. h
    output reg [2:0] sel
);
    always @(posedge clk or posedge rst)
        if (rst) sel <= 3'd0;
        else     sel <= sel + 3'd1;
    always @*
        case (sel)
            3'd0: segment = 8'h3F; 3'd1: segment = 8'h06; 3'd2: segment = 8'h5B; 3'd3: segment = 8'h4F;
            3'd4: segment = 8'h66; 3'd5: segment = 8'h6D; 3'd6: segment = 8'h7D; default: segment = 8'h07;
        endcase
endmodule

// Experiment 12: a state machine that finds the sequence 11100101 in din;
// the state is how much of the sequence the last bits match, found is high
// when all of it did.
module schk (
    input            din, clk, clr,
    output reg [3:0] state,
    output           found
);
    always @(posedge clk or posedge clr)
        if (clr) state <= 4'd0;
        else case (state)
            4'd0: state <= din ? 4'd1 : 4'd0;
            4'd1: state <= din ? 4'd2 : 4'd0;
            4'd2: state <= din ? 4'd3 : 4'd0;
            4'd3: state <= din ? 4'd3 : 4'd4;
            4'd4: state <= din ? 4'd1 : 4'd5;
            4'd5: state <= din ? 4'd6 : 4'd0;
            4'd6: state <= din ? 4'd2 : 4'd7;
            4'd7: state <= din ? 4'd8 : 4'd0;
            4'd8: state <= din ? 4'd2 : 4'd0;
            default: state <= 4'd0;
        endcase
    assign found = (state == 4'd8);
endmodule

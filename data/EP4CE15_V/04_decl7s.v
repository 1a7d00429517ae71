// Experiment 4: a 7-segment decoder; segments a..g lit high.
module decl7s (
    input      [3:0] d,
    output reg [6:0] led7s   // led7s[0] is segment a, led7s[6] segment g
);
    always @* begin
        case (d)
            4'h0: led7s = 7'h3F;  4'h1: led7s = 7'h06;  4'h2: led7s = 7'h5B;  4'h3: led7s = 7'h4F;
            4'h4: led7s = 7'h66;  4'h5: led7s = 7'h6D;  4'h6: led7s = 7'h7D;  4'h7: led7s = 7'h07;
            4'h8: led7s = 7'h7F;  4'h9: led7s = 7'h6F;  4'hA: led7s = 7'h77;  4'hB: led7s = 7'h7C;
            4'hC: led7s = 7'h39;  4'hD: led7s = 7'h5E;  4'hE: led7s = 7'h79;  default: led7s = 7'h71;
        endcase
    end
endmodule

// Experiment 26: an 8-bit accumulator CPU. Each press of step runs one
// instruction from the program ROM; rst starts it again at address 0.
//
// An instruction is 12 bits: the operation in bits 11..8, the operand (a
// number or an address) in bits 7..0.
//   0 NOP          1 LDI n: ac = n     2 IN: ac = din     3 OUT: dout = ac
//   4 ADDI n: ac = ac + n              5 SUBI n: ac = ac - n
//   6 JMP a: pc = a                    7 JZ a: pc = a when ac is 0
// The program reads the number set on the keys and counts it down to 0 on
// the OUT digits, then reads the keys again.
module cpu8b (
    input            clk, rst,
    input      [7:0] din,
    output reg [7:0] dout,
    output reg [7:0] pc,
    output reg [7:0] ac
);
    reg [11:0] rom [0:15];
    initial begin
        rom[0]  = 12'h200;  // IN
        rom[1]  = 12'h300;  // OUT
        rom[2]  = 12'h705;  // JZ 5
        rom[3]  = 12'h501;  // SUBI 1
        rom[4]  = 12'h601;  // JMP 1
        rom[5]  = 12'h600;  // JMP 0
        rom[6]  = 12'h000; rom[7]  = 12'h000; rom[8]  = 12'h000; rom[9]  = 12'h000;
        rom[10] = 12'h000; rom[11] = 12'h000; rom[12] = 12'h000; rom[13] = 12'h000;
        rom[14] = 12'h000; rom[15] = 12'h000;
    end
    wire [11:0] ir = rom[pc[3:0]];
    wire [3:0]  op = ir[11:8];
    wire [7:0]  n  = ir[7:0];

    always @(posedge clk or posedge rst)
        if (rst) begin
            pc <= 8'd0; ac <= 8'd0; dout <= 8'd0;
        end else begin
            pc <= pc + 8'd1;
            case (op)
                4'd1: ac <= n;
                4'd2: ac <= din;
                4'd3: dout <= ac;
                4'd4: ac <= ac + n;
                4'd5: ac <= ac - n;
                4'd6: pc <= n;
                4'd7: if (ac == 8'd0) pc <= n;
                default: ;
            endcase
        end
endmodule

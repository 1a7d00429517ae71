// Experiment 1: a one-bit full adder.
module full_adder (
    input  ain, bin, cin,
    output sum, cout
);
    assign sum  = ain ^ bin ^ cin;
    assign cout = (ain & bin) | (cin & (ain ^ bin));
endmodule

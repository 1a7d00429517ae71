-- Experiment 1: a one-bit full adder.
library ieee;
use ieee.std_logic_1164.all;

entity full_adder is
    port (ain, bin, cin : in std_logic;
          sum, cout     : out std_logic);
end entity;

architecture rtl of full_adder is
begin
    sum  <= ain xor bin xor cin;
    cout <= (ain and bin) or (cin and (ain xor bin));
end architecture;

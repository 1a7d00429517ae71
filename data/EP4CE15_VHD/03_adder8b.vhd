-- Experiment 3: an 8-bit adder built from a ripple of full adders.
library ieee;
use ieee.std_logic_1164.all;

entity adder8b is
    port (a, b : in std_logic_vector(7 downto 0);
          cin  : in std_logic;
          sum  : out std_logic_vector(7 downto 0);
          cout : out std_logic);
end entity;

architecture rtl of adder8b is
    signal c : std_logic_vector(8 downto 0);
begin
    c(0) <= cin;
    stage : for i in 0 to 7 generate
        sum(i)   <= a(i) xor b(i) xor c(i);
        c(i + 1) <= (a(i) and b(i)) or (c(i) and (a(i) xor b(i)));
    end generate;
    cout <= c(8);
end architecture;

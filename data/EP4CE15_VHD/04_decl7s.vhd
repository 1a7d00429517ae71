-- Experiment 4: a 7-segment decoder; segments a..g lit high.
library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity decl7s is
    port (d     : in std_logic_vector(3 downto 0);
          led7s : out std_logic_vector(6 downto 0));  -- led7s(0) is segment a, led7s(6) segment g
end entity;

architecture rtl of decl7s is
    type patterns is array (0 to 15) of std_logic_vector(6 downto 0);
    constant segments : patterns := (
        "0111111", "0000110", "1011011", "1001111", "1100110", "1101101", "1111101", "0000111",
        "1111111", "1101111", "1110111", "1111100", "0111001", "1011110", "1111001", "1110001");
begin
    led7s <= segments(to_integer(unsigned(d)));
end architecture;

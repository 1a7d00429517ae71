-- Experiment 11: eight digits shown through one set of segment lines: the
-- 1 kHz clock steps the digit select, and the segments show the selected
-- digit's number (digit k shows k).
library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity scan_led is
    port (clk, rst : in std_logic;
          segment  : out std_logic_vector(7 downto 0);  -- a .. h
          sel      : out std_logic_vector(2 downto 0));
end entity;

architecture rtl of scan_led is
    type patterns is array (0 to 7) of std_logic_vector(7 downto 0);
    constant digits : patterns := (x"3F", x"06", x"5B", x"4F", x"66", x"6D", x"7D", x"07");
    signal n : unsigned(2 downto 0) := (others => '0');
begin
    process (clk, rst)
    begin
        if rst = '1' then
            n <= (others => '0');
        elsif rising_edge(clk) then
            n <= n + 1;
        end if;
    end process;
    sel <= std_logic_vector(n);
    segment <= digits(to_integer(n));
end architecture;

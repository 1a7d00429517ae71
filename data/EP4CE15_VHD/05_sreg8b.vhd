-- Experiment 5: an 8-bit serial-in parallel-out shift register; clr clears it at once.
library ieee;
use ieee.std_logic_1164.all;

entity sreg8b is
    port (din, clk, clr : in std_logic;
          q             : out std_logic_vector(7 downto 0));
end entity;

architecture rtl of sreg8b is
    signal r : std_logic_vector(7 downto 0) := (others => '0');
begin
    process (clk, clr)
    begin
        if clr = '1' then
            r <= (others => '0');
        elsif rising_edge(clk) then
            r <= r(6 downto 0) & din;
        end if;
    end process;
    q <= r;
end architecture;

-- Experiment 9: a divider set by numbers. The counter runs from d up to 255
-- and starts again from d, and fout turns over at every end of the run: fout
-- is clk / (2 * (256 - d)), heard on the speaker and seen on LED G0.
library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity fdiv is
    port (clk  : in std_logic;
          d    : in std_logic_vector(7 downto 0);
          fout : out std_logic);
end entity;

architecture rtl of fdiv is
    signal count : unsigned(7 downto 0) := (others => '0');
    signal level : std_logic := '0';
begin
    process (clk)
    begin
        if rising_edge(clk) then
            if count = 255 then
                count <= unsigned(d);
                level <= not level;
            else
                count <= count + 1;
            end if;
        end if;
    end process;
    fout <= level;
end architecture;

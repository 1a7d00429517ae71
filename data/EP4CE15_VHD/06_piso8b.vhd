-- Experiment 6: an 8-bit parallel-in serial-out shift register; with load
-- high a clock takes d, otherwise it shifts towards dout (bit 7 first).
library ieee;
use ieee.std_logic_1164.all;

entity piso8b is
    port (d         : in std_logic_vector(7 downto 0);
          load, clk : in std_logic;
          dout      : out std_logic);
end entity;

architecture rtl of piso8b is
    signal r : std_logic_vector(7 downto 0) := (others => '0');
begin
    process (clk)
    begin
        if rising_edge(clk) then
            if load = '1' then
                r <= d;
            else
                r <= r(6 downto 0) & '0';
            end if;
        end if;
    end process;
    dout <= r(7);
end architecture;

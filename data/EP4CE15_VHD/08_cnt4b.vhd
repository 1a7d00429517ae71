-- Experiment 8: a 4-bit up counter with asynchronous clear and a
-- synchronous clock enable; cout is high at count 15.
library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity cnt4b is
    port (clk, rst, ena : in std_logic;
          q             : out std_logic_vector(3 downto 0);
          cout          : out std_logic);
end entity;

architecture rtl of cnt4b is
    signal count : unsigned(3 downto 0) := (others => '0');
begin
    process (clk, rst)
    begin
        if rst = '1' then
            count <= (others => '0');
        elsif rising_edge(clk) then
            if ena = '1' then
                count <= count + 1;
            end if;
        end if;
    end process;
    q    <= std_logic_vector(count);
    cout <= '1' when count = 15 else '0';
end architecture;

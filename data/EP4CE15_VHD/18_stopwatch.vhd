-- Experiment 18: a stopwatch on the 100 Hz clock: 1/100 s up to 59:59.99.
-- start runs it, clr (a press) clears it.
library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity stopwatch is
    port (clk, start, clr : in std_logic;
          digits          : out std_logic_vector(23 downto 0));  -- 10min, min, 10s, s, 1/10s, 1/100s
end entity;

architecture rtl of stopwatch is
    type counts is array (0 to 5) of unsigned(3 downto 0);
    constant top : counts := (to_unsigned(9, 4), to_unsigned(9, 4), to_unsigned(9, 4),
                              to_unsigned(5, 4), to_unsigned(9, 4), to_unsigned(5, 4));
    signal d : counts := (others => (others => '0'));
begin
    process (clk, clr)
        variable carry : boolean;
    begin
        if clr = '1' then
            d <= (others => (others => '0'));
        elsif rising_edge(clk) then
            if start = '1' then
                carry := true;
                for i in 0 to 5 loop
                    if carry then
                        if d(i) = top(i) then
                            d(i) <= (others => '0');
                        else
                            d(i) <= d(i) + 1;
                            carry := false;
                        end if;
                    end if;
                end loop;
            end if;
        end if;
    end process;
    digits <= std_logic_vector(d(5)) & std_logic_vector(d(4)) & std_logic_vector(d(3)) &
              std_logic_vector(d(2)) & std_logic_vector(d(1)) & std_logic_vector(d(0));
end architecture;

-- Experiment 19: an 8-bit multiplier that adds and shifts once per clock;
-- a press of start loads a and b, done rises eight clocks later with p.
library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity mult8b is
    port (clk, start : in std_logic;
          a, b       : in std_logic_vector(7 downto 0);
          p          : out std_logic_vector(15 downto 0);
          done       : out std_logic);
end entity;

architecture rtl of mult8b is
    signal acc, mcand   : unsigned(15 downto 0) := (others => '0');
    signal mplier       : unsigned(7 downto 0) := (others => '0');
    signal step         : unsigned(3 downto 0) := (others => '0');
    signal busy, seen   : std_logic := '0';
    signal result       : unsigned(15 downto 0) := (others => '0');
    signal finished     : std_logic := '0';
begin
    process (clk)
        variable sum : unsigned(15 downto 0);
    begin
        if rising_edge(clk) then
            seen <= start;
            if start = '1' and seen = '0' then
                acc <= (others => '0');
                mcand <= resize(unsigned(a), 16);
                mplier <= unsigned(b);
                step <= (others => '0');
                busy <= '1';
                finished <= '0';
            elsif busy = '1' then
                if mplier(0) = '1' then sum := acc + mcand; else sum := acc; end if;
                acc <= sum;
                mcand <= shift_left(mcand, 1);
                mplier <= shift_right(mplier, 1);
                step <= step + 1;
                if step = 7 then
                    busy <= '0';
                    finished <= '1';
                    result <= sum;
                end if;
            end if;
        end if;
    end process;
    p <= std_logic_vector(result);
    done <= finished;
end architecture;

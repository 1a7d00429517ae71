-- Experiment 12: a state machine that finds the sequence 11100101 in din;
-- the state is how much of the sequence the last bits match, found is high
-- when all of it did.
library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity schk is
    port (din, clk, clr : in std_logic;
          state         : out std_logic_vector(3 downto 0);
          found         : out std_logic);
end entity;

architecture rtl of schk is
    -- Next state for din = 0 and din = 1, per state.
    type steps is array (0 to 8) of integer range 0 to 8;
    constant on0 : steps := (0, 0, 0, 4, 5, 0, 7, 0, 0);
    constant on1 : steps := (1, 2, 3, 3, 1, 6, 2, 8, 2);
    signal s : integer range 0 to 8 := 0;
begin
    process (clk, clr)
    begin
        if clr = '1' then
            s <= 0;
        elsif rising_edge(clk) then
            if din = '1' then
                s <= on1(s);
            else
                s <= on0(s);
            end if;
        end if;
    end process;
    state <= std_logic_vector(to_unsigned(s, 4));
    found <= '1' when s = 8 else '0';
end architecture;

-- Experiment 7: an internal bus (dbus) that one source drives at a time:
-- sel1 puts b on it, else sel0 puts a on it, else it rests at 0.
library ieee;
use ieee.std_logic_1164.all;

entity tribus is
    port (a, b       : in std_logic_vector(3 downto 0);
          sel0, sel1 : in std_logic;
          dbus        : out std_logic_vector(3 downto 0));
end entity;

architecture rtl of tribus is
begin
    dbus <= b when sel1 = '1' else
           a when sel0 = '1' else
           "0000";
end architecture;

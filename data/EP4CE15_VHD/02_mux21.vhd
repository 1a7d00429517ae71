-- Experiment 2: a 2-to-1 multiplexer; y follows a while s is low.
library ieee;
use ieee.std_logic_1164.all;

entity mux21 is
    port (a, b, s : in std_logic;
          y       : out std_logic);
end entity;

architecture rtl of mux21 is
begin
    y <= a when s = '0' else b;
end architecture;

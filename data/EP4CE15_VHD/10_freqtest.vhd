-- Experiment 10: a four-digit frequency meter. The 1 Hz time base on clk
-- opens a gate for one second in two; fin's rising edges are counted in
-- decimal while it is open, taken for the display as it closes, and
-- cleared while it is shut. over lights when the count passed 9999.
library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity freqtest is
    port (clk, fin, rst : in std_logic;
          digits        : out std_logic_vector(15 downto 0);
          over          : out std_logic);
end entity;

architecture rtl of freqtest is
    type counts is array (0 to 3) of unsigned(3 downto 0);
    signal c         : counts := (others => (others => '0'));
    signal ovf, gate : std_logic := '0';
    signal shown     : std_logic_vector(15 downto 0) := (others => '0');
    signal overShown : std_logic := '0';
begin
    process (clk, rst)
    begin
        if rst = '1' then
            gate <= '0';
            shown <= (others => '0');
            overShown <= '0';
        elsif rising_edge(clk) then
            gate <= not gate;
            if gate = '1' then
                shown <= std_logic_vector(c(3)) & std_logic_vector(c(2)) & std_logic_vector(c(1)) & std_logic_vector(c(0));
                overShown <= ovf;
            end if;
        end if;
    end process;

    process (fin, gate)
        variable carry : boolean;
    begin
        if gate = '0' then
            c <= (others => (others => '0'));
            ovf <= '0';
        elsif rising_edge(fin) then
            carry := true;
            for i in 0 to 3 loop
                if carry then
                    if c(i) = 9 then
                        c(i) <= (others => '0');
                    else
                        c(i) <= c(i) + 1;
                        carry := false;
                    end if;
                end if;
            end loop;
            if carry then
                ovf <= '1';
            end if;
        end if;
    end process;
    digits <= shown;
    over <= overShown;
end architecture;

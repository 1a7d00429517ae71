-- Experiment 26: an 8-bit accumulator CPU. Each press of step runs one
-- instruction from the program ROM; rst starts it again at address 0.
--
-- An instruction is 12 bits: the operation in bits 11..8, the operand (a
-- number or an address) in bits 7..0.
--   0 NOP          1 LDI n: ac = n     2 IN: ac = din     3 OUT: dout = ac
--   4 ADDI n: ac = ac + n              5 SUBI n: ac = ac - n
--   6 JMP a: pc = a                    7 JZ a: pc = a when ac is 0
-- The program reads the number set on the keys and counts it down to 0 on
-- the OUT digits, then reads the keys again.
library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity cpu8b is
    port (clk, rst     : in std_logic;
          din          : in std_logic_vector(7 downto 0);
          dout, pc, ac : out std_logic_vector(7 downto 0));
end entity;

architecture rtl of cpu8b is
    type program is array (0 to 15) of std_logic_vector(11 downto 0);
    constant rom : program := (
        x"200",   -- IN
        x"300",   -- OUT
        x"705",   -- JZ 5
        x"501",   -- SUBI 1
        x"601",   -- JMP 1
        x"600",   -- JMP 0
        others => x"000");
    signal p, a, o : unsigned(7 downto 0) := (others => '0');
    signal ir      : std_logic_vector(11 downto 0);
    signal op      : unsigned(3 downto 0);
    signal n       : unsigned(7 downto 0);
begin
    ir <= rom(to_integer(p(3 downto 0)));
    op <= unsigned(ir(11 downto 8));
    n  <= unsigned(ir(7 downto 0));

    -- Every operation has its own branch: the tools lose the value of an
    -- "others" branch on the way to the simulated FPGA.
    process (clk, rst)
    begin
        if rst = '1' then
            p <= (others => '0');
            a <= (others => '0');
            o <= (others => '0');
        elsif rising_edge(clk) then
            if op = 6 then
                p <= n;
            elsif op = 7 and a = 0 then
                p <= n;
            else
                p <= p + 1;
            end if;
            if op = 1 then
                a <= n;
            elsif op = 2 then
                a <= unsigned(din);
            elsif op = 4 then
                a <= a + n;
            elsif op = 5 then
                a <= a - n;
            end if;
            if op = 3 then
                o <= a;
            end if;
        end if;
    end process;
    dout <= std_logic_vector(o);
    pc   <= std_logic_vector(p);
    ac   <= std_logic_vector(a);
end architecture;

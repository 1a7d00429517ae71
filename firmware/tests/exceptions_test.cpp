// The simulated Cortex-M3 takes exceptions as the silicon does, shown with a
// small image of our own: SysTick at its programmed reload, an external
// interrupt pended through the NVIC, PendSV, SVCall, and a HardFault on a
// bad access. Debug halts (comparators, BKPT) stay halts throughout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulator/arm/stm32.h"
#include "target_helpers.h"

namespace quillon::sim {
namespace {

struct Image {
    std::unique_ptr<Stm32Target> target;
    std::uint32_t Symbol(const char* name) const { return SymbolAddress(EXCTEST_ELF, name); }
    std::uint32_t Global(const char* name) const { return ReadWord(*target, Symbol(name)); }
    Image() {
        ArmTargetConfig c;
        std::string error;
        EXPECT_TRUE(LoadFlashImage(EXCTEST_ELF, c.flashImage, error)) << error;
        target = std::make_unique<Stm32Target>(c);
        EXPECT_TRUE(target->ok());
    }
};

TEST(CoreExceptions, SysTickInterruptsComeAtTheProgrammedReload) {
    Image image;
    Stm32Target& t = *image.target;
    const std::uint32_t handler = image.Symbol("SysTick_Handler") & ~1u;
    ASSERT_NE(handler, 0u);
    t.ResetHalt();
    t.SetComparators({Comparator(handler)});
    std::vector<std::uint64_t> entries;
    for (int i = 0; i < 4; ++i) {
        t.Run();
        ASSERT_TRUE(WaitHalted(t));
        ASSERT_EQ(t.ReadRegister(15), handler);
        entries.push_back(t.Cycles());
        // In handler mode on the main stack, with the frame's return path in LR.
        EXPECT_EQ(t.ReadRegister(16) & 0x1FF, 15u);
        EXPECT_EQ(t.ReadRegister(14), 0xFFFFFFF9u);
        EXPECT_EQ(ReadWord(t, 0xE000ED04) & 0x1FF, 15u);  // ICSR.VECTACTIVE
        t.SetComparators({});
        t.Step();
        t.SetComparators({Comparator(handler)});
    }
    for (std::size_t i = 1; i < entries.size(); ++i)
        EXPECT_EQ(entries[i] - entries[i - 1], 1000u) << "between interrupts " << i - 1 << " and " << i;
}

TEST(CoreExceptions, InterruptsAreTakenAndReturnedFromAndABadAccessEndsInHardFault) {
    Image image;
    Stm32Target& t = *image.target;
    t.ResetRun();
    ASSERT_TRUE(WaitHalted(t));  // the BKPT at the end of the HardFault handler
    EXPECT_EQ(image.Global("Phase"), 6u);
    EXPECT_EQ(image.Global("SysTickCount"), 5u);
    EXPECT_EQ(image.Global("IrqSeenMasked"), 1u);  // pended under PRIMASK: waited for cpsie
    EXPECT_EQ(image.Global("IrqCount"), 2u);
    EXPECT_EQ(image.Global("PendSvCount"), 1u);
    EXPECT_EQ(image.Global("SvcCount"), 1u);
    EXPECT_EQ(image.Global("HardFaults"), 1u);
    EXPECT_EQ(image.Global("FaultBfar"), 0x60000000u);
    EXPECT_EQ(image.Global("FaultCfsr"), (1u << 15) | (1u << 9));  // BFARVALID, PRECISERR
    EXPECT_EQ(image.Global("FaultHfsr"), 1u << 30);                // FORCED: BusFault is not enabled
    std::uint32_t main = image.Symbol("main") & ~1u, faultPc = image.Global("FaultPc");
    EXPECT_GE(faultPc, main);
    EXPECT_LT(faultPc, main + 0x100);
    EXPECT_EQ(t.ReadRegister(16) & 0x1FF, 3u);  // halted inside HardFault
}

}  // namespace
}  // namespace quillon::sim

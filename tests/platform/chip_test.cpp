// Simulated chip: write-one-to-clear causes, masks and interrupt lines, the
// TSF, shared memory bounds and the standby routine's timer wake.
#include <gtest/gtest.h>

#include "chip_sim.h"
#include "hlx_chip.h"
#include "hlx_irq.h"
#include "sim.h"

namespace {

// Resetting before and after each test keeps register, interrupt and timer state from carrying
// over between tests.
class Chip : public ::testing::Test {
protected:
    void SetUp() override { hlx_sim::reset(); }
    void TearDown() override { hlx_sim::reset(); }
};

TEST_F(Chip, MacCausesRaiseTheLineOnlyWhileUnmaskedAndClearByWritingOne)
{
    hlx_chip_sim::mac_raise(MAC_INT_TX_WRITEBACK);
    EXPECT_FALSE(hlx_sim::irq_pending(MAC_IRQn));  // masked after reset
    // A set mask bit blocks its cause, so writing the complement unmasks only TX_WRITEBACK.
    HR_WRITE(HR_MAC_INT_MASK, ~MAC_INT_TX_WRITEBACK);
    EXPECT_TRUE(hlx_sim::irq_pending(MAC_IRQn));
    EXPECT_EQ(HR_READ(HR_MAC_INT_SRC), MAC_INT_TX_WRITEBACK);
    // Write-one-to-clear: only bits written as one are cleared, and a bit that is not pending
    // changes nothing.
    HR_WRITE(HR_MAC_INT_SRC, 0x1);  // another bit: no effect
    EXPECT_EQ(HR_READ(HR_MAC_INT_SRC), MAC_INT_TX_WRITEBACK);
    HR_WRITE(HR_MAC_INT_SRC, MAC_INT_TX_WRITEBACK);
    EXPECT_EQ(HR_READ(HR_MAC_INT_SRC), 0u);
}

TEST_F(Chip, SecurityAndPmuCausesMapToTheirInterruptNumbers)
{
    struct Case {
        void (*raise)(uint32_t);
        uint32_t cause;
        unsigned irq;
    } const cases[] = {
        {hlx_chip_sim::sec_raise, SEC_DATA_TX_INT, SEC_TX_DAT_IRQn},
        {hlx_chip_sim::sec_raise, SEC_MGMT_TX_INT, SEC_TX_MNGT_IRQn},
        {hlx_chip_sim::sec_raise, SEC_RX_INT, SEC_RX_IRQn},
        {hlx_chip_sim::pmu_raise, PMU_INT_TIMER0, PMU_SLP_INTVL_IRQn},
        {hlx_chip_sim::pmu_raise, PMU_INT_SLEEP, PMU_SLP_INTVL_IRQn},
        {hlx_chip_sim::pmu_raise, PMU_INT_GPIO, PMU_GPIO_WAKE_IRQn},
    };
    for (const auto &c : cases) {
        // Reset per case so the cause raised by the previous case does not stay pending; exactly
        // one line may be pending.
        hlx_sim::reset();
        c.raise(c.cause);
        for (unsigned n = 0; n < HLX_IRQ_COUNT; ++n) {
            EXPECT_EQ(hlx_sim::irq_pending(n), n == c.irq) << "cause " << c.cause << " irq " << n;
        }
    }
}

TEST_F(Chip, TsfCountsVirtualMicrosecondsAndCanBeReloaded)
{
    hlx_sim::run_for(1500);
    EXPECT_EQ(HR_READ(HR_MAC_TSF_LOW), 1500u);
    // Writing the low word reloads the counter, and 250 µs later it reads 250; the high word stays
    // 0 below 2^32.
    HR_WRITE(HR_MAC_TSF_LOW, 0);
    hlx_sim::run_for(250);
    EXPECT_EQ(HR_READ(HR_MAC_TSF_LOW), 250u);
    EXPECT_EQ(HR_READ(HR_MAC_TSF_HIGH), 0u);
}

TEST_F(Chip, SharedMemoryIsReachableOnlyInsideChipRam)
{
    EXPECT_NE(hlx_chip_mem(HLX_CHIP_RAM_START, 4), nullptr);
    EXPECT_NE(hlx_chip_mem(HLX_CHIP_RAM_END - 4, 4), nullptr);
    // Five bytes from END - 4 run one byte past the end.
    EXPECT_EQ(hlx_chip_mem(HLX_CHIP_RAM_END - 4, 5), nullptr);
    EXPECT_EQ(hlx_chip_mem(HLX_CHIP_RAM_END, 1), nullptr);
    EXPECT_EQ(hlx_chip_mem(HLX_CHIP_RAM_START - 1, 1), nullptr);
    // A length near 2^32 checks that start + length cannot wrap back into range.
    EXPECT_EQ(hlx_chip_mem(HLX_CHIP_RAM_START, 0xFFFFFFFFu), nullptr);
    uint8_t *p = hlx_chip_mem(0x20040000, 4);
    hlx_chip_put_le32(p, 0x11223344);
    EXPECT_EQ(p[0], 0x44);
    EXPECT_EQ(hlx_chip_get_le32(hlx_chip_sim::mem(0x20040000, 4)), 0x11223344u);
}

TEST_F(Chip, StandbyWithTheTimerEnabledWakesAfterItsSeconds)
{
    // The timer's low bits count seconds: 3 s is 3,000,000 µs, so 2,999,999 µs is one short of the
    // wake and one more raises it.
    HR_WRITE(HR_PMU_TIMER0, 3 | PMU_TIMER0_EN);
    hlx_chip_standby_rom();
    ASSERT_EQ(hlx_chip_sim::standby_entries().size(), 1u);
    EXPECT_EQ(hlx_chip_sim::standby_entries()[0].pmu_timer0, 3 | PMU_TIMER0_EN);
    hlx_sim::run_for(2'999'999);
    EXPECT_FALSE(hlx_sim::irq_pending(PMU_SLP_INTVL_IRQn));
    hlx_sim::run_for(1);
    EXPECT_TRUE(hlx_sim::irq_pending(PMU_SLP_INTVL_IRQn));
    EXPECT_EQ(HR_READ(HR_PMU_INTERRUPT_SRC), PMU_INT_TIMER0);

    hlx_sim::reset();
    HR_WRITE(HR_PMU_TIMER0, 3);  // not enabled: only an external wake
    hlx_chip_standby_rom();
    hlx_sim::run_for(10'000'000);
    EXPECT_FALSE(hlx_sim::irq_pending(PMU_SLP_INTVL_IRQn));
}

}  // namespace

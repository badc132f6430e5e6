// Without the outside code codec linked in, the entry points neither call
// through a null codec nor touch the caller's buffers or the emitters.
#include <cstring>

#include "ir_fixture.h"

using namespace ir_test;

TEST_F(IrWorld, WithoutCodecNothingIsLearnedOrSent)
{
    drive_receiver(64, {40 * kUnitUs, 40 * kUnitUs, 40 * kUnitUs});
    u8 header[IR_LEARN_HEADER_SIZE];
    u8 encoded[16];
    std::memset(header, 0xAB, sizeof header);
    std::memset(encoded, 0xCD, sizeof encoded);
    EXPECT_EQ(IR_Learn_Start(header, encoded), 0);
    EXPECT_EQ(header[0], 0xAB);
    EXPECT_EQ(encoded[0], 0xCD);
    expect_idle();

    const u8 code[] = {5, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    IR_Sent_Start(code, sizeof code, 1);
    const u8 learned[] = {0x66, 8, 0, 7, 1, 0x0A, 0, 3, 0};
    IR_TestSent_Start(learned, encoded);
    EXPECT_TRUE(hlx_gpio_sim::output_changes(IR_TX_PIN).empty());
    EXPECT_TRUE(hlx_gpio_sim::output_changes(IR_TX2_PIN).empty());
    expect_idle();
}

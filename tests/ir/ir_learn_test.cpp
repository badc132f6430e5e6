// Learning: a known waveform on the receiver pin becomes the capture bytes
// and header the application stores; the limits end a capture cleanly.
#include <cstring>

#include "ir_fixture.h"

using namespace ir_test;

namespace {

struct Learned {
    u8 result;
    u8 header[IR_LEARN_HEADER_SIZE];
    std::vector<u8> capture;  // decoded back from the encoded output
    std::vector<u8> encoded;
};

Learned learn()
{
    Learned l{};
    std::vector<u8> encoded(IR_ENCODED_SIZE(IR_CAPTURE_MAX) + 16, 0xEE);
    std::memset(l.header, 0xEE, sizeof l.header);
    l.result = IR_Learn_Start(l.header, encoded.data());
    if (l.result == IR_LEARNED) {
        u16 len = u16(l.header[1] | l.header[2] << 8);
        u16 n = u16(l.header[7] | l.header[8] << 8);
        l.encoded.assign(encoded.begin(), encoded.begin() + len);
        EXPECT_EQ(encoded[len], 0xEE) << "written past the encoded length";
        l.capture.resize(n);
        Decode(len, n, l.encoded.data(), l.capture.data());
    }
    return l;
}

}  // namespace

TEST_F(IrWorld, LearnsRemoteCodeTimingTable)
{
    // Leader 563 units mark, 281 space; then 0 and 1 bits (35-unit mark and
    // 35- or 105-unit space); a stop mark; then the line stays idle.
    drive_receiver(1000 * kUnitUs, {563 * kUnitUs, 281 * kUnitUs, 35 * kUnitUs, 35 * kUnitUs,
                                    35 * kUnitUs, 105 * kUnitUs, 300 * kUnitUs, 127 * kUnitUs,
                                    35 * kUnitUs});
    Learned l = learn();
    ASSERT_EQ(l.result, IR_LEARNED);
    const std::vector<u8> expected = {
        0xFF, 0xFF, 0xFF, 0xFF, 0x80 | 55,  // mark 563 = 4 * 127 + 55
        0x7F, 0x7F, 27,                     // space 281 = 2 * 127 + 27
        0x80 | 35, 35, 0x80 | 35, 105,      // bits
        0xFF, 0xFF, 0xAE,                   // mark 300 = 127 + 127 + 46
        0x7F,                               // space 127
        0x80 | 35};                         // stop mark; the idle line is not written
    EXPECT_EQ(l.capture, expected);
    EXPECT_EQ(IR_Learn_Lenth1, expected.size());
    EXPECT_EQ(IR_Learn_Lenth0, IR_ENCODED_SIZE(expected.size()));
    const u8 header[] = {0x66, 24, 0, 7, 1, 0x0A, 0, u8(expected.size()), 0};
    EXPECT_EQ(std::memcmp(l.header, header, sizeof header), 0);
    // The capture ends 16250 ticks into the idle space after the stop mark.
    uint64_t last_edge = (1000 + 563 + 281 + 35 * 3 + 105 + 300 + 127 + 35) * kUnitUs;
    EXPECT_NEAR(double(hlx_sim::now_us()), double(last_edge + 16251 * kTickUs), 2 * kTickUs);
    expect_idle();
}

TEST_F(IrWorld, TenByteCaptureHeader)
{
    // A 200-unit mark (two pieces) and eight short pulses: 10 capture bytes.
    drive_receiver(64, {200 * kUnitUs, 10 * kUnitUs, 20 * kUnitUs, 30 * kUnitUs, 40 * kUnitUs,
                        50 * kUnitUs, 60 * kUnitUs, 70 * kUnitUs, 80 * kUnitUs});
    Learned l = learn();
    ASSERT_EQ(l.result, IR_LEARNED);
    const std::vector<u8> header = {0x66, 0x10, 0x00, 0x07, 0x01, 0x0A, 0x00, 0x0A, 0x00};
    EXPECT_EQ(std::vector<u8>(l.header, l.header + 9), header);
    EXPECT_EQ(l.encoded.size(), 16u);
}

TEST_F(IrWorld, NoSignalTimesOutAndLeavesBuffersAlone)
{
    u8 header[IR_LEARN_HEADER_SIZE];
    u8 encoded[32];
    std::memset(header, 0xAB, sizeof header);
    std::memset(encoded, 0xCD, sizeof encoded);
    EXPECT_EQ(IR_Learn_Start(header, encoded), 0);
    for (u8 b : header) {
        EXPECT_EQ(b, 0xAB);
    }
    for (u8 b : encoded) {
        EXPECT_EQ(b, 0xCD);
    }
    // Gave up just after 1875000 ticks.
    EXPECT_EQ(hlx_gpio_sim::delay_ticks(), IR_FIRST_MARK_TIMEOUT_TICKS + 1);
    expect_idle();
}

TEST_F(IrWorld, MarkJustBeforeTimeoutIsLearned)
{
    drive_receiver(IR_FIRST_MARK_TIMEOUT_TICKS * kTickUs, {50 * kUnitUs});
    Learned l = learn();
    ASSERT_EQ(l.result, IR_LEARNED);
    EXPECT_EQ(l.capture, std::vector<u8>{0x80 | 50});
}

TEST_F(IrWorld, LongMarkEndsCaptureUnwritten)
{
    // A mark longer than 16250 ticks ends the capture; what came before stays.
    drive_receiver(64, {20 * kUnitUs, 30 * kUnitUs, 16300 * kTickUs});
    Learned l = learn();
    ASSERT_EQ(l.result, IR_LEARNED);
    EXPECT_EQ(l.capture, (std::vector<u8>{0x80 | 20, 30}));
}

TEST_F(IrWorld, TotalTimeLimitEndsCaptureAtThePulseThatReachesIt)
{
    // 8000-unit marks and spaces: the fourth pulse brings the total to
    // 32000 >= 31250 units and is not written.
    drive_receiver(64, {8000 * kUnitUs, 8000 * kUnitUs, 8000 * kUnitUs, 8000 * kUnitUs,
                        100 * kUnitUs});
    Learned l = learn();
    ASSERT_EQ(l.result, IR_LEARNED);
    // 8000 = 62 * 127 + 126: 63 pieces per pulse, three pulses.
    ASSERT_EQ(l.capture.size(), 3u * 63u);
    EXPECT_EQ(l.capture[62], 0x80 | 126);
    EXPECT_EQ(l.capture[63], 0x7F);
    EXPECT_EQ(l.capture[188], 0x80 | 126);
}

TEST_F(IrWorld, CaptureLongerThanTheBufferStopsAtItsEnd)
{
    // 1200 short pulses would need 1200 capture bytes.
    std::vector<uint64_t> pieces(1200, 3 * kUnitUs);
    std::memset(IR_Lib_Data + IR_CAPTURE_MAX, 0x5A, IR_BUF_SIZE - IR_CAPTURE_MAX);
    drive_receiver(64, pieces);
    Learned l = learn();
    ASSERT_EQ(l.result, IR_LEARNED);
    ASSERT_EQ(l.capture.size(), IR_CAPTURE_MAX);
    EXPECT_EQ(l.encoded.size(), 1000u);
    for (size_t i = 0; i < l.capture.size(); ++i) {
        ASSERT_EQ(l.capture[i], (i % 2 == 0) ? 0x83 : 0x03) << i;
    }
    for (u32 i = IR_CAPTURE_MAX; i < IR_BUF_SIZE; ++i) {
        ASSERT_EQ(IR_Lib_Data[i], 0x5A);
    }
    expect_idle();
}

extern "C" int ir_c_api_layout(void);

TEST(IrCApi, HeadersServeCCallers)
{
    EXPECT_EQ(ir_c_api_layout(), 0);
}

TEST_F(IrWorld, DataTransferRepacksLearnedCode)
{
    const u8 header[] = {0x66, 16, 0, 7, 1, 0x0A, 0, 10, 0};
    u8 encoded[16];
    for (u8 i = 0; i < 16; ++i) {
        encoded[i] = u8(i + 1);
    }
    u8 out_header[8];
    u8 record[18 + 4];
    std::memset(record, 0xEE, sizeof record);
    Data_transfer(header, out_header, encoded, record);
    const u8 expected_header[] = {18, 0, 0x70, 0x94, 0x16, 0, 0, 0};
    EXPECT_EQ(std::memcmp(out_header, expected_header, 8), 0);
    EXPECT_EQ(record[0], 10);
    EXPECT_EQ(record[1], 0);
    EXPECT_EQ(std::memcmp(record + 2, encoded, 16), 0);
    EXPECT_EQ(record[18], 0xEE);
}

// Sending: the emitter pins carry the carrier (8 us high in every 22 us) for
// the marks of a code and stay low for its spaces and afterwards.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "ir_fixture.h"

using namespace ir_test;

namespace {

// A stored code as IR_Sent_Start takes it: decoded length, then the encoded
// decoded code.
std::vector<u8> stored(const std::vector<u8> &decoded)
{
    u16 enc_len = IR_ENCODED_SIZE(decoded.size());
    std::vector<u8> out(2 + enc_len);
    out[0] = u8(decoded.size());
    out[1] = u8(decoded.size() >> 8);
    In_Code(enc_len, u16(decoded.size()), out.data() + 2, decoded.data());
    return out;
}

// Duration form: count = number of duration-field bytes from byte 4 on.
std::vector<u8> duration_code(const std::vector<u8> &fields)
{
    u32 count = u32(fields.size()) - 1;
    std::vector<u8> code(4 + fields.size(), 0);
    code[0] = u8((count >> 8) & 3);
    code[1] = u8(count);
    std::copy(fields.begin(), fields.end(), code.begin() + 4);
    return code;
}

void send(const std::vector<u8> &decoded, u32 second = 0)
{
    std::vector<u8> code = stored(decoded);
    IR_Sent_Start(code.data(), u16(code.size()), second);
}

// Checks one burst against a mark of `ticks` ticks that began at `start`.
void expect_mark(const Burst &b, uint64_t start, uint64_t ticks)
{
    uint64_t end = start + ticks * kTickUs;
    EXPECT_GE(b.first_rise, start + 8);
    EXPECT_LE(b.first_rise, start + 22);
    EXPECT_LE(b.last_fall, end);
    EXPECT_GE(b.last_fall + 22, end);
    for (size_t i = 0; i + 1 < b.high_widths.size(); ++i) {
        EXPECT_EQ(b.high_widths[i], 8u);
        EXPECT_EQ(b.rises[i + 1] - b.rises[i], 22u);
    }
}

}  // namespace

TEST_F(IrWorld, DurationFormSendsMarksAndSpaces)
{
    // Marks 100 and 40 units, space 300 units (a two-byte field: 300 = 44 + 2 * 128).
    send(duration_code({100, 0x80 | 44, 2, 40}));
    auto b = bursts(IR_TX_PIN);
    ASSERT_EQ(b.size(), 2u);
    expect_mark(b[0], 0, 200);
    expect_mark(b[1], (200 + 600) * kTickUs, 80);
    EXPECT_EQ(b[0].rises.size(), 200 * kTickUs / 22 + 1);
    EXPECT_TRUE(bursts(IR_TX2_PIN).empty());
    EXPECT_EQ(IR_Sent_Lenth1, 8u);
    expect_idle();
}

TEST_F(IrWorld, ZeroFirstDurationSendsNothing)
{
    send(duration_code({0, 50, 50}));
    EXPECT_TRUE(hlx_gpio_sim::output_changes(IR_TX_PIN).empty());
    expect_idle();
}

TEST_F(IrWorld, ZeroDurationEndsSendEarly)
{
    send(duration_code({30, 20, 0, 40}));
    auto b = bursts(IR_TX_PIN);
    ASSERT_EQ(b.size(), 1u);
    expect_mark(b[0], 0, 60);
    expect_idle();
}

TEST_F(IrWorld, PulseTableCountOfThreeSendsThreeSymbols)
{
    // Two pairs: 0 = (mark 10, space 20), 1 = (mark 30, space 40); count 3;
    // symbols 0x10, 0x1F: sends 1, 0, 1 (the last nibble is beyond the count).
    std::vector<u8> code = {0x40 | (1 << 2), 2, 0, 0, 4, 10, 20, 30, 40, 0x10, 0x1F};
    send(code);
    auto b = bursts(IR_TX_PIN);
    ASSERT_EQ(b.size(), 3u);
    expect_mark(b[0], 0, 60);
    expect_mark(b[1], 140 * kTickUs, 20);
    expect_mark(b[2], (140 + 60) * kTickUs, 60);
    EXPECT_EQ(Pulse_List[1][0], 60u);
    EXPECT_EQ(Pulse_List[1][1], 80u);
    expect_idle();
}

TEST_F(IrWorld, SecondOutputFollowsFirst)
{
    send(duration_code({25, 25, 25}), 1);
    auto one = bursts(IR_TX_PIN);
    auto two = bursts(IR_TX2_PIN);
    ASSERT_EQ(one.size(), 2u);
    ASSERT_EQ(two.size(), one.size());
    for (size_t i = 0; i < one.size(); ++i) {
        EXPECT_EQ(two[i].rises, one[i].rises);
        EXPECT_EQ(two[i].high_widths, one[i].high_widths);
    }
    EXPECT_EQ(ir_flag, 0);
    expect_idle();

    // A following single-output send leaves the second emitter alone.
    size_t pin14_changes = hlx_gpio_sim::output_changes(IR_TX2_PIN).size();
    send(duration_code({25, 25, 25}), 0);
    EXPECT_EQ(hlx_gpio_sim::output_changes(IR_TX2_PIN).size(), pin14_changes);
}

TEST_F(IrWorld, CodesThatDoNotFitOrRunPastTheirEndAreNotSent)
{
    struct Case {
        const char *what;
        std::vector<u8> code;
    };
    std::vector<u8> too_long_decoded = {0x03, 0xE9, 0x03, 0};  // decoded length 1001
    too_long_decoded.resize(12, 0);
    std::vector<u8> too_long_encoded(1003, 0);
    too_long_encoded[0] = 10;
    const Case cases[] = {
        {"empty", {}},
        {"one byte", {5}},
        {"decoded length over the buffer", too_long_decoded},
        {"encoded part over the buffer", too_long_encoded},
        {"duration field past the end", stored(duration_code({20, 0x85}))},
        {"count past the end", stored({0, 5, 0, 0, 20, 20})},
        {"symbol outside the table", stored({0x40, 1, 0, 0, 2, 10, 20, 0x01})},
        {"symbols past the end", stored({0x40, 5, 0, 0, 2, 10, 20, 0x00})},
    };
    for (const Case &c : cases) {
        hlx_sim::reset();
        IR_Sent_Start(c.code.data(), u16(c.code.size()), 1);
        EXPECT_TRUE(hlx_gpio_sim::output_changes(IR_TX_PIN).empty()) << c.what;
        EXPECT_EQ(ir_flag, 0) << c.what;
        expect_idle();
    }
}

TEST_F(IrWorld, LearnedCodeIsSentBack)
{
    // Learn marks of 40 and 60 units around a 100-unit space, then send the
    // learned code: the bursts match the learned lengths.
    drive_receiver(64, {40 * kUnitUs, 100 * kUnitUs, 60 * kUnitUs});
    u8 header[IR_LEARN_HEADER_SIZE];
    u8 encoded[IR_ENCODED_SIZE(IR_CAPTURE_MAX)];
    ASSERT_EQ(IR_Learn_Start(header, encoded), IR_LEARNED);

    hlx_sim::reset();
    IR_TestSent_Start(header, encoded);
    auto b = bursts(IR_TX_PIN);
    ASSERT_EQ(b.size(), 2u);
    expect_mark(b[0], 0, 80);
    expect_mark(b[1], 280 * kTickUs, 120);
    EXPECT_FALSE(hlx_gpio_sim::pwm_enabled());
    expect_idle();
}

TEST_F(IrWorld, LearnedCodeWithOversizedLengthsIsNotSent)
{
    const u8 header[] = {0x66, 0xE8, 0x03 + 1, 7, 1, 0x0A, 0, 10, 0};  // L = 1256
    u8 encoded[16] = {};
    IR_TestSent_Start(header, encoded);
    EXPECT_TRUE(hlx_gpio_sim::output_changes(IR_TX_PIN).empty());
    expect_idle();
}

TEST_F(IrWorld, SendsFromAKernelTask)
{
    // The application calls in on its own task: waits let virtual time pass
    // through the scheduler, and a more urgent task still gets its turn.
    std::vector<u8> code = stored(duration_code({50, 50, 50}));
    bool done = false;
    uint64_t other_ran_at = 0;
    hlx_sim::spawn("ir", 10, [&] {
        IR_Sent_Start(code.data(), u16(code.size()), 0);
        done = true;
    });
    hlx_sim::spawn("other", 5, [&] {
        hlx_os_time_delay(1);
        other_ran_at = hlx_sim::now_us();
    });
    hlx_sim::run_until(10'000);
    ASSERT_TRUE(done);
    EXPECT_EQ(other_ran_at, 2000u);
    auto b = bursts(IR_TX_PIN);
    ASSERT_EQ(b.size(), 2u);
    expect_mark(b[0], 0, 100);
    expect_mark(b[1], 200 * kTickUs, 100);
    expect_idle();
}

TEST_F(IrWorld, SendTracesCodeBeforeAndAfterDecoding)
{
    // 33 decoded bytes (a duration code: one short mark, then a zero field
    // that ends the send) make a 42-byte stored code; the trace breaks the
    // line after the byte at index 32 only.
    std::vector<u8> decoded(33, 0);
    decoded[1] = 28;
    decoded[4] = 1;
    std::vector<u8> code = stored(decoded);
    ASSERT_EQ(code.size(), 2u + 40u);

    auto bytes_line = [](const std::vector<u8> &bytes) {
        std::string s;
        char item[8];
        for (size_t i = 0; i < bytes.size(); ++i) {
            std::snprintf(item, sizeof item, "0x%x ", bytes[i]);
            s += item;
            if (i == 32) {
                s += "\r\n";
            }
        }
        return s + "\r\n";
    };
    std::string expected = "Enter sending\r\nbefore decoding\r\n" + bytes_line(code) +
                           "after decoding\r\n" + bytes_line(decoded);

    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    IR_Sent_Start(code.data(), u16(code.size()), 0);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected);
}

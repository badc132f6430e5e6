// Infrared remote learning and sending.
//
// Time base: the delay timer interrupts once per tick and advances three
// counters; waits poll them, sleeping until the next interrupt in between.
// The carrier timer's handler toggles the emitter bits of the GPIO data
// register: high for 8 and low for 14 carrier periods while it runs. A mark
// starts the carrier and ends by driving the emitters low; a space stops it.
#include "ir_remote.h"

#include <stdio.h>
#include <string.h>

#include "hlx_chip.h"
#include "hlx_gpio.h"
#include "hlx_irq.h"
#include "ir_code.h"

// The code codec is linked in from outside; without it nothing can be learned
// or sent, and the entry points say so instead of calling through null.
#pragma weak Decode
#pragma weak In_Code

extern "C" {
u8 IR_Lib_Data[IR_BUF_SIZE];
u8 IR_Lib_Buf[IR_BUF_SIZE];
u16 Pulse_List[IR_PULSE_PAIRS][2];
volatile u32 counter_d;
volatile u32 timeout_total;
volatile u32 timeout_start;
volatile u8 pwm_flag = 1;
volatile u8 ir_flag;
u16 IR_Sent_Lenth0;
u16 IR_Sent_Lenth1;
u16 IR_Total_Time;
u16 IR_Learn_Lenth1_Pt;
u16 IR_Learn_Lenth0;
u16 IR_Learn_Lenth1;
}

namespace {

constexpr u32 kTx1Bit = 1u << IR_TX_PIN;
constexpr u32 kTx2Bit = 1u << IR_TX2_PIN;
constexpr u8 kMarkBit = 0x80;
constexpr u32 kMaxPiece = 0x7F;

u32 emitter_bits()
{
    return ir_flag ? (kTx1Bit | kTx2Bit) : kTx1Bit;
}

u32 timer_ctrl(u32 period)
{
    return period << TIMER_CTRL_PERIOD_SHIFT;
}

void stop_delay_timer()
{
    HR_WRITE(HR_DELAY_TIMER_CTRL, TIMER_CTRL_ACK);
}

// Bytes as "0x%x ", a line break after every byte whose index is a multiple
// of 16 other than 0 and 16, and a final line break.
void trace_bytes(const u8 *bytes, u32 n)
{
    for (u32 i = 0; i < n; ++i) {
        printf("0x%x ", bytes[i]);
        if (i % 16 == 0 && i != 0 && i != 16) {
            printf("\r\n");
        }
    }
    printf("\r\n");
}

void wait_ticks(u32 ticks)
{
    counter_d = 0;
    while (counter_d < ticks) {
        hlx_wait_for_interrupt();
    }
}

void emitters_low(bool both)
{
    hlx_gpio_write(IR_TX_PIN, 0);
    if (both) {
        hlx_gpio_write(IR_TX2_PIN, 0);
    }
}

void send_mark(u32 ticks, bool both_pins)
{
    hlx_timer_start(IR_CARRIER_HIGH_PERIOD);
    wait_ticks(ticks);
    emitters_low(both_pins);
}

void send_space(u32 ticks)
{
    hlx_timer_stop();
    wait_ticks(ticks);
}

void send_piece(void *, u32 is_mark, u32 ticks)
{
    if (is_mark) {
        send_mark(ticks, ir_flag != 0);
    } else {
        send_space(ticks);
    }
}

void end_send()
{
    stop_delay_timer();
    hlx_timer_stop();
    emitters_low(ir_flag != 0);
    ir_flag = 0;
}

u16 get_le16(const u8 *p)
{
    return u16(p[0] | (p[1] << 8));
}

void put_le16(u8 *p, u32 v)
{
    p[0] = u8(v);
    p[1] = u8(v >> 8);
}

// Appends a pulse of `units` in capture form. Returns false, writing nothing,
// when its pieces would not fit the capture.
bool append_pulse(u32 units, bool mark)
{
    u32 pieces = units / kMaxPiece + (units % kMaxPiece != 0 ? 1 : 0);
    if (IR_Learn_Lenth1_Pt + pieces > IR_CAPTURE_MAX) {
        return false;
    }
    u8 flag = mark ? kMarkBit : 0;
    for (; units >= kMaxPiece; units -= kMaxPiece) {
        IR_Lib_Data[IR_Learn_Lenth1_Pt++] = u8(flag | kMaxPiece);
    }
    if (units != 0) {
        IR_Lib_Data[IR_Learn_Lenth1_Pt++] = u8(flag | units);
    }
    return true;
}

// Waits while the receiver reads `level`. Returns false when the pulse
// outlasts the limit.
bool wait_receiver_leaves(u32 level)
{
    while (hlx_gpio_read(IR_RX_PIN) == level) {
        if (timeout_start > IR_PULSE_TIMEOUT_TICKS) {
            return false;
        }
        hlx_wait_for_interrupt();
    }
    return true;
}

// Takes the length of the pulse that just ended, in units, and restarts the
// pulse counter.
u32 pulse_units()
{
    u32 ticks = timeout_start;
    timeout_start = 0;
    return ((ticks + 1) & 0xFFFFu) / 2;
}

// Captures alternating marks and spaces until one of the limits is met.
void capture_pulses()
{
    timeout_start = 0;
    for (;;) {
        if (!wait_receiver_leaves(0)) {
            return;
        }
        u32 units = pulse_units();
        IR_Total_Time = u16(IR_Total_Time + units);
        if (IR_Total_Time >= IR_TOTAL_UNITS_LIMIT || !append_pulse(units, true)) {
            return;
        }
        if (!wait_receiver_leaves(1)) {
            return;
        }
        units = pulse_units();
        IR_Total_Time = u16(IR_Total_Time + units);
        if (IR_Total_Time >= IR_TOTAL_UNITS_LIMIT || units > IR_SPACE_UNITS_LIMIT ||
            !append_pulse(units, false)) {
            return;
        }
    }
}

bool wait_first_mark()
{
    while (hlx_gpio_read(IR_RX_PIN) != 0) {
        if (timeout_total > IR_FIRST_MARK_TIMEOUT_TICKS) {
            return false;
        }
        hlx_wait_for_interrupt();
    }
    return true;
}

bool codec_linked()
{
    return Decode != nullptr && In_Code != nullptr;
}

}  // namespace

extern "C" {

void ir_carrier_isr(void)
{
    HR_WRITE(HR_CARRIER_TIMER_CTRL, TIMER_CTRL_ACK);
    pwm_flag = u8(pwm_flag ^ 1u);
    if (pwm_flag) {
        HR_CLEAR_BITS(HR_GPIO_DATA, emitter_bits());
        HR_SET_BITS(HR_CARRIER_TIMER_CTRL, timer_ctrl(IR_CARRIER_LOW_PERIOD) | TIMER_CTRL_RUN);
    } else {
        HR_SET_BITS(HR_GPIO_DATA, emitter_bits());
        HR_SET_BITS(HR_CARRIER_TIMER_CTRL, timer_ctrl(IR_CARRIER_HIGH_PERIOD) | TIMER_CTRL_RUN);
    }
}

void ir_delay_isr(void *data)
{
    (void)data;
    HR_SET_BITS(HR_DELAY_TIMER_CTRL, TIMER_CTRL_ACK);
    counter_d = counter_d + 1;
    timeout_total = timeout_total + 1;
    timeout_start = timeout_start + 1;
}

void ir_carrier_init(void)
{
    hlx_gpio_cfg(IR_TX_PIN, HLX_GPIO_DIR_OUTPUT, 0);
    hlx_gpio_write(IR_TX_PIN, 0);
    hlx_timer_irq_register(ir_carrier_isr);
    hlx_set_pwm_flag(1);
}

void ir_delay_init(void)
{
    hlx_gpio_cfg(IR_RX_PIN, HLX_GPIO_DIR_INPUT, 0);
    hlx_irq_register_handler(DELAY_TIMER_IRQn, ir_delay_isr, 0);
    hlx_irq_enable(DELAY_TIMER_IRQn);
    HR_WRITE(HR_DELAY_TIMER_CTRL, TIMER_CTRL_ACK);
    HR_WRITE(HR_DELAY_TIMER_CTRL, timer_ctrl(IR_DELAY_PERIOD));
    HR_SET_BITS(HR_DELAY_TIMER_CTRL, TIMER_CTRL_RUN);
}

void ir_hw_init(void)
{
    hlx_gpio_cfg(IR_RX_PIN, HLX_GPIO_DIR_INPUT, 0);
    ir_carrier_init();
    ir_delay_init();
}

void IR_Sent_Start(const u8 *code, u16 length, u32 second_output)
{
    ir_flag = second_output != 0 ? 1 : 0;
    ir_hw_init();
    printf("Enter sending\r\n");
    printf("before decoding\r\n");
    trace_bytes(code, length);
    IR_Sent_Lenth0 = length;
    IR_Sent_Lenth1 = length >= 2 ? get_le16(code) : 0;
    // The encoded part must fit IR_Lib_Buf and the decoded code IR_Lib_Data.
    if (!codec_linked() || length < 2 || length - 2u > IR_BUF_SIZE || IR_Sent_Lenth1 > IR_BUF_SIZE) {
        end_send();
        return;
    }
    memcpy(IR_Lib_Buf, code + 2, length - 2u);
    Decode(u16(length - 2u), IR_Sent_Lenth1, IR_Lib_Buf, IR_Lib_Data);
    printf("after decoding\r\n");
    trace_bytes(IR_Lib_Data, IR_Sent_Lenth1);
    // A code that runs past its end is refused whole rather than sent in part.
    if (ir_code_walk(IR_Lib_Data, IR_Sent_Lenth1, Pulse_List, 0, 0) >= 0) {
        ir_code_walk(IR_Lib_Data, IR_Sent_Lenth1, Pulse_List, send_piece, 0);
    }
    end_send();
}

void DIY_Finish(u8 *header, u8 *encoded)
{
    stop_delay_timer();
    hlx_timer_stop();
    u16 n = IR_Learn_Lenth1_Pt;
    IR_Learn_Lenth1 = n;
    IR_Learn_Lenth0 = IR_ENCODED_SIZE(n);
    header[0] = IR_LEARNED;
    put_le16(header + 1, IR_Learn_Lenth0);
    header[3] = 7;
    header[4] = 1;
    header[5] = 0x0A;
    header[6] = 0;
    put_le16(header + 7, n);
    printf("before encoding\r\n");
    trace_bytes(IR_Lib_Data, n);
    if (!codec_linked()) {
        return;
    }
    In_Code(IR_Learn_Lenth0, n, encoded, IR_Lib_Data);
    printf("after encoding\r\n");
    trace_bytes(encoded, IR_Learn_Lenth0);
}

u8 IR_Learn_Start(u8 *header, u8 *encoded)
{
    ir_hw_init();
    IR_Total_Time = 0;
    IR_Learn_Lenth0 = 0;
    IR_Learn_Lenth1 = 0;
    IR_Learn_Lenth1_Pt = 0;
    timeout_total = 0;
    if (!codec_linked() || !wait_first_mark()) {
        stop_delay_timer();
        hlx_timer_stop();
        return 0;
    }
    capture_pulses();
    DIY_Finish(header, encoded);
    return IR_LEARNED;
}

void IR_TestSent_Start(const u8 *header, const u8 *encoded)
{
    ir_flag = 0;
    ir_hw_init();
    IR_Sent_Lenth0 = get_le16(header + 1);
    IR_Sent_Lenth1 = get_le16(header + 7);
    if (codec_linked() && IR_Sent_Lenth0 <= IR_BUF_SIZE && IR_Sent_Lenth1 <= IR_BUF_SIZE) {
        memcpy(IR_Lib_Buf, encoded, IR_Sent_Lenth0);
        Decode(IR_Sent_Lenth0, IR_Sent_Lenth1, IR_Lib_Buf, IR_Lib_Data);
        printf("after decoding\r\n");
        trace_bytes(IR_Lib_Data, IR_Sent_Lenth1);
        for (u32 i = 0; i < IR_Sent_Lenth1; ++i) {
            u8 piece = IR_Lib_Data[i];
            u32 ticks = (piece & kMaxPiece) * 2u;
            if (piece & kMarkBit) {
                send_mark(ticks, false);
            } else {
                send_space(ticks);
            }
        }
    }
    hlx_timer_stop();
    hlx_gpio_write(IR_TX_PIN, 0);
    hlx_pwm_stop();
    stop_delay_timer();
}

void Data_transfer(const u8 *header, u8 *out_header, const u8 *encoded, u8 *out_record)
{
    u16 encoded_length = get_le16(header + 1);
    put_le16(out_header, encoded_length + 2u);
    out_header[2] = 0x70;
    out_header[3] = 0x94;
    out_header[4] = 0x16;
    out_header[5] = 0;
    out_header[6] = 0;
    out_header[7] = 0;
    out_record[0] = header[7];
    out_record[1] = header[8];
    memcpy(out_record + 2, encoded, encoded_length);
}

}  // extern "C"

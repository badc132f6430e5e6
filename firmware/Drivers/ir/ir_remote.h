/* Infrared remote: learns codes by timing the receiver pin against the delay
 * timer's tick counter, and sends stored or learned codes as a carrier on one
 * or two emitter pins. Every entry point busy-waits on the caller's task and
 * leaves both timers stopped and the emitters low; they share static buffers
 * and must not run on two tasks at once. Compiles as C and C++. */
#ifndef IR_REMOTE_H
#define IR_REMOTE_H

#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

#define IR_RX_PIN 11u
#define IR_TX_PIN 13u
#define IR_TX2_PIN 14u

/* Delay timer period value; one period is a tick, two ticks a unit. */
#define IR_DELAY_PERIOD 8u
#define IR_CARRIER_HIGH_PERIOD 8u
#define IR_CARRIER_LOW_PERIOD 14u

#define IR_BUF_SIZE 1000u
#define IR_PULSE_PAIRS 16u
#define IR_LEARN_HEADER_SIZE 9u
#define IR_TRANSFER_HEADER_SIZE 8u
#define IR_LEARNED 0x66u

/* Learning limits, in ticks and units. */
#define IR_FIRST_MARK_TIMEOUT_TICKS 1875000u
#define IR_PULSE_TIMEOUT_TICKS 16250u
#define IR_TOTAL_UNITS_LIMIT 31250u
#define IR_SPACE_UNITS_LIMIT 8125u

/* The longest capture kept: its encoded form (8 bytes per 7) still fits the
 * 1000-byte encoded buffer, so a learned code can be sent back. */
#define IR_CAPTURE_MAX 875u
#define IR_ENCODED_SIZE(n) ((u16)((((u32)(n) + 6u) / 7u) * 8u))

extern u8 IR_Lib_Data[IR_BUF_SIZE];
extern u8 IR_Lib_Buf[IR_BUF_SIZE];
extern u16 Pulse_List[IR_PULSE_PAIRS][2];

extern volatile u32 counter_d;
extern volatile u32 timeout_total;
extern volatile u32 timeout_start;
extern volatile u8 pwm_flag;
extern volatile u8 ir_flag;
extern u16 IR_Sent_Lenth0;
extern u16 IR_Sent_Lenth1;
extern u16 IR_Total_Time;
extern u16 IR_Learn_Lenth1_Pt;
extern u16 IR_Learn_Lenth0;
extern u16 IR_Learn_Lenth1;

/* Waits for a code on the receiver pin and captures it. Returns 0 when no
 * mark came in time (header and encoded untouched), IR_LEARNED otherwise with
 * the 9-byte header filled and the encoded capture (at most
 * IR_ENCODED_SIZE(IR_CAPTURE_MAX) bytes) written to encoded. */
u8 IR_Learn_Start(u8 *header, u8 *encoded);
/* Ends a capture: stops the timers, fills the header, encodes the capture. */
void DIY_Finish(u8 *header, u8 *encoded);
/* Decodes a stored code (decoded length in bytes 0-1, then the encoded
 * bytes) and sends it on the emitter, and on the second emitter too when
 * second_output is not zero. A code that does not fit the buffers or whose
 * content runs past its decoded length is not sent. */
void IR_Sent_Start(const u8 *code, u16 length, u32 second_output);
/* Decodes and sends a learned code (its header and encoded bytes). */
void IR_TestSent_Start(const u8 *header, const u8 *encoded);
/* Repacks a learned code into an 8-byte header and a record of L + 2 bytes
 * that IR_Sent_Start takes. */
void Data_transfer(const u8 *header, u8 *out_header, const u8 *encoded, u8 *out_record);

void ir_hw_init(void);
void ir_carrier_init(void);
void ir_delay_init(void);
void ir_carrier_isr(void);
void ir_delay_isr(void *data);

/* The code codec, provided outside this object. Decode restores what In_Code
 * made: a capture of n bytes becomes IR_ENCODED_SIZE(n) encoded bytes. When
 * no codec is linked, learning returns 0 at once and sending sends nothing. */
void Decode(u16 encoded_length, u16 decoded_length, const u8 *encoded, u8 *decoded);
void In_Code(u16 encoded_length, u16 capture_length, u8 *encoded, const u8 *capture);

HLX_EXTERN_C_END

#endif

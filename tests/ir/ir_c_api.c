/* The infrared headers used from C: the records and entry points as a C
 * caller sees them. */
#include "hlx_gpio.h"
#include "ir_code.h"
#include "ir_remote.h"

int ir_c_api_layout(void)
{
    u8 header[IR_LEARN_HEADER_SIZE] = {0x66, 16, 0, 7, 1, 0x0A, 0, 10, 0};
    u8 out_header[IR_TRANSFER_HEADER_SIZE];
    u8 encoded[16] = {0};
    u8 record[18];
    u32 pos = 0;
    const u8 field[2] = {0x81, 0x01};
    Data_transfer(header, out_header, encoded, record);
    if (out_header[0] != 18 || record[0] != 10) {
        return 1;
    }
    if (ir_code_read_duration(field, 2, &pos) != 2 * 129 || pos != 2) {
        return 2;
    }
    return sizeof Pulse_List == 64 && HR_DELAY_TIMER_CTRL == 0x0F000E0Cu ? 0 : 3;
}

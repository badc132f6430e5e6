/* Rate control's public header used from C: the records and entry points
 * must compile and link as C. */
#include "hlx_wl_rc.h"

int rc_c_api_row_count(void)
{
    return rc_get_rate_table(RC_MODE_11BG)->rate_cnt;
}

u32 rc_c_api_descriptor_rate(u32 kbps)
{
    hlx_wl_mac_txbd txbd = {0};
    hw_set_tx_rate_and_power(0, &txbd, kbps);
    return hlx_chip_get_le32((const u8 *)&txbd.ctrl6);
}

/* Listen-mode hook of the platform: sees every received frame (after the
 * FCS check) before the Wi-Fi API's listen callbacks, while a listen
 * callback is installed. Its effect is the platform's; the receive path only
 * calls it.
 * Compiles as C and C++. */
#ifndef HLX_LISTEN_H
#define HLX_LISTEN_H

#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

void hlx_wifi_pbreq_recv(u8 *frame, u32 len);

HLX_EXTERN_C_END

#endif

/* What the stelo adapter takes from the application: the handler of payloads
 * the service sends. Compiles as C and C++. */
#ifndef STELO_PORT_H
#define STELO_PORT_H

#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

/* Non-zero when the application took the payload. */
int handlePayload_cb(u8 data_type, u16 length, const u8 *payload);

HLX_EXTERN_C_END

#endif

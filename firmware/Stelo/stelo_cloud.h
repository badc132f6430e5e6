/* The stelo cloud adapter behind the adapter interface: directory, login,
 * presence, keep-alives and data messages over slot 0. Compiles as C and C++. */
#ifndef STELO_CLOUD_H
#define STELO_CLOUD_H

#include "hlx_cloud.h"
#include "stelomsg.h"

HLX_EXTERN_C_BEGIN

#define STELO_OWNER 0x57585961u
#define STELO_DIRECTORY_HOST "dir.stelo.example"
#define STELO_TCP_PORT 2050u
#define STELO_UDP_PORT 3050u
#define STELO_OTHER_PORT 8033u
#define STELO_RETRY_MS 25000u
/* Received bytes waiting for the rest of their message. */
#define STELO_REASSEMBLY 1100u

/* The application's upload record. */
typedef struct stelo_upload {
    u8 data_type;
    u16 length;
    const u8 *payload;
} stelo_upload;

int loadConfig(void *arguments);
void taskInit(void);
/* Takes received stream bytes (any split), handles every whole message. */
void steloReceiveCb(int unused, const u8 *bytes, u32 length);
/* Drops bytes kept for reassembly (a new connection starts clean). */
void stelo_reassembly_reset(void);

HLX_EXTERN_C_END

#endif

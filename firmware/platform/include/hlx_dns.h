/* Name resolution and the station identity used by the cloud clients.
 * Compiles as C and C++. */
#ifndef HLX_DNS_H
#define HLX_DNS_H

#include "hlx_netif.h"

HLX_EXTERN_C_BEGIN

/* Blocking resolution of a host name or dotted text. 0 and *address (network
 * order) on success, -1 when the name is unknown or the server is silent. */
int HTTPWrapperGetHostByName(const char *host, u32 *address);

/* Resolution in the background: done(context, dotted text) runs later in the
 * caller's task (through hlx_dns_poll) with the address, or with null when the
 * name is unknown; a silent server never calls back. 0 when started. */
typedef void (*hlx_dns_done_fn)(void *context, const char *address_text);
int hlx_dns_query(const char *host, hlx_dns_done_fn done, void *context);
/* Delivers finished background resolutions of the calling task. */
void hlx_dns_poll(void);

/* The station's MAC address (6 bytes). */
const u8 *wpa_supplicant_get_mac(void);

HLX_EXTERN_C_END

#endif

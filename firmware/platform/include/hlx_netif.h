/* Network interface of the IP stack. Compiles as C and C++. */
#ifndef HLX_NETIF_H
#define HLX_NETIF_H

#include "hlx_sockets.h"

HLX_EXTERN_C_BEGIN

/* IPv4 address in network byte order, as the IP stack keeps it. */
typedef struct ip_addr {
    u32 addr;
} ip_addr_t;

typedef struct hlx_netif {
    ip_addr_t ip_addr;
    ip_addr_t netmask;
    ip_addr_t gw;
    u8 hwaddr[6];
    u8 flags; /* HLX_NETIF_FLAG_* */
    u8 dhcp_on;
} hlx_netif;

#define HLX_NETIF_FLAG_UP 0x01u
#define HLX_NETIF_FLAG_LINK_UP 0x04u

/* The station interface record. */
hlx_netif *hlx_netif_get_ethif(void);
/* Applies a static address; returns 0, or -1 for a null interface. */
int hlx_netif_set_addr(hlx_netif *ethif, const ip_addr_t *address, const ip_addr_t *mask,
                       const ip_addr_t *gateway);
/* Stops the DHCP client of interface 0 (the station). */
int hlx_dhcp_stop(int ifno);

/* Dotted text to address; 1 on success, 0 on malformed text. */
int ipaddr_aton(const char *text, ip_addr_t *addr);
/* Address to dotted text in a static buffer. */
char *ipaddr_ntoa(const ip_addr_t *addr);

HLX_EXTERN_C_END

#endif

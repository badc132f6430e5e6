/* The built-in service addresses (deployment values): five lists selected by
 * the hardware info's server list index, each address tried on ports 443,
 * 8080 and 14000 in that order with a time-out of 8 s, and one test host. */
#ifndef QDV_SERVERS_H
#define QDV_SERVERS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QDV_BUILTIN_LISTS = 5,
    QDV_BUILTIN_PORTS = 3,
    QDV_BUILTIN_TIMEOUT_S = 8,
    QDV_TEST_HOST_PORT = 60000
};

/* Addresses of built-in list i (0-4; another index is taken as 0). */
uint32_t qdv_builtin_count(uint32_t list);
const char *qdv_builtin_address(uint32_t list, uint32_t i);
uint16_t qdv_builtin_port(uint32_t k);
const char *qdv_test_host(void);

#ifdef __cplusplus
}
#endif

#endif

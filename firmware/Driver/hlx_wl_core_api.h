/*
 * The Wi-Fi API's entry points that the driver core calls when a layout
 * change drops the connection: the station and soft-AP states (3 = joined /
 * running) and the soft AP's teardown. The API object sits on the driver and
 * defines them; the driver's group link resolves the calls. Only the core
 * includes this header, so that these declarations never meet the API's own
 * in one translation unit.
 *
 * Compiles as C and C++.
 */
#ifndef HLX_WL_CORE_API_H
#define HLX_WL_CORE_API_H

#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

int hlx_wifi_get_state(void);
int hlx_wifi_softap_get_state(void);
int hlx_wifi_softap_destroy(void);

HLX_EXTERN_C_END

#endif

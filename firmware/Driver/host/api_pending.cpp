// The Wi-Fi API's state queries and soft-AP teardown that the driver core
// calls, for host links made before the API object is part of the image:
// no network runs, and a teardown is posted to the supplicant as the API
// posts it.
#include "hlx_supplicant.h"

extern "C" {

int hlx_wifi_get_state(void)
{
    return 0;
}

int hlx_wifi_softap_get_state(void)
{
    return 0;
}

int hlx_wifi_softap_destroy(void)
{
    supplicant_event_disconnect_softap();
    return 0;
}

}  // extern "C"

/* The 802.11 supplicant as the driver and the Wi-Fi API see it. It owns
 * connection policy and key negotiation and runs in its own task; the events
 * below are posted to it and handled there.
 * Compiles as C and C++. */
#ifndef HLX_SUPPLICANT_H
#define HLX_SUPPLICANT_H

#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

/* Connection states of wpa_state. */
#define WPA_DISCONNECTED 0
#define WPA_SCANNING 3
#define WPA_ASSOCIATED 6
#define WPA_COMPLETED 9

/* The part of the supplicant's state record the driver reads. */
struct wpa_supplicant {
    int wpa_state;
};

/* Events posted by the Wi-Fi API. */
void supplicant_event_reload_config(void);
void supplicant_event_reload_config4softap(void);
void supplicant_event_disconnect_network(void);
void supplicant_event_disconnect_softap(void);
/* A request with its data (copied before the call returns). 0 or -1. */
int supplicant_send_event(int event, const void *data, u32 len);
/* Posted by the driver when the soft AP can no longer run. */
void supplicant_event_failed_softap(void);

HLX_EXTERN_C_END

#endif

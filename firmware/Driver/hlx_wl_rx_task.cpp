// Receive task: woken by the receive interrupt, it services the ring.
#include "hlx_os.h"
#include "hlx_wl_core.h"
#include "hlx_wl_rx.h"

extern "C" void hlx_wl_rx_task(void *data)
{
    struct ieee80211_if_data *sdata = static_cast<struct ieee80211_if_data *>(data);
    for (;;) {
        if (hlx_os_sem_acquire(sdata->rx_sem, HLX_OS_WAIT_FOREVER) == 0) {
            hlx_wl_rx_service(sdata);
        }
    }
}

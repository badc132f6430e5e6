// Start and clean-up of the station MLME for host links made before that
// object is part of the image: its task only waits for work that never
// comes (the receive path's stand-in hands it no frame).
#include "hlx_os.h"
#include "hlx_wl_core.h"

extern "C" {

int hlx_wl_mlme_init(struct ieee80211_if_data *)
{
    return 0;
}

void hlx_wl_mlme_cleanup(struct ieee80211_if_data *)
{
}

void hlx_wl_mlme_task(void *arg)
{
    struct ieee80211_if_data *sdata = static_cast<struct ieee80211_if_data *>(arg);
    for (;;) {
        hlx_os_sem_acquire(sdata->mlme_sem, HLX_OS_WAIT_FOREVER);
    }
}

}  // extern "C"

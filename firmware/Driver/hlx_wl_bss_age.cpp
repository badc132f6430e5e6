// Set-up of the BSS table and its ageing: the list lock, the periodic timer
// that wakes the BSS management task, and the task that ages the table.
// Kept apart from the table itself so a link can take the table with a task
// of its own.
#include "hlx_wl_bss.h"

#include "hlx_os.h"
#include "hlx_wl_core.h"

#include <string.h>

extern "C" {

int ieee80211_bss_list_init(struct ieee80211_if_data *sdata)
{
    if (hlx_os_sem_create(&sdata->bss_list_sem, 1) != 0) {
        return -1;
    }
    list_init(&sdata->bss_list);
    memset(sdata->bss_hash, 0, sizeof(sdata->bss_hash));
    sdata->num_bss = 0;
    if (hlx_os_timer_create(&sdata->bss_timer, ieee80211_bss_timeout, sdata, IEEE80211_BSS_AGE_TIMEOUT, 1,
                            "bss_age") != 0) {
        return -1;
    }
    hlx_os_timer_start(sdata->bss_timer);
    return 0;
}

int hlx_wl_bss_init(struct ieee80211_if_data *sdata)
{
    return ieee80211_bss_list_init(sdata);
}

void ieee80211_bss_timeout(hlx_os_timer_t, void *arg)
{
    auto *sdata = static_cast<struct ieee80211_if_data *>(arg);
    hlx_os_sem_release(sdata->bss_mgmt_task_sem);
}

void hlx_wl_bss_mgmt_task(void *arg)
{
    auto *sdata = static_cast<struct ieee80211_if_data *>(arg);
    for (;;) {
        if (hlx_os_sem_acquire(sdata->bss_mgmt_task_sem, HLX_OS_WAIT_FOREVER) == HLX_OS_OK) {
            ieee80211_bss_flush_by_age(sdata, IEEE80211_BSS_AGE_TIMEOUT);
        }
    }
}

}  // extern "C"

// A recording stand-in for the driver objects the core calls (hardware
// access, task bodies, MLME and BSS-table start, RF test hook and mode, Wi-Fi
// API states), so the core's
// own behaviour can be observed on the simulated chip.
#include "hlx_wl_core_fakes.h"

#include "hlx_chip.h"
#include "sim.h"

FakeDriver g_fake;

extern "C" {

int hlx_wl_hw_init(struct ieee80211_if_data *, u32 hwver)
{
    g_fake.hw_init_calls.push_back(hwver);
    return 0;
}

void hlx_wl_hw_sleep(struct ieee80211_if_data *sdata)
{
    ++g_fake.sleeps;
    sdata->hw_asleep = g_fake.sleep_succeeds;
}

void hlx_wl_hw_wake_up(struct ieee80211_if_data *sdata)
{
    ++g_fake.wakes;
    sdata->hw_asleep = 0;
}

void hlx_wl_hw_enable_rx(struct ieee80211_if_data *)
{
    ++g_fake.rx_enables;
}

void hlx_wl_hw_disble_rx(struct ieee80211_if_data *)
{
    ++g_fake.rx_disables;
}

void hlx_wl_hw_enable_mac_int(u32 causes)
{
    HR_CLEAR_BITS(HR_MAC_INT_MASK, causes);
}

void hlx_wl_hw_disable_mac_int(u32 causes)
{
    HR_SET_BITS(HR_MAC_INT_MASK, causes);
}

int hlx_wl_hw_config(struct ieee80211_if_data *, u32 changed)
{
    g_fake.hw_config_changes.push_back(changed);
    return 0;
}

void hlx_wl_hw_bss_info_changed(struct ieee80211_if_data *, u32 changed)
{
    g_fake.bss_changes.push_back(changed);
}

static void wait_forever_on(hlx_os_sem_t sem, int *wakes)
{
    for (;;) {
        if (hlx_os_sem_acquire(sem, HLX_OS_WAIT_FOREVER) == 0) {
            ++*wakes;
        }
    }
}

void hlx_wl_rx_task(void *arg)
{
    wait_forever_on(static_cast<ieee80211_if_data *>(arg)->rx_sem, &g_fake.rx_task_wakes);
}

int hlx_wl_bss_init(struct ieee80211_if_data *)
{
    return 0;
}

// The RF test mode stays off: the receive path counts no test frame.
int g_trby_testmode;
struct trby_rx_info *g_trby_rxinfo;

int hlx_wl_mlme_init(struct ieee80211_if_data *)
{
    ++g_fake.mlme_inits;
    return 0;
}

void hlx_wl_mlme_cleanup(struct ieee80211_if_data *)
{
    ++g_fake.mlme_cleanups;
}

void hlx_rf_test_tx_done(void)
{
    ++g_fake.rf_test_tx_done;
}

void hlx_wl_mlme_task(void *arg)
{
    wait_forever_on(static_cast<ieee80211_if_data *>(arg)->mlme_sem, &g_fake.mlme_task_wakes);
}

// The receive path's calls into the MLME: it takes no frame.
int ieee80211_sta_rx_mgmt(struct ieee80211_if_data *, struct hlx_wl_rxbuf *)
{
    return -1;
}

void ieee80211_sta_rx_notify(struct ieee80211_if_data *)
{
}

void ieee80211_rx_mgmt_beacon_proc_dtim(struct ieee80211_if_data *, const u8 *, struct ieee802_11_elems *)
{
}

void hlx_wl_scan_task(void *arg)
{
    wait_forever_on(static_cast<ieee80211_if_data *>(arg)->scan_sem, &g_fake.scan_task_wakes);
}

void hlx_wl_bss_mgmt_task(void *arg)
{
    wait_forever_on(static_cast<ieee80211_if_data *>(arg)->bss_mgmt_task_sem, &g_fake.bss_task_wakes);
}

int hlx_wifi_get_state(void)
{
    return g_fake.sta_state;
}

int hlx_wifi_softap_get_state(void)
{
    return g_fake.softap_state;
}

int hlx_wifi_softap_destroy(void)
{
    g_fake.softap_destroys.push_back(hlx_sim::supplicant_events().size());
    return 0;
}

}  // extern "C"

static void on_beacon_done(struct hlx_wif *)
{
    ++g_fake.beacon_done;
}

static void on_mac_wdg(struct hlx_wif *)
{
    ++g_fake.mac_wdg;
}

struct hlx_wl_event_ops g_fake_ops = [] {
    struct hlx_wl_event_ops ops {};
    ops.beacon_done = on_beacon_done;
    ops.mac_wdg = on_mac_wdg;
    return ops;
}();

// Recording stand-ins for the driver objects around the core.
#pragma once

#include <string>
#include <vector>

#include "hlx_wl_core.h"

struct FakeDriver {
    std::vector<u32> hw_init_calls;
    int sleeps = 0;
    int wakes = 0;
    bool sleep_succeeds = true;
    int rx_enables = 0;
    int rx_disables = 0;
    std::vector<u32> hw_config_changes;
    std::vector<u32> bss_changes;
    int rx_task_wakes = 0;
    int mlme_task_wakes = 0;
    int scan_task_wakes = 0;
    int bss_task_wakes = 0;
    int mlme_inits = 0;
    int mlme_cleanups = 0;
    int rf_test_tx_done = 0;
    int sta_state = 0;
    int softap_state = 0;
    // Supplicant events already posted at each soft-AP teardown.
    std::vector<size_t> softap_destroys;
    int beacon_done = 0;
    int mac_wdg = 0;
};

extern FakeDriver g_fake;
extern struct hlx_wl_event_ops g_fake_ops;

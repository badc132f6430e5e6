// Channel changes: the interface's channel and type, and the radio tuned
// under the hardware semaphore. Kept in its own object so that tests of the
// band helpers can stand in for the hardware configuration alone.
#include "hlx_wl_hw.h"

extern "C" {

void hlx_wl_change_chanel(u32 chanid)
{
    hlx_wl_change_channel_info(chanid, IEEE80211_CHAN_NO_HT);
}

void hlx_wl_change_channel_info(u32 chanid, u32 channel_type)
{
    struct ieee80211_if_data *sdata = hlx_get_ieee80211_if_data();
    if (!sdata || chanid >= HLX_WL_NUM_CHANNELS || channel_type > IEEE80211_CHAN_HT40PLUS) {
        return;
    }
    sdata->channel = &wl_channels[chanid];
    sdata->channel_type = (int)channel_type;
    ieee80211_hw_config(sdata, 0);
}

int hlx_wl_hw_config(struct ieee80211_if_data *sdata, u32 changed)
{
    hlx_os_sem_acquire(sdata->hw_sem, HLX_OS_WAIT_FOREVER);
    if ((changed & IEEE80211_CONF_CHANGE_CHANNEL) && sdata->conf.channel && sdata->rf.set_channel) {
        sdata->rf.set_channel(sdata->conf.channel->hw_value, sdata->conf.channel_type);
    }
    hlx_os_sem_release(sdata->hw_sem);
    return 0;
}

}  // extern "C"

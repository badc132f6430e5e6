// Driver core: interface records, shared buffer memory layout, start-up,
// interrupt handlers, station power save and chip standby.
#include "hlx_wl_core.h"

#include <string.h>

#include "hlx_chip.h"
#include "hlx_irq.h"
#include "hlx_mem.h"
#include "hlx_param.h"
#include "hlx_wl_core_api.h"

// The core calls up into the objects above it (hardware access, MLME,
// queues, BSS table, rate control, RF test) and into the Wi-Fi API; every
// image links the driver's objects as one group (firmware/Driver/
// CMakeLists.txt), so those calls are ordinary links in both directions.

extern "C" {

// ---- Layout variables ------------------------------------------------------

u32 BEACON_BUF_ADDR;
// Written by commit_layout. Each *_END_ADDR here is the address of the area's last byte (its start
// plus its size minus one), not one past it.
u32 BEACON_BUF_END_ADDR;
u32 SEC_TXBUF_BASE_ADDR;
u32 SEC_TXBUF_TOTAL_SIZE;
u32 SEC_TX_DESC_BASE_ADDR;
u32 SEC_TX_DESC_TOTAL_SIZE;
u32 SEC_TX_FRM_HDR_BASE_ADDR;
u32 SEC_TX_FRM_HDR_TOTAL_SIZE;
u32 MGMT_TX_FRM_HDR_BASE_ADDR;
u32 MGMT_TX_DESC_BASE_ADDR;
u32 SEC_RXBUF_BASE_ADDR;
u32 SEC_RXBUF_TOTAL_SIZE;
u32 SEC_RX_DESC_BASE_ADDR;
u32 MAC_TXBUF_BASE_ADDR;
u32 MAC_RXBUF_BASE_ADDR;
u32 MAC_RXBUF_END_ADDR;
u32 MAC_TX_WB_BD_BUFFER_ADDR;
u32 MAC_TX_WB_BD_BUFFER_END_ADDR;
// commit_layout gives the three transmit counts one value and the two receive counts another.
// hlx_wl_init and hlx_wl_mem_default read MAC_MAX_TXBUF_CNT and MAC_MAX_RXBUF_CNT as the counts in
// force.
u32 SEC_TXBUF_NUM = HLX_WL_DEFAULT_TXBUF_CNT;
u32 SEC_TX_DESC_NUM = HLX_WL_DEFAULT_TXBUF_CNT;
u32 MAC_MAX_TXBUF_CNT = HLX_WL_DEFAULT_TXBUF_CNT;
u32 SEC_RXBUF_NUM = HLX_WL_DEFAULT_RXBUF_CNT;
u32 MAC_MAX_RXBUF_CNT = HLX_WL_DEFAULT_RXBUF_CNT;

// Stacks are declared in 32-bit words, so a byte size is divided by 4. start_tasks passes sizeof,
// which gives the size back in bytes.
u32 scan_task_stk[HLX_WL_SCAN_TASK_STK_SIZE / 4];
u32 mlme_task_stk[HLX_WL_MLME_TASK_STK_SIZE / 4];
u32 rx_task_stk[HLX_WL_RX_TASK_STK_SIZE / 4];
u32 bss_mgmt_task_stk[HLX_WL_BSS_MGMT_TASK_STK_SIZE / 4];
u32 ibss_task_stk[HLX_WL_IBSS_TASK_STK_SIZE / 4];


// Called only through enter_standby, inside a critical section between memory and instruction
// barriers.
hlx_standby_fn pfunstandby = HLX_CHIP_STANDBY_ROUTINE;

}  // extern "C"

namespace {

// Set together once hlx_wl_init has fully succeeded. While g_wif is non-null, a later hlx_wl_init
// returns it unchanged. hlx_wl_mem_reinit does nothing while g_sdata is null.
struct hlx_wif *g_wif;
struct ieee80211_if_data *g_sdata;
// Incremented once per receive interrupt and read by hlx_wl_get_isr_count; as a u32 it wraps after
// 2^32 interrupts.
u32 g_rx_isr_count;

// Transmit gain table handed out by ieee80211_get_tx_gain.
u8 tx_gain_group[84];

// Whether the transmit and receive objects hold control records for the
// current counts (hlx_wifi_mem_cfg or the start allocated them).
bool g_control_records_ready;

// The six lines that hlx_wl_init registers handlers for. enable_interrupts_and_reception enables
// all of them and hlx_wl_mem_reinit disables all of them.
const u32 kDriverIrqs[] = {MAC_IRQn, SEC_TX_DAT_IRQn, SEC_TX_MNGT_IRQn, SEC_RX_IRQn, PMU_SLP_INTVL_IRQn,
                           PMU_GPIO_WAKE_IRQn};

// ---- Layout ------------------------------------------------------------------

struct Layout {
    // Address of the layout's first byte; n_tx and n_rx are the transmit and receive buffer counts
    // the areas are sized for.
    u32 start;
    u32 n_tx;
    u32 n_rx;
};

// Bytes of the whole layout for the counts, computed wide so that no count
// can wrap it.
u64 layout_size(u32 n_tx, u32 n_rx)
{
    // Each product is taken in 64 bits. With n_tx = 0xFFFFFFFF, a 32-bit product would wrap and
    // could pass the end-of-RAM check.
    return (u64)HLX_WL_MEM_FIXED_SIZE + (u64)n_tx * HLX_WL_MEM_PER_TXBUF + (u64)n_rx * HLX_WL_MEM_PER_RXBUF;
}

// Stores the counts and every area of the layout table, areas back to back.
void commit_layout(const Layout &l)
{
    // The chained assignment keeps SEC_TXBUF_NUM, SEC_TX_DESC_NUM and MAC_MAX_TXBUF_CNT equal, so
    // every transmit buffer has one descriptor and one frame header.
    SEC_TXBUF_NUM = SEC_TX_DESC_NUM = MAC_MAX_TXBUF_CNT = l.n_tx;
    SEC_RXBUF_NUM = MAC_MAX_RXBUF_CNT = l.n_rx;

    // at is a running cursor, and each area starts where the last one ended. For a start S,
    // SEC_TXBUF_BASE_ADDR is S + BEACON_BUF_SIZE, and the descriptors follow n_tx * SEC_TXBUF_SIZE
    // bytes later.
    u32 at = l.start;
    BEACON_BUF_ADDR = at;
    BEACON_BUF_END_ADDR = at + BEACON_BUF_SIZE - 1;
    at += BEACON_BUF_SIZE;
    SEC_TXBUF_BASE_ADDR = at;
    SEC_TXBUF_TOTAL_SIZE = l.n_tx * SEC_TXBUF_SIZE;
    at += SEC_TXBUF_TOTAL_SIZE;
    SEC_TX_DESC_BASE_ADDR = at;
    SEC_TX_DESC_TOTAL_SIZE = l.n_tx * SEC_TX_DESC_SIZE;
    at += SEC_TX_DESC_TOTAL_SIZE;
    SEC_TX_FRM_HDR_BASE_ADDR = at;
    SEC_TX_FRM_HDR_TOTAL_SIZE = l.n_tx * SEC_TX_FRM_HDR_SIZE;
    at += SEC_TX_FRM_HDR_TOTAL_SIZE;
    // The management header and descriptor areas, and the receive descriptor area below, have
    // fixed sizes that do not scale with the counts.
    MGMT_TX_FRM_HDR_BASE_ADDR = at;
    at += MGMT_TXBUF_TOTAL_SIZE;
    MGMT_TX_DESC_BASE_ADDR = at;
    at += MGMT_TX_DESC_TOTAL_SIZE;
    SEC_RXBUF_BASE_ADDR = at;
    SEC_RXBUF_TOTAL_SIZE = l.n_rx * SEC_RXBUF_SIZE;
    at += SEC_RXBUF_TOTAL_SIZE;
    SEC_RX_DESC_BASE_ADDR = at;
    at += SEC_RX_DESC_TOTAL_SIZE;
    MAC_TXBUF_BASE_ADDR = at;
    at += l.n_tx * MAC_MAX_BUF_SIZE;
    MAC_RXBUF_BASE_ADDR = at;
    at += l.n_rx * MAC_MAX_BUF_SIZE;
    // The write-back descriptor area starts right after the last MAC receive byte, so growing n_rx
    // moves it up as well.
    MAC_RXBUF_END_ADDR = at - 1;
    MAC_TX_WB_BD_BUFFER_ADDR = at;
    MAC_TX_WB_BD_BUFFER_END_ADDR = at + MAC_TX_WB_BD_TOTAL_SIZE - 1;
}

// Has the transmit and receive objects allocate their control records for
// the counts; on failure neither keeps new records.
int allocate_control_records(u32 n_tx, u32 n_rx)
{
    // Transmit records come first. If the receive side then fails, the transmit side is called
    // with a count of 0 so that it does not keep records of its own.
    if (hlx_wl_tx_mem_init(n_tx) != 0) {
        return HLX_WL_MEM_ENOTX;
    }
    if (hlx_wl_rx_mem_init(n_rx) != 0) {
        hlx_wl_tx_mem_init(0);
        return HLX_WL_MEM_ENORX;
    }
    return HLX_WL_MEM_OK;
}

// Undoes allocate_control_records.
void drop_pending_control_records()
{
    // A count of 0 is the same roll-back value that allocate_control_records uses for the transmit
    // side.
    hlx_wl_tx_mem_init(0);
    hlx_wl_rx_mem_init(0);
}

// ---- Start-up ----------------------------------------------------------------

void set_interface_defaults(struct ieee80211_if_data *sdata)
{
    // conf.sband points at the shared band_2GHz table, so every interface reads the same channels
    // and rates.
    sdata->netif_on = 0;
    sdata->mode = 0;
    sdata->flags |= IEEE80211_HW_SPECTRUM_MGMT | IEEE80211_HW_AMPDU_AGGREGATION;
    sdata->conf.sband = &band_2GHz;
    sdata->conf.channel_change_time = 15;
    sdata->conf.queues = 4;
    sdata->conf.listen_interval = 3;
    sdata->conf.max_rate_tries = 10;
    sdata->conf.retry_short = 4;
    sdata->conf.retry_long = 7;
    sdata->conf.frag_threshold = IEEE80211_MAX_FRAG_THRESHOLD;
    sdata->conf.rts_threshold = IEEE80211_MAX_RTS_THRESHOLD;
    sdata->conf.basic_rates = 3;
    sdata->conf.flags |= 0x200;
    sdata->bss_conf.beacon_int = 100;
    sdata->bss_conf.uapsd_enabled = 0;
    sdata->fixed_tx_rate_idx = -1;
    sdata->mic_verify_en = 1;
    sdata->uapsd_queues = 0;
    sdata->desired_phy_type = 2;
    sdata->force_no_protection = 0;
    sdata->rgd_enable = 0;
    sdata->roam_enable = 1;
    sdata->roam_threshold = 0;
    sdata->user_auto_bssid = 1;
    sdata->force_green_field = 0;

    // The HT capabilities are written into the global band_2GHz. The memset first clears what an
    // earlier start left there, and only bytes 0 and 4 of the receive MCS mask are then set.
    struct ieee80211_sta_ht_cap *ht = &band_2GHz.ht_cap;
    memset(ht, 0, sizeof(*ht));
    ht->cap = 0x117E;
    ht->ht_supported = 1;
    ht->ampdu_factor = 0;
    ht->ampdu_density = 6;
    ht->mcs.rx_mask[0] = 0xFF;
    ht->mcs.rx_mask[4] = 0x01;
}

// Rate mode and highest rate index from the stored PHY setting. The highest
// index is kept inside the rows usable in the mode: 11b has rows 0-3, 11b/g
// rows 0-9, 11b/g/n on 20 MHz rows 0-19.
void apply_phy_parameter(struct ieee80211_if_data *sdata)
{
    // If the stored parameter cannot be read, the record is zeroed again and goes through the same
    // mapping as a stored one.
    hlx_param_wbgr wbgr;
    memset(&wbgr, 0, sizeof(wbgr));
    if (hlx_param_get(HLX_PARAM_ID_WBGR, &wbgr, 0) != 0) {
        memset(&wbgr, 0, sizeof(wbgr));
    }
    // rate_mode is only ever 0, 1 or 2 here, because any bg value other than the two named ones
    // gives 1. It also indexes kHighestRow below.
    if (wbgr.bg == HLX_PARAM_PHY_11B) {
        sdata->rate_mode = 0;
    } else if (wbgr.bg == HLX_PARAM_PHY_11BGN_MIXED) {
        sdata->rate_mode = 2;
    } else {
        sdata->rate_mode = 1;
    }
    sdata->rate_table = rc_get_rate_table(sdata->rate_mode);
    u8 max_rate = wbgr.max_rate;
    static const u8 kHighestRow[3] = {3, 9, 19};
    // For example, mode 1 with a stored max_rate of 15 is clamped to row 9, while mode 2 keeps 15,
    // because its last row is 19.
    if (max_rate > kHighestRow[sdata->rate_mode]) {
        max_rate = kHighestRow[sdata->rate_mode];
    }
    sdata->max_rate_idx = max_rate;
}

// This is the length of both the creation table and the deletion table. Adding a semaphore means
// changing both tables and this count.
const u32 kSemCount = 8;

// Creates the driver's semaphores; on failure deletes those made.
bool create_semaphores(struct ieee80211_if_data *sdata)
{
    // hw, key and tx start at 1 and are taken and given back around shared work. The rest start at
    // 0 so that a task waits until something signals it; for example, bss_mgmt_task_sem is
    // released by the ageing timer.
    struct {
        hlx_os_sem_t *sem;
        u32 initial;
    } const table[kSemCount] = {
        {&sdata->hw_sem, 1},  {&sdata->key_sem, 1},         {&sdata->mlme_sem, 0}, {&sdata->rx_sem, 0},
        {&sdata->scan_sem, 0}, {&sdata->txmgmt_cmpt_sem, 0}, {&sdata->tx_sem, 1},   {&sdata->bss_mgmt_task_sem, 0},
    };
    // When creation fails at index i, entries 0 to i-1 are deleted and nulled. Any later
    // delete_semaphores call then skips them.
    for (u32 i = 0; i < kSemCount; ++i) {
        if (hlx_os_sem_create(table[i].sem, table[i].initial) != 0) {
            for (u32 j = 0; j < i; ++j) {
                hlx_os_sem_delete(*table[j].sem);
                *table[j].sem = nullptr;
            }
            return false;
        }
    }
    return true;
}

void delete_semaphores(struct ieee80211_if_data *sdata)
{
    // The null check lets this run after a partial or failed creation. Each semaphore is nulled
    // after deletion, so a second call deletes nothing.
    hlx_os_sem_t *const sems[kSemCount] = {&sdata->hw_sem,   &sdata->key_sem,         &sdata->mlme_sem,
                                           &sdata->rx_sem,   &sdata->scan_sem,        &sdata->txmgmt_cmpt_sem,
                                           &sdata->tx_sem,   &sdata->bss_mgmt_task_sem};
    for (hlx_os_sem_t *sem : sems) {
        if (*sem) {
            hlx_os_sem_delete(*sem);
            *sem = nullptr;
        }
    }
}

// This makes two timers: an OS timer with 5000 as its time argument that calls standby_timeout,
// and a 90 ms one-shot system timer that calls hlx_wl_power_save_awake. If the second fails, the
// first is deleted, so the function either makes both or leaves neither.
bool create_timers(struct ieee80211_if_data *sdata)
{
    if (hlx_os_timer_create(&sdata->wakeup_timer, standby_timeout, sdata, 5000, 0, "wakeup") != 0) {
        return false;
    }
    hlx_timer_cfg cfg;
    memset(&cfg, 0, sizeof(cfg));
    cfg.unit = HLX_TIMER_UNIT_MS;
    cfg.repeat = 0;
    cfg.timeout = 90;
    cfg.callback = hlx_wl_power_save_awake;
    cfg.arg = sdata;
    int id = hlx_timer_create(&cfg);
    if (id < 0) {
        hlx_os_timer_delete(sdata->wakeup_timer);
        sdata->wakeup_timer = nullptr;
        return false;
    }
    // The id has been checked non-negative before it is narrowed to u8. hlx_wl_power_save later
    // re-arms this timer through it.
    sdata->sleep_timer = (u8)id;
    return true;
}

// Every task gets sdata as its argument. The stack sizes are in bytes, taken with sizeof from the
// word arrays above.
void start_tasks(struct ieee80211_if_data *sdata)
{
    struct {
        const char *name;
        hlx_os_task_entry_t entry;
        u32 *stack;
        u32 stack_size;
        u8 prio;
    } const table[] = {
        {"scan", hlx_wl_scan_task, scan_task_stk, sizeof(scan_task_stk), HLX_WL_SCAN_TASK_PRIO},
        {"mlme", hlx_wl_mlme_task, mlme_task_stk, sizeof(mlme_task_stk), HLX_WL_MLME_TASK_PRIO},
        {"rx", hlx_wl_rx_task, rx_task_stk, sizeof(rx_task_stk), HLX_WL_RX_TASK_PRIO},
        {"bss_mgmt", hlx_wl_bss_mgmt_task, bss_mgmt_task_stk, sizeof(bss_mgmt_task_stk), HLX_WL_BSS_MGMT_TASK_PRIO},
    };
    for (const auto &t : table) {
        hlx_os_task_create(nullptr, t.name, t.entry, sdata, t.stack, t.stack_size, t.prio, 0);
    }
}

// Both PMU lines share hlx_wl_pm_isr, which reads the PMU source register to tell the causes
// apart.
void install_interrupts(struct ieee80211_if_data *sdata)
{
    hlx_irq_register_handler(MAC_IRQn, hlx_wl_mac_isr, sdata);
    hlx_irq_register_handler(SEC_TX_DAT_IRQn, hlx_wl_data_tx_isr, sdata);
    hlx_irq_register_handler(SEC_TX_MNGT_IRQn, hlx_wl_mgmt_tx_isr, sdata);
    hlx_irq_register_handler(SEC_RX_IRQn, hlx_wl_rx_isr, sdata);
    hlx_irq_register_handler(PMU_SLP_INTVL_IRQn, hlx_wl_pm_isr, sdata);
    hlx_irq_register_handler(PMU_GPIO_WAKE_IRQn, hlx_wl_pm_isr, sdata);
}

// Only the write-back and watchdog MAC sources are enabled, and these are the two causes
// hlx_wl_mac_isr acts on.
void enable_interrupts_and_reception(struct ieee80211_if_data *sdata)
{
    for (u32 n : kDriverIrqs) {
        hlx_irq_enable(n);
    }
    hlx_wl_hw_enable_mac_int(MAC_INT_TX_WRITEBACK | MAC_INT_WATCHDOG);
    hlx_wl_hw_enable_rx(sdata);
}

// tx.tx_sem is pointed at the interface's own semaphore before hlx_wl_tx_init runs, on the first
// start as on a re-init.
void init_queues(struct ieee80211_if_data *sdata)
{
    list_init(&sdata->tx.mgmt_txbuf_list);
    list_init(&sdata->tx.mgmt_txq_list);
    list_init(&sdata->rx.rxbuf_list);
    sdata->tx.tx_sem = &sdata->tx_sem;
    hlx_wl_tx_init(sdata);
    hlx_wl_rx_init(sdata);
}

// Semaphores are deleted before sdata is freed because the handles live inside it.
void release_start_resources(struct hlx_wif *wif, struct ieee80211_if_data *sdata)
{
    delete_semaphores(sdata);
    mem_free_debug(sdata);
    mem_free_debug(wif);
}

// ---- Power save ----------------------------------------------------------------

// Ticks of the planned sleep still ahead, signed: negative when the sleep
// time has already passed (or was never set).
s64 remaining_sleep_ticks(const struct ieee80211_if_data *sdata)
{
    // The s32 cast keeps a wrap of the tick counter harmless. For example, if the sleep started at
    // 0xFFFFFFF0, the time is now 0x10 and ps_sleep_time is 100, elapsed is 32 and the result is
    // 100 - 32 - 2 = 66.
    s32 elapsed = (s32)(hlx_os_get_time() - sdata->ps_start_time);
    return (s64)sdata->ps_sleep_time - elapsed - 2;
}

bool wait_null_frame_acked(struct ieee80211_if_data *sdata)
{
    // ps_null_snd is set by handle_tx_writeback from the MAC interrupt once the null frame is
    // acknowledged. This waits at most two one-tick delays for it.
    for (int waits = 0; !sdata->ps_null_snd && waits < 2; ++waits) {
        hlx_os_time_delay(1);
    }
    return sdata->ps_null_snd != 0;
}

void call_event(void (*slot)(struct hlx_wif *), struct hlx_wif *wif)
{
    if (slot) {
        slot(wif);
    }
}

struct hlx_wl_event_ops *event_ops(struct ieee80211_if_data *sdata)
{
    return sdata->wif ? sdata->wif->ops : nullptr;
}

void handle_tx_writeback(struct ieee80211_if_data *sdata)
{
    // A set status bit marks a write-back descriptor that the hardware has filled. The write-back
    // cause is cleared before the descriptors are read.
    u32 status = HR_READ(HR_MAC_TXBD_BITMAP_STATUS);
    u32 bitmap = HR_READ(HR_MAC_TXBD_BITMAP);
    HR_WRITE(HR_MAC_INT_SRC, MAC_INT_TX_WRITEBACK);
    struct hlx_wif *wif = sdata->wif;
    struct hlx_wl_event_ops *ops = event_ops(sdata);
    for (u32 i = 0; i < MAC_WB_TX_BD_CNT; ++i) {
        u32 bit = 1u << i;
        if (!(status & bit)) {
            continue;
        }
        const u8 *bd = hlx_chip_mem(MAC_TX_WB_BD_BUFFER_ADDR + i * MAC_WB_TX_BD_SIZE, MAC_WB_TX_BD_SIZE);
        if (bd) {
            u32 w0 = hlx_chip_get_le32(bd);
            u32 w4 = hlx_chip_get_le32(bd + 16);
            // In power-save station mode only the null frame's packet number is checked. If our
            // own network is up, or the interface is in AP mode, the check moves to beacon
            // completions instead.
            bool own_network = wif && wif->wlan_create;
            if (!own_network && (sdata->mode & IEEE80211_MODE_INFRA) && sdata->powersave) {
                bool acked = (w4 & WB_W4_XMIT_OK) != 0;
                bool given_up = (w4 & WB_W4_ACK_TIMEOUT) && (w4 & WB_W4_RETRY_OVLMT);
                // ps_null_seq_num 0 means no null frame is pending. The number is cleared on an
                // acknowledgment, or on an acknowledgment time-out with the retry limit reached.
                // Only an acknowledgment sets ps_null_snd, so a given-up frame leaves
                // wait_null_frame_acked returning false.
                if (sdata->ps_null_seq_num != 0 && sdata->ps_null_seq_num == WB_W0_PACKET_NUMBER(w0) &&
                    (acked || given_up)) {
                    sdata->ps_null_seq_num = 0;
                    if (acked) {
                        sdata->ps_null_snd = 1;
                    }
                }
            } else if (WB_W0_TID(w0) == WB_TID_BEACON && (sdata->mode & IEEE80211_MODE_AP) && ops) {
                call_event(ops->beacon_done, wif);
            }
        }
        // Each handled bit moves from status to bitmap, including bits whose descriptor could not
        // be mapped. For example, status 0b0101 ends as 0, and bitmap gains bits 0 and 2.
        status &= ~bit;
        bitmap |= bit;
    }
    HR_WRITE(HR_MAC_TXBD_BITMAP_STATUS, status);
    HR_WRITE(HR_MAC_TXBD_BITMAP, bitmap);
}

void enter_standby()
{
    // The data barrier finishes pending memory writes before the standby routine runs. The
    // instruction barrier resynchronises the instruction stream once it returns.
    u32 saved = hlx_os_set_critical();
    HLX_DSB();
    pfunstandby();
    HLX_ISB();
    hlx_os_release_critical(saved);
}

}  // namespace

extern "C" {

// ---- Layout operations ------------------------------------------------------------

void hlx_wl_mem_default(void)
{
    // Counts chosen for a lower start may not fit from the default one: the
    // layout would run past the end of chip RAM, so it stays as it is.
    if ((u64)HLX_WL_MEM_DEFAULT_START + layout_size(MAC_MAX_TXBUF_CNT, MAC_MAX_RXBUF_CNT) > HLX_WL_MEM_END) {
        // The layout, and every address above, stays as it was.
        return;
    }
    commit_layout(Layout{HLX_WL_MEM_DEFAULT_START, MAC_MAX_TXBUF_CNT, MAC_MAX_RXBUF_CNT});
}

int hlx_wifi_mem_cfg(u32 startmem, u32 txcnt, u32 rxcnt)
{
    // The checks on arguments, size and alignment all come before any allocation, so a rejected
    // call leaves the layout, the counts and the records untouched.
    if (startmem < HLX_WL_MEM_LOWEST_START || txcnt == 0 || rxcnt < HLX_WL_MIN_RXBUF_CNT) {
        return HLX_WL_MEM_EINVAL;
    }
    // Computed wide: no count can wrap the end of the layout below the limit.
    if ((u64)startmem + layout_size(txcnt, rxcnt) > HLX_WL_MEM_END) {
        return HLX_WL_MEM_ETOOBIG;
    }
    // Descriptors are 32-bit words the hardware reads at their addresses.
    if ((startmem & 3u) != 0) {
        return HLX_WL_MEM_EINVAL;
    }
    // The running queues keep their records until the re-init (or the
    // start) moves them onto the new ones.
    int rc = allocate_control_records(txcnt, rxcnt);
    if (rc != HLX_WL_MEM_OK) {
        return rc;
    }
    // With this set, hlx_wl_init skips its own allocation and uses the counts committed here.
    g_control_records_ready = true;
    commit_layout(Layout{startmem, txcnt, rxcnt});
    return HLX_WL_MEM_OK;
}

void hlx_wl_mem_reinit(void)
{
    struct ieee80211_if_data *sdata = g_sdata;
    if (!sdata) {
        return;
    }
    // The MAC write-back interrupt, reception and all six lines are stopped before the hardware is
    // re-initialised. They are then brought back by the same function the start uses.
    hlx_wl_hw_disable_mac_int(MAC_INT_TX_WRITEBACK);
    hlx_wl_hw_disble_rx(sdata);
    for (u32 n : kDriverIrqs) {
        hlx_irq_disable(n);
    }
    hlx_wl_hw_init(sdata, 0);
    hlx_wl_hw_wake_up(sdata);
    init_queues(sdata);
    enable_interrupts_and_reception(sdata);

    const int kStateUp = 3;  // the API's NV_WIFI_JOINED; the soft AP's running state
    // A joined station tears down a running soft AP before reporting the disconnect. A soft AP
    // running alone is reported as failed.
    bool softap_up = hlx_wifi_softap_get_state() == kStateUp;
    if (hlx_wifi_get_state() == kStateUp) {
        if (softap_up) {
            hlx_wifi_softap_destroy();
        }
        supplicant_event_disconnect_network();
    } else if (softap_up) {
        supplicant_event_failed_softap();
    }
}

// ---- Start ---------------------------------------------------------------------------

struct hlx_wif *hlx_wl_init(const void *tx_gain, const u8 *mac_addr, u32 hwver)
{
    (void)tx_gain;
    // A second call returns the first interface and ignores the new MAC address and hardware
    // version.
    if (g_wif) {
        return g_wif;
    }
    struct hlx_wif *wif = static_cast<struct hlx_wif *>(mem_alloc_debug(sizeof(struct hlx_wif)));
    if (!wif) {
        return nullptr;
    }
    memset(wif, 0, sizeof(*wif));
    struct ieee80211_if_data *sdata =
        static_cast<struct ieee80211_if_data *>(mem_alloc_debug(sizeof(struct ieee80211_if_data)));
    if (!sdata) {
        mem_free_debug(wif);
        return nullptr;
    }
    memset(sdata, 0, sizeof(*sdata));
    bool records_made_here = false;
    // If hlx_wifi_mem_cfg has not run, the default layout is committed when none exists yet
    // (BEACON_BUF_ADDR still 0). Records are then made for the counts in force.
    if (!g_control_records_ready) {
        if (BEACON_BUF_ADDR == 0) {
            hlx_wl_mem_default();
        }
        if (allocate_control_records(MAC_MAX_TXBUF_CNT, MAC_MAX_RXBUF_CNT) != HLX_WL_MEM_OK) {
            release_start_resources(wif, sdata);
            return nullptr;
        }
        records_made_here = true;
    }
    // Short-circuiting means timers are only made once all semaphores exist. create_timers cleans
    // up after itself, and release_start_resources deletes the semaphores.
    if (!create_semaphores(sdata) || !create_timers(sdata)) {
        if (records_made_here) {
            drop_pending_control_records();
        }
        release_start_resources(wif, sdata);
        return nullptr;
    }
    // Set only after every step that can fail has passed, so records made here are not dropped
    // again.
    g_control_records_ready = true;

    // wif and sdata are linked, and the globals published, before the defaults and the hardware
    // set-up run.
    hlx_wl_mlme_init(sdata);
    wif->priv = sdata;
    sdata->wif = wif;
    if (mac_addr) {
        memcpy(sdata->addr, mac_addr, 6);
    }
    g_wif = wif;
    g_sdata = sdata;

    set_interface_defaults(sdata);
    apply_phy_parameter(sdata);
    hlx_wl_hw_init(sdata, hwver);
    list_init(&sdata->sta_list);
    list_init(&sdata->bss_list);
    list_init(&sdata->key_list);
    list_init(&sdata->mgd.frm_queue);
    sta_info_init(sdata);
    // Also creates the BSS list lock and starts the ageing timer, whose callback releases
    // bss_mgmt_task_sem made above.
    hlx_wl_bss_init(sdata);
    init_queues(sdata);

    // The tasks wait on semaphores that start at 0, such as rx_sem released by hlx_wl_rx_isr. They
    // therefore exist before the interrupts that wake them are installed and enabled.
    start_tasks(sdata);
    install_interrupts(sdata);
    enable_interrupts_and_reception(sdata);
    hlx_wl_hw_sleep(sdata);
    return wif;
}

struct ieee80211_if_data *hlx_get_ieee80211_if_data(void)
{
    return g_sdata;
}

struct hlx_wif *hlx_get_wif_data(void)
{
    return g_wif;
}

int hlx_wl_cleanup(struct hlx_wif *wif)
{
    // Neither sdata nor wif is freed and the globals stay set, so a later hlx_wl_init returns this
    // same wif.
    struct ieee80211_if_data *sdata = wif ? wif->priv : nullptr;
    if (!sdata) {
        return 0;
    }
    hlx_wl_mlme_cleanup(sdata);
    mem_free_debug(sdata->extra_ie);
    sdata->extra_ie = nullptr;
    sdata->extra_ie_len = 0;
    return 0;
}

// ---- Configuration forwarding ----------------------------------------------------

int ieee80211_hw_config(struct ieee80211_if_data *sdata, u32 changed)
{
    // While scanning, the scan channel is used without HT. The channel-change flag is added only
    // when the channel or its type differs from the one already configured.
    struct ieee80211_channel *chan = sdata->scanning ? sdata->scan_channel : sdata->channel;
    int channel_type = sdata->scanning ? IEEE80211_CHAN_NO_HT : sdata->channel_type;
    if (chan != sdata->conf.channel || channel_type != sdata->conf.channel_type) {
        sdata->conf.channel = chan;
        sdata->conf.channel_type = channel_type;
        changed |= IEEE80211_CONF_CHANGE_CHANNEL;
    }
    // If nothing changed, the hardware is not called and the result is 0.
    if (!changed) {
        return 0;
    }
    return hlx_wl_hw_config(sdata, changed);
}

void ieee80211_bss_info_change_notify(struct ieee80211_if_data *sdata, u32 changed)
{
    if (!changed) {
        return;
    }
    // In AP mode the BSSID points at addr2.
    bool ap = (sdata->mode & IEEE80211_MODE_AP) != 0;
    if (ap) {
        sdata->bss_conf.bssid = sdata->addr2;
    }
    // The modes are compared exactly: only IBSS, AP, or AP with INFRA keep the beacon-enable flag.
    // In any other mode the flag is dropped unless the beacon itself also changed.
    u32 mode = sdata->mode;
    if (mode == IEEE80211_MODE_IBSS || mode == IEEE80211_MODE_AP ||
        mode == (IEEE80211_MODE_AP | IEEE80211_MODE_INFRA)) {
        if (changed & BSS_CHANGED_BEACON_ENABLED) {
            // Scanning turns beacons off. An AP turns them on only if a beacon template exists,
            // and IBSS otherwise keeps its value.
            if (sdata->scanning) {
                sdata->bss_conf.enable_beacon = 0;
            } else if (ap) {
                sdata->bss_conf.enable_beacon = sdata->ap.beacon != nullptr;
            }
        }
    } else if ((changed & BSS_CHANGED_BEACON_ENABLED) && !(changed & BSS_CHANGED_BEACON)) {
        changed &= ~BSS_CHANGED_BEACON_ENABLED;
    }
    if (changed) {
        hlx_wl_hw_bss_info_changed(sdata, changed);
    }
}

int ieee80211_change_iface(struct ieee80211_if_data *sdata, u32 new_mode)
{
    // Mode bits are only added here, never cleared. The MAC control register is rewritten only
    // when new_mode is exactly INFRA or exactly AP.
    sdata->mode |= new_mode;
    if (new_mode == IEEE80211_MODE_INFRA) {
        u32 saved = hlx_os_set_critical();
        u32 ctrl = HR_READ(HR_MAC_CTRL);
        ctrl &= ~(PAX_IBSS_TYPE | PAX_AP_TYPE);
        ctrl |= PAX_BEACON_RECV_EN;
        HR_WRITE(HR_MAC_CTRL, ctrl);
        HR_WRITE(HR_MAC_TBTT_OFFSET, 160);
        hlx_os_release_critical(saved);
    } else if (new_mode == IEEE80211_MODE_AP) {
        u32 saved = hlx_os_set_critical();
        HR_CLEAR_BITS(HR_MAC_CTRL, PAX_IBSS_TYPE | PAX_BEACON_RECV_EN | PAX_BEACON_SYNC_EN);
        hlx_os_release_critical(saved);
    }
    return 0;
}

u32 ieee80211_reset_erp_info(struct ieee80211_if_data *sdata)
{
    // The returned flags are meant for ieee80211_bss_info_change_notify, so the hardware learns of
    // both reset values.
    sdata->bss_conf.use_cts_prot = 0;
    sdata->bss_conf.use_short_preamble = 0;
    return BSS_CHANGED_ERP_CTS_PROT | BSS_CHANGED_ERP_PREAMBLE;
}

u8 *ieee80211_get_tx_gain(void)
{
    return tx_gain_group;
}

u32 hlx_wl_get_isr_count(void)
{
    return g_rx_isr_count;
}

void hlx_wl_print_stats(void)
{
}

void ieee80211_disconnect(void)
{
}

// ---- Interrupt handlers ----------------------------------------------------------

void hlx_wl_mac_isr(void *data)
{
    struct ieee80211_if_data *sdata = static_cast<struct ieee80211_if_data *>(data);
    u32 cause = HR_READ(HR_MAC_INT_SRC);
    if (cause & MAC_INT_WATCHDOG) {
        struct hlx_wl_event_ops *ops = event_ops(sdata);
        if (ops) {
            call_event(ops->mac_wdg, sdata->wif);
        }
    }
    // Write-backs are read only in power save or AP mode, the two cases handle_tx_writeback acts
    // on. The final write clears every cause read at entry.
    if ((cause & MAC_INT_TX_WRITEBACK) && (sdata->powersave || (sdata->mode & IEEE80211_MODE_AP))) {
        handle_tx_writeback(sdata);
    }
    HR_WRITE(HR_MAC_INT_SRC, cause);
}

void hlx_wl_data_tx_isr(void *data)
{
    (void)data;
    // The data transmit interrupt only informs the RF test object, then acknowledges the
    // interrupt.
    hlx_rf_test_tx_done();
    HR_WRITE(HR_SEC_INT_STATUS, SEC_DATA_TX_INT);
}

void hlx_wl_mgmt_tx_isr(void *data)
{
    struct ieee80211_if_data *sdata = static_cast<struct ieee80211_if_data *>(data);
    struct list_head *pending = &sdata->tx.mgmt_txq_list;
    // Completed management buffers move in queue order to the free list. The scan stops at the
    // first buffer whose descriptor still has its valid bit set, and a buffer without a descriptor
    // counts as completed.
    while (!list_empty(pending)) {
        struct hlx_wl_txbuf *txbuf = list_entry(pending->next, struct hlx_wl_txbuf, list);
        if (txbuf->tx_desc && (hlx_chip_get_le32(reinterpret_cast<const u8 *>(txbuf->tx_desc)) & TX_DESC_VALID)) {
            break;  // still owned by the hardware
        }
        list_del(&txbuf->list);
        list_add_tail(&txbuf->list, &sdata->tx.mgmt_txbuf_list);
    }
    HR_WRITE(HR_SEC_INT_STATUS, SEC_MGMT_TX_INT);
}

void hlx_wl_rx_isr(void *data)
{
    struct ieee80211_if_data *sdata = static_cast<struct ieee80211_if_data *>(data);
    // The frame work itself happens in the receive task, which waits on rx_sem.
    ++g_rx_isr_count;
    hlx_os_sem_release(sdata->rx_sem);
    HR_WRITE(HR_SEC_INT_STATUS, SEC_RX_INT);
}

void hlx_wl_pm_isr(void *data)
{
    struct ieee80211_if_data *sdata = static_cast<struct ieee80211_if_data *>(data);
    u32 src = HR_READ(HR_PMU_INTERRUPT_SRC);
    // One PMU source is handled per interrupt, in the order sleep, GPIO, timer 0. Timer 0 is
    // stopped rather than acknowledged, and hw_asleep is cleared in every case.
    if (src & PMU_INT_SLEEP) {
        HR_WRITE(HR_PMU_INTERRUPT_SRC, PMU_INT_SLEEP);
    } else if (src & PMU_INT_GPIO) {
        HR_WRITE(HR_PMU_INTERRUPT_SRC, PMU_INT_GPIO);
    } else if (src & PMU_INT_TIMER0) {
        HR_CLEAR_BITS(HR_PMU_TIMER0, PMU_TIMER0_EN);
    }
    sdata->hw_asleep = 0;
}

// ---- Power save and standby ------------------------------------------------------

void hlx_wl_power_save(struct ieee80211_if_data *sdata, const u8 *ptim)
{
    (void)ptim;
    if (!wait_null_frame_acked(sdata)) {
        return;  // the AP does not know we sleep: stay awake this interval
    }
    if (remaining_sleep_ticks(sdata) <= 0) {
        return;  // nothing left of the planned sleep
    }
    u32 clock_before = 0;
    u32 clock_after = 0;
    // The system clock is read on both sides of the sleep call, and the remaining time is scaled
    // by after/before. For example, 100 ticks with before 80 and after 40 gives 50; a before
    // reading of 0 leaves the time unscaled.
    hlx_sys_clk_get(&clock_before);
    hlx_wl_hw_sleep(sdata);
    hlx_sys_clk_get(&clock_after);
    if (!sdata->hw_asleep) {
        return;
    }
    s64 remaining = remaining_sleep_ticks(sdata);
    if (remaining <= 0) {
        // The sleep call itself used up the time: wake at once instead of
        // arming the timer with nothing (or, unsigned, with days).
        hlx_wl_hw_wake_up(sdata);
        return;
    }
    if (clock_before != 0) {
        remaining = (s64)(((u64)remaining * clock_after) / clock_before);
    }
    // The timer takes milliseconds in 32 bits: 2 ms per tick.
    const s64 kMaxTicks = 0x7FFFFFFF;
    if (remaining > kMaxTicks) {
        remaining = kMaxTicks;
    }
    // Scaling can round a small remaining time down to 0, and 1 keeps the timer armed.
    if (remaining == 0) {
        remaining = 1;
    }
    // The scaled value is stored, so the next remaining_sleep_ticks measures against it.
    sdata->ps_sleep_time = (u32)remaining;
    hlx_timer_change(sdata->sleep_timer, (u32)remaining * HLX_OS_MS_PER_TICK);
}

void hlx_wl_power_save_awake(void *parg)
{
    struct ieee80211_if_data *sdata = static_cast<struct ieee80211_if_data *>(parg);
    if (sdata) {
        hlx_wl_hw_wake_up(sdata);
    }
}

void standby_timeout(hlx_os_timer_t ptmr, void *parg)
{
    (void)ptmr;
    struct ieee80211_if_data *sdata = static_cast<struct ieee80211_if_data *>(parg);
    if (!sdata) {
        return;
    }
    // wake_type 0 enters standby at once. Type 1 first arms PMU timer 0 in seconds, and any other
    // value does nothing. For example, wake_time 2500 gives 2 s, and 500 rounds to 0, which
    // becomes 1.
    if (sdata->wake_type == 0) {
        enter_standby();
    } else if (sdata->wake_type == 1) {
        u32 seconds = sdata->wake_time / 1000;
        if (seconds == 0) {
            seconds = 1;
        }
        // The PMU timer counts 16 bits of seconds: a longer wait is clamped
        // rather than wrapped (65,536 s would otherwise become 0).
        if (seconds > HLX_WL_STANDBY_MAX_SECONDS) {
            seconds = HLX_WL_STANDBY_MAX_SECONDS;
        }
        HR_WRITE(HR_PMU_TIMER0, seconds | PMU_TIMER0_EN);
        enter_standby();
    }
}

}  // extern "C"

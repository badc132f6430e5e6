// Transmit path internals shared by its source files.
#pragma once

#include "hlx_wl_core.h"
#include "hlx_wl_rc.h"
#include "hlx_wl_tx.h"

// MAC descriptor bits the transmit path sets.
#define HLX_WL_TXBD_NO_ACK (1u << 29)
#define HLX_WL_TXBD_CTS_TO_SELF (1u << 26)
#define HLX_WL_TXBD_RTS_CTS (1u << 27)
#define HLX_WL_TXBD_RDG ((1u << 24) | (1u << 13))

namespace hlx_tx {

// Chip addresses of a data-ring record's buffer and frame-header area.
u32 buffer_address(struct ieee80211_if_data *sdata, const struct hlx_wl_txbuf *txbuf);
u32 header_area_address(struct ieee80211_if_data *sdata, const struct hlx_wl_txbuf *txbuf);
// A station in power save wakes the hardware before it sends.
void wake_for_transmit(struct ieee80211_if_data *sdata);
// Takes the next sequence number of a counter (critical section): the value
// to send; the counter advances by one sequence number.
u16 next_sequence(u16 *counter);
// Writes the MAC descriptor and the engine descriptor words, hands the
// buffer to the engine and moves on to the next buffer.
void hand_to_engine(struct ieee80211_if_data *sdata, struct hlx_wl_txbuf *txbuf, const hlx_wl_mac_txbd *mac,
                    u32 engine_ctrl0, u32 engine_ctrl1);

}  // namespace hlx_tx

// Builds and sends the 802.11 frame of the 802.3 frame in txbuf.
extern "C" void ieee80211_tx(struct ieee80211_if_data *sdata, struct hlx_wl_txbuf *txbuf, int is_apsta, int not_delay);

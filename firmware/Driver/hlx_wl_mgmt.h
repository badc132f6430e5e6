/*
 * Management frames: every management and control frame the driver
 * originates (probe request, authentication, association request, IBSS
 * probe response, deauthentication, disassociation, null data, PS-Poll) and
 * whole frames handed in by the supplicant or the Wi-Fi API.
 *
 * Contract:
 * - Frames leave through the two management buffers (400 bytes: the 32-byte
 *   MAC descriptor, then at most HLX_WL_MGMT_MAX_FRAME bytes of frame). A
 *   frame that would not fit is not sent; nothing is written past a buffer.
 * - With no free management buffer a frame is not sent and nothing else
 *   happens; the management-transmit interrupt returns buffers.
 * - Sequence numbers come from the interface counter shared with raw data
 *   frames, taken inside a critical section.
 *
 * Compiles as C and C++.
 */
#ifndef HLX_WL_MGMT_H
#define HLX_WL_MGMT_H

#include "hlx_list.h"
#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

struct ieee80211_if_data;
struct ieee80211_if_ibss;
struct ieee80211_bss;
struct hlx_wl_txbuf;
struct hlx_wl_mac_txbd;

#define HLX_WL_MGMT_MAX_FRAME (400u - 32u)
#define IEEE80211_STYPE_DEAUTH 0x00C0
#define IEEE80211_STYPE_DISASSOC 0x00A0

void ieee80211_send_probe_req(struct ieee80211_if_data *sdata, const u8 *dst, const u8 *ssid, u32 ssid_len,
                              const u8 *ie, u32 ie_len);
void ieee80211_send_auth(struct ieee80211_if_data *sdata, u16 transaction, u16 auth_alg, const u8 *extra,
                         u32 extra_len, const u8 *bssid, int encrypt);
void ieee80211_send_assoc(struct ieee80211_if_data *sdata);
void ieee80211_send_probe_rsp(struct ieee80211_if_data *sdata, struct ieee80211_if_ibss *ifibss);
void ieee80211_send_deauth_disassoc(struct ieee80211_if_data *sdata, u16 stype, const u8 *own_addr,
                                    const u8 *dst_addr, u16 reason);
void ieee80211_send_nullfunc(struct ieee80211_if_data *sdata, int powersave);
void ieee80211_send_pspoll(struct ieee80211_if_data *sdata);
/* A complete frame from the caller: 0, or -1 (too long, too short, no
 * buffer). */
int ieee80211_send_mgmt(struct ieee80211_if_data *sdata, const u8 *frm, u32 frm_len);
int ieee80211_send_mgmt_by_rate(struct ieee80211_if_data *sdata, const u8 *frm, u32 frm_len, int tx_rate_idx,
                                u8 tx_power);
/* First element with the ID among a BSS entry's elements (pointer to the ID
 * byte), or null. */
const u8 *ieee80211_bss_get_ie(const struct ieee80211_bss *bss, u8 id);
/* A free management buffer taken from list (critical section), or null. */
struct hlx_wl_txbuf *hlx_wl_get_mgmt_txbuf(struct ieee80211_if_data *sdata, struct list_head *list);

HLX_EXTERN_C_END

#endif

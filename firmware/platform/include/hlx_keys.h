/* Key list of the interface: the keys the supplicant installs, kept with the
 * station table.
 *
 * Contract:
 * - Every key has exactly one place, and is also on sdata->key_list:
 *   a pairwise key in its station's ptk; a group key given with a station
 *   (a peer's own group key) in that station's gtk[keyidx], keyidx 0-3; a
 *   group key without a station in sdata->keys[keyidx], keyidx 0-7 (4-7 are
 *   the soft AP's WEP keys). Adding a key where one is already replaces it:
 *   the old key leaves the hardware first, so its slot serves the new one.
 * - At most HLX_KEY_LIST_MAX keys exist at a time.
 * - The hardware-access object programs the security engine
 *   (hlx_wl_hw_set_key / hlx_wl_hw_del_key). The key list calls it under
 *   key_sem, which it takes itself; the object is optional at link time (the
 *   list then keeps keys in software only). A key the hardware refuses is
 *   not kept.
 * - A removed key is unhooked from every interface pointer that still names
 *   it (broadcast_key, default_key and their soft-AP twins) before it is
 *   freed, so no reader is left with a dangling key.
 * - Removing a station from the table (sta_info_free, sta_info_flush) removes
 *   its keys and releases a WEP station's hardware slot.
 *
 * Compiles as C and C++. */
#ifndef HLX_KEYS_H
#define HLX_KEYS_H

#include "hlx_list.h"
#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

struct ieee80211_if_data;
struct sta_info;

/* Ciphers of the driver (key conf.cipher, station cipher). */
#define HLX_CIPHER_WEP40 2
#define HLX_CIPHER_TKIP 4
#define HLX_CIPHER_CCMP 8
#define HLX_CIPHER_WEP104 32

/* Key lengths per cipher; TKIP: temporal key, transmit Michael key (bytes
 * 16-23), receive Michael key (bytes 24-31). */
#define HLX_KEY_LEN_WEP40 5
#define HLX_KEY_LEN_WEP104 13
#define HLX_KEY_LEN_TKIP 32
#define HLX_KEY_LEN_CCMP 16
#define HLX_KEY_MAX_LEN 32
#define HLX_KEY_TKIP_TX_MIC_OFFSET 16
#define HLX_KEY_TKIP_RX_MIC_OFFSET 24

/* Interface keys (sdata->keys) and a station's group keys (sta->gtk). */
#define HLX_KEY_IF_SLOTS 8
#define HLX_KEY_STA_GTK_SLOTS 4
/* The eight interface keys and one per hardware MAC slot. */
#define HLX_KEY_LIST_MAX 40

/* Key flags. */
#define HLX_KEY_FLAG_IN_HW 0x1u /* programmed into the security engine */

/* hw_key_idx of a key that is not in the hardware. */
#define HLX_KEY_NO_HW_IDX (-1)

/* What the supplicant hands over for a key. */
struct iw_key_params {
    u32 alg;      /* 0 none (remove), 1 WEP, 2 TKIP, 3 CCMP */
    u8 addr[6];   /* the peer; broadcast for a group key */
    u8 pairwise;  /* non-zero: a pairwise key */
    u8 set_tx;    /* non-zero: the default transmit key */
    s32 key_idx;
    u32 seq_len;  /* bytes of seq in use (at most 8) */
    u8 seq[8];    /* receive sequence counter to start from, least significant byte first */
    u32 key_len;
    u8 key[HLX_KEY_MAX_LEN];
};

/* TKIP sequence counter and the phase-1 key of its IV32. */
struct ieee80211_tkip_seq {
    u32 iv32;
    u16 iv16;
    u16 p1k[5];
};

struct ieee80211_key_conf {
    u8 key[HLX_KEY_MAX_LEN];
    bool pairwise;
    u16 cipher;     /* HLX_CIPHER_* */
    u8 icv_len;
    u8 iv_len;
    int hw_key_idx; /* MAC slot (pairwise), 32 + group entry (group), or HLX_KEY_NO_HW_IDX */
    s8 keyidx;
    u8 keylen;
};

struct ieee80211_key {
    struct list_head list; /* on sdata->key_list */
    u32 flags;             /* HLX_KEY_FLAG_* */
    union {
        struct {
            struct ieee80211_tkip_seq tx;
            struct ieee80211_tkip_seq rx;
            int initialized;
        } tkip;
        struct {
            u8 tx_pn[6]; /* PN0 first */
            u8 rx_pn[6];
            int initialized;
        } ccmp;
    } u;
    bool default_key;
    struct sta_info *sta; /* owning station, or null for an interface key */
    struct ieee80211_key_conf conf;
};

/* Adds (or replaces) a key of the given cipher (HLX_CIPHER_*) with
 * params->key_len bytes, which must be the cipher's length. A pairwise key
 * needs a station that is still in the table. The receive counter starts at
 * params->seq. Returns 0, or -1 (bad arguments, no place for the index, no
 * memory, list full, hardware refused); on -1 nothing changed except that a
 * replaced key may already be gone when the hardware refused its
 * successor. */
int ieee80211_add_key(struct ieee80211_if_data *sdata, const struct iw_key_params *params, u32 cipher,
                      struct sta_info *sta);
/* Removes the key at the place given by key_idx, pairwise and sta. With no
 * such key but a station whose pairwise WEP key the hardware holds (WEP
 * pairwise keys live in the interface keys, programmed per station), frees
 * that station's hardware slot. Returns 0, or -1 when there was nothing to
 * remove, the arguments name no place, or the hardware reported a failure
 * (the key record is dropped all the same). */
int ieee80211_del_key(struct ieee80211_if_data *sdata, u32 cipher, int key_idx, int pairwise, struct sta_info *sta);
/* Removes every key of the station and releases its WEP hardware slot.
 * Called by the station table when the entry leaves it. */
void ieee80211_free_sta_keys(struct ieee80211_if_data *sdata, struct sta_info *sta);
/* Number of keys on the list. */
int ieee80211_key_count(struct ieee80211_if_data *sdata);

/* Programmed into the security engine by the hardware-access object
 * (optional at link time). Called under key_sem. 0 or -1. */
int hlx_wl_hw_set_key(struct ieee80211_if_data *sdata, struct ieee80211_key *key, struct sta_info *sta);
int hlx_wl_hw_del_key(struct ieee80211_if_data *sdata, struct ieee80211_key *key, struct sta_info *wep_sta);

HLX_EXTERN_C_END

#endif

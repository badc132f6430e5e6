/* Parameter store and raw flash. Compiles as C and C++. */
#ifndef HLX_PARAM_H
#define HLX_PARAM_H

#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

/* Parameter ids. Each id holds one fixed-size record (hlx_param_size). */
#define HLX_PARAM_ID_SSID 0
#define HLX_PARAM_ID_ENCRY 1
#define HLX_PARAM_ID_KEY 2
#define HLX_PARAM_ID_IP 3
#define HLX_PARAM_ID_BSSID 6
#define HLX_PARAM_ID_WPROTOCOL 10
#define HLX_PARAM_ID_WBGR 14
#define HLX_PARAM_ID_DNSNAME 20
#define HLX_PARAM_ID_PSM 22
#define HLX_PARAM_ID_WPS 27
#define HLX_PARAM_ID_ORIGIN_KEY 38
#define HLX_PARAM_ID_ORIGIN_SSID 39
#define HLX_PARAM_ID_AUTO_RECONNECT 40
#define HLX_PARAM_ID_KEY_CHANGE 42
#define HLX_PARAM_ID_SSID_CHANGE 43
#define HLX_PARAM_ID_SOFTAP_SSID 44
#define HLX_PARAM_ID_SOFTAP_PSK 45
#define HLX_PARAM_ID_SOFTAP_ENCRY 46
#define HLX_PARAM_ID_SOFTAP_KEY 47
#define HLX_PARAM_ID_SOFTAP_IP 48
/* Stored transmitter calibration values (s32 each, see hlx_get_tx_lo). */
#define HLX_PARAM_ID_TX_LO 60
#define HLX_PARAM_ID_TX_IQ_GAIN 61
#define HLX_PARAM_ID_TX_IQ_PHASE 62
#define HLX_PARAM_ID_COUNT 64
/* hlx_param_to_flash(HLX_PARAM_ALL) writes every parameter. */
#define HLX_PARAM_ALL (-1)

/* Record of HLX_PARAM_ID_WBGR: PHY mode and highest rate index. */
#define HLX_PARAM_PHY_11B 1
#define HLX_PARAM_PHY_11BG_MIXED 0
#define HLX_PARAM_PHY_11BGN_MIXED 2
typedef struct hlx_param_wbgr {
    u8 bg;
    u8 max_rate;
    u8 reserved[2];
} hlx_param_wbgr;
HLX_STATIC_ASSERT(sizeof(hlx_param_wbgr) == 4, "hlx_param_wbgr layout");

/* Size in bytes of the record of id, 0 for an unknown id. */
u32 hlx_param_size(int id);
/* Copies the record of id into buf (hlx_param_size(id) bytes): the working
 * copy, or the one stored in flash when from_flash is non-zero. Returns 0, or
 * -1 for an unknown id, a null buffer or an unreadable stored record. */
int hlx_param_get(int id, void *buf, int from_flash);
/* Replaces the working copy of id; with to_flash non-zero also stores it.
 * Returns 0 or -1 (unknown id, null buffer, flash write failed). */
int hlx_param_set(int id, const void *buf, int to_flash);
/* Stores the working copy of id, or of every id for HLX_PARAM_ALL. 0 or -1. */
int hlx_param_to_flash(int id);

/* Raw flash, byte addresses from 0 to HLX_FLASH_SIZE. Erased bytes read 0xFF.
 * Return 0 on success, -1 on a range outside the flash, a null buffer or a
 * device error. */
#define HLX_FLASH_SIZE 0x100000u
int hlx_fls_read(u32 address, void *buf, u32 length);
int hlx_fls_write(u32 address, const void *buf, u32 length);

/* Stored transmitter calibration values of the radio: the getters fill the
 * value kept in flash, or -1 when none was ever stored; the setters store
 * one (in flash). */
void hlx_get_tx_lo(int *value);
void hlx_get_tx_iq_gain(int *value);
void hlx_get_tx_iq_phase(int *value);
void hlx_set_tx_lo(int value);
void hlx_set_tx_iq_gain(int value);
void hlx_set_tx_iq_phase(int value);

HLX_EXTERN_C_END

#endif

/* The account store: the account-info record enciphered under the first 16
 * bytes of the SIM identity blob and kept in flash at 0xE1000:
 *   u32 n (little-endian) | u16 L | L bytes of cipher text
 * The plain record: u32 0xAFBFCFDF, u16 version 1, u8 item count 11, the items
 * (u8 tag, u16 length, value; tags 1 to 11), u32 0xDFCFBFAF. */
#ifndef QDV_BASIC_INFO_H
#define QDV_BASIC_INFO_H

#include <stdint.h>

#include "qdv_records.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QDV_DB_MAGIC_START 0xAFBFCFDFu
#define QDV_DB_MAGIC_END 0xDFCFBFAFu

enum {
    DB_VERSION = 1,
    QDV_DB_ITEM_COUNT = 11,
    QDV_DB_BUF_MAX = 1024,
    QDV_DB_SERVER_ENTRY_LEN = 28
};

/* 1 when a valid record was loaded into g_account_info, else 0 (and the
 * record is left as it was). */
int qdv_read_basicAccountInfo(void);
/* 1 when the whole record is in flash (also when it was already there
 * unchanged, then nothing is written), else 0. */
int qdv_write_basicAccountInfo(void);
/* 1 when the stored record was overwritten and g_account_info cleared. */
int qdv_reset_basicAccountInfo(void);
/* The account id text and its length. */
int qdv_basicinfo_get_dinbuf(const char **text, uint32_t *len);

/* The plain record of an account into buf: its length or 0. */
uint32_t qdv_basicinfo_encode_plain(const qdv_account_info *acc, uint8_t *buf, uint32_t cap);
/* Parses a plain record into acc; 1 or 0 (acc then untouched). */
int qdv_basicinfo_decode_plain(const uint8_t *plain, uint32_t len, qdv_account_info *acc);

#ifdef __cplusplus
}
#endif

#endif

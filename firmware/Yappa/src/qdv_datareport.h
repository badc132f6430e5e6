/* Usage statistics: a table of up to 24 items (name, account id, entrance
 * value, code, count) that goes to the service hourly while online. Items
 * may be counted from any task; the table has its own lock. */
#ifndef QDV_DATAREPORT_H
#define QDV_DATAREPORT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QDV_REPORT_ITEMS_MAX = 24,
    QDV_REPORT_NAME_MAX = 50,
    QDV_REPORT_PER_PACKET = 6,
    QDV_REPORT_PACKET_MAX = 700,
    QDV_REPORT_INTERVAL_S = 3600
};

#define QDV_CODE_SEND_FAILED 0x10000001u
#define QDV_CODE_TIMEOUT 0x10000002u

typedef struct qdv_report_entry {
    uint64_t uin;
    char name[QDV_REPORT_NAME_MAX + 1];
    uint32_t count;
    uint32_t code;
    uint32_t entrance;
} qdv_report_entry;

int qdv_report_item(const char *name, uint32_t code);
int qdv_report_item_withuin(const char *name, uint64_t uin, uint32_t code);
int qdv_report_item_withentrance(const char *name, uint64_t uin, uint32_t entrance, uint32_t code);
/* Builds the statistics packet of items [first, first + count) into buf:
 * its length, or 0 when it does not fit. */
uint32_t qdv_report_encode(const qdv_report_entry *items, uint32_t count, uint8_t *buf, uint32_t cap);
/* Sends the table (while online) and clears it; 1 when sent. */
int qdv_report_send(void);
/* Entries counted so far and a copy of entry i. */
uint32_t qdv_report_count(void);
int qdv_report_get(uint32_t i, qdv_report_entry *out);
void qdv_report_init(void);
void qdv_report_forget_platform(void);
void qdv_report_handle_notify(int event);

#ifdef __cplusplus
}
#endif

#endif

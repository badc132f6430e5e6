/* The device's owners ("binders"): pushed bind changes, the owner list
 * fetched 5 s after the device comes online, erasing all owners, and erasing
 * the device itself (the account is dropped and the device registers again). */
#ifndef QDV_BINDER_MGR_H
#define QDV_BINDER_MGR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QDV_BINDER_FETCH_DELAY_MS = 5000,
    QDV_BINDER_RETRY_MS = 30000,
    QDV_BINDER_TEXT_MAX = 64
};

typedef struct qdv_binder {
    uint64_t tinyid;
    uint64_t uin;
    char nickname[QDV_BINDER_TEXT_MAX + 1];
    uint32_t gender;
    char headurl[QDV_BINDER_TEXT_MAX + 1];
} qdv_binder;

void qdv_binder_mgr_init(void);
int qdv_fetch_binder_list(void);
int qdv_erase_binders(void);
void qdv_erase_device(void);
/* The owner-list reply: 1 ErrorCode, 2 Owner* {1 tinyid, 2 uin, 3 nickname,
 * 4 gender, 5 headurl}. The first owner in *first (uin 0 when none). */
int qdv_binder_decode_list(const uint8_t *body, uint32_t len, qdv_binder *first, uint32_t *count);
void qdv_binder_handle_notify(int event);

#ifdef __cplusplus
}
#endif

#endif

/* OTA messages between a controller and the device (message type 561,
 * sub-type 24): an offered package, the update command, stop and reset, and
 * the device's progress and result reports. States: 1 idle, 2 package
 * offered, 5 updating. The update starts only for the package offered, and
 * only on the word of the controller that offered it. */
#ifndef QDV_OTA_IMPL_H
#define QDV_OTA_IMPL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QDV_OTA_IDLE = 1,
    QDV_OTA_OFFERED = 2,
    QDV_OTA_UPDATING = 5,
    QDV_OTA_NAME_MAX = 32,
    QDV_OTA_DATA_MAX = 512,
    QDV_OTA_TEXT_MAX = 100,
    QDV_OTA_MAX_AGE_S = 20
};

enum {
    QDV_OTA_CMD_QUERY = 1,
    QDV_OTA_CMD_OFFER = 2,
    QDV_OTA_CMD_PROGRESS = 3,
    QDV_OTA_CMD_UPDATE = 5,
    QDV_OTA_CMD_RESULT = 6,
    QDV_OTA_CMD_STOP = 7,
    QDV_OTA_CMD_RESET = 8
};

typedef struct qdv_ota_pkg {
    char name[QDV_OTA_NAME_MAX + 1];
    uint16_t data_len;
    uint8_t data[QDV_OTA_DATA_MAX];
    uint64_t size;
    char text1[QDV_OTA_TEXT_MAX + 1];
    char text2[QDV_OTA_TEXT_MAX + 1];
    uint32_t value;
} qdv_ota_pkg;

typedef struct qdv_ota_callbacks {
    int (*on_new_pkg_come)(const qdv_ota_pkg *pkg); /* 1 accepted */
    void (*on_stop)(void);
    void (*on_update)(const qdv_ota_pkg *pkg);
} qdv_ota_callbacks;

typedef struct qdv_ota_msg {
    uint32_t cmd;
    uint32_t result;
    uint8_t has_pkg;
    qdv_ota_pkg pkg;
} qdv_ota_msg;

void qdv_init_ota(const qdv_ota_callbacks *cb, uint32_t value);
int qdv_ota_get_state(void);
/* Progress (percent) of the download to the controller that offered it. */
int qdv_ack_download_progress(uint32_t progress);
/* The update's result to the controller that requested it. */
int qdv_ack_ota_result(uint32_t result);
/* 1 decoded: 1 command, 2 result, 3 package {2 name, 3 data, 4 size,
 * 5 and 6 texts, 7 a u32}. */
int qdv_ota_decode(const uint8_t *body, uint32_t len, qdv_ota_msg *out);

#ifdef __cplusplus
}
#endif

#endif

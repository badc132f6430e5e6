// The account record read back from flash: the plain record parser on its
// own, and the whole stored form (length, cipher text) through the store's
// reading path on the host flash file; then the device record from flash.
#include "hlx_param.h"
#include "qdv_basic_info.h"
#include "qdv_log.h"
#include "qdv_sys.h"
#include "sim.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

static void quiet(int, const char *) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qdv_log_set_sink(quiet);
    static bool ready = false;
    if (!ready) {
        hlx_sim::reset();
        ready = true;
    }
    if (size < 1 || size > 2048)
        return 0;
    const uint8_t *in = data + 1;
    const uint32_t n = uint32_t(size - 1);
    static qdv_account_info acc;
    switch (data[0] % 3) {
    case 0:
        qdv_basicinfo_decode_plain(in, n, &acc);
        break;
    case 1:
        std::memset(g_hardwareInfo.sim_blob, 0x42, 16);
        g_hardwareInfo.sim_blob_len = 16;
        if (n <= QDV_ACCOUNT_AREA_SIZE && hlx_fls_write(QDV_ACCOUNT_FLASH_ADDR, in, n) == 0)
            qdv_read_basicAccountInfo();
        break;
    default: {
        if (n <= QDV_DEVICE_AREA_SIZE && hlx_fls_write(QDV_DEVICE_FLASH_ADDR, in, n) == 0) {
            qdv_device_info info;
            if (qdv_read_device_info(&info) == 0)
                qdv_free_device_info(&info);
        }
        break;
    }
    }
    return 0;
}

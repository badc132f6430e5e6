// Between the supplicant's records (supplicant.cpp, in the platform backend)
// and its task (supplicant_task.cpp, which drives the driver and so lives in
// a library above it).
#pragma once

#include "hlx_types.h"

namespace hlx_sim {

// Event codes of the four named events; supplicant_send_event passes its own.
enum SupplicantEvent : int {
    kSuppReload = 1001,
    kSuppReloadSoftAp = 1002,
    kSuppDisconnect = 1003,
    kSuppDisconnectSoftAp = 1004,
    kSuppFailedSoftAp = 1005,
};

// Where posted events go once the task runs (null: recorded only). The
// sink copies the data before it returns.
using SupplicantSink = void (*)(int event, const void *data, u32 len);
void supplicant_set_sink(SupplicantSink sink);

}  // namespace hlx_sim

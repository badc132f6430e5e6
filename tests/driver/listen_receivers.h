// A started driver in listen mode through the Wi-Fi API, with the phone-side
// encoders' frames put on the chip's receive path.
#pragma once

#include <functional>

#include "air.h"
#include "hlx_types.h"

namespace listen_rx {

// Starts the driver and turns listen mode on through the API, with the
// broadcast and multicast filters opened the way a provisioning receiver
// does; frames reach callback through the API's listen callback.
void start(void (*callback)(u8 *frame, int len));

// Puts every frame the sniffer hears on the chip's receive path and runs the
// receive task; stops when done() holds. Frames heard, or -1 past budget.
int feed_until(const std::function<void(std::vector<oneshot_test::FrameSpec> *)> &next,
               oneshot_test::Air &air, int budget, const std::function<bool()> &done);

}  // namespace listen_rx

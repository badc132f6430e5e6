// The air process: a Unix SOCK_SEQPACKET socket in its own folder, one
// connection per member, the medium behind it and the capture.
#pragma once

#include <string>

#include "options.h"

namespace air {

// Serves one run; returns the process exit status. announce is called with
// the socket path once members may connect.
int serve(const Options &options);

}  // namespace air

// The host platform's one log sink: the driver's printf output and the cloud
// SDK's leveled log lines (printed through printf) arrive here line by line,
// whatever pieces they were printed in. Tests may take the lines; by default
// they go to standard output.
#pragma once

#include <functional>
#include <string>

namespace hlx_sim {

// Receives one line without its newline.
using LogSink = std::function<void(const std::string &line)>;

// Replaces the sink; an empty sink restores standard output. Text still
// waiting for its newline is delivered to the old sink first.
void set_log_sink(LogSink sink);

}  // namespace hlx_sim

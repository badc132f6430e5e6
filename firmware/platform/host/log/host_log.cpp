// Line assembly in front of the host's log sink.
#include "host_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "hlx_host_printf.h"

// The firmware's names were turned into the host's above; this file prints
// for real.
#undef printf
#undef vprintf
#undef puts
#undef putchar

namespace {

struct Log {
    std::mutex m;
    hlx_sim::LogSink sink;
    std::string pending;  // text printed since the last newline
};

Log &log_state()
{
    static Log log;
    return log;
}

void deliver(const hlx_sim::LogSink &sink, const std::string &line)
{
    if (sink) {
        sink(line);
    } else {
        std::fputs((line + "\n").c_str(), stdout);
        std::fflush(stdout);
    }
}

// Appends text and hands every completed line to the sink.
void append(const std::string &text)
{
    Log &log = log_state();
    std::lock_guard<std::mutex> lock(log.m);
    log.pending += text;
    for (size_t end; (end = log.pending.find('\n')) != std::string::npos;) {
        deliver(log.sink, log.pending.substr(0, end));
        log.pending.erase(0, end + 1);
    }
}

}  // namespace

namespace hlx_sim {

void set_log_sink(LogSink sink)
{
    Log &log = log_state();
    std::lock_guard<std::mutex> lock(log.m);
    if (!log.pending.empty()) {
        deliver(log.sink, log.pending);
        log.pending.clear();
    }
    log.sink = std::move(sink);
}

}  // namespace hlx_sim

extern "C" {

int hlx_host_vprintf(const char *format, va_list args)
{
    va_list measure;
    va_copy(measure, args);
    int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n < 0) {
        return n;
    }
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
    append(text);
    return n;
}

int hlx_host_printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = hlx_host_vprintf(format, args);
    va_end(args);
    return n;
}

int hlx_host_puts(const char *text)
{
    append(std::string(text) + "\n");
    return 1;
}

int hlx_host_putchar(int c)
{
    append(std::string(1, static_cast<char>(c)));
    return static_cast<unsigned char>(c);
}

}  // extern "C"

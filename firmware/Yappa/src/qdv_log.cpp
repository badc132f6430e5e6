#include "qdv_log.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {

void print_line(int level, const char *line) { printf("[qdv %d] %s\n", level, line); }

qdv_log_sink g_sink = nullptr; /* null: print_line */

} // namespace

extern "C" {

void qdv_log(int level, const char *fmt, ...)
{
    char line[QDV_LOG_LINE_MAX];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    (g_sink ? g_sink : print_line)(level, line);
}

void qdv_log_set_sink(qdv_log_sink sink) { g_sink = sink; }

const char *qdv_log_text(char *dst, uint32_t cap, const uint8_t *src, uint32_t len)
{
    if (!dst || cap == 0)
        return "";
    uint32_t n = (src && len < cap) ? len : (src ? cap - 1 : 0);
    if (n)
        memcpy(dst, src, n);
    dst[n] = '\0';
    return dst;
}

}

/*
 * Formats each log line with vsnprintf into a stack buffer, cut at QDV_LOG_LINE_MAX - 1
 * characters, and hands it to the set sink or to printf.
 */
#include "qdv_log.h"

#include <stdarg.h>
#include <stdio.h>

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

}

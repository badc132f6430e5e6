/* The cloud SDK's one logging function. Levels: 0 information, 1 warning,
 * 2 error. A line is formatted into a bounded buffer; the sink defaults to
 * the C library's printf and may be replaced (tests capture lines). */
#ifndef QDV_LOG_H
#define QDV_LOG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { QDV_LOG_INFO = 0, QDV_LOG_WARN = 1, QDV_LOG_ERROR = 2 };
enum { QDV_LOG_LINE_MAX = 256 };

typedef void (*qdv_log_sink)(int level, const char *line);

void qdv_log(int level, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(__printf__, 2, 3)))
#endif
    ;
/* Null restores the default sink. */
void qdv_log_set_sink(qdv_log_sink sink);

#ifdef __cplusplus
}
#endif

#endif

/* Forced into every firmware object of a host build (never the module's):
 * the objects keep printing with printf, and on the host their output reaches
 * the one log sink of the host platform (host_log.h) instead of stdout
 * directly. The cloud SDK's leveled log prints through printf too, so both
 * meet there. Compiles as C and C++. */
#ifndef HLX_HOST_PRINTF_H
#define HLX_HOST_PRINTF_H

#include <stdarg.h>
#ifdef __cplusplus
#include <cstdio>
extern "C" {
#else
#include <stdio.h>
#endif

int hlx_host_printf(const char *format, ...) __attribute__((format(__printf__, 1, 2)));
int hlx_host_vprintf(const char *format, va_list args);
int hlx_host_puts(const char *text);
int hlx_host_putchar(int c);

#ifdef __cplusplus
}
#endif

#define printf hlx_host_printf
#define vprintf hlx_host_vprintf
#define puts hlx_host_puts
#define putchar hlx_host_putchar

#endif

/* Basic fixed-width types shared by every firmware object.
 * Compiles as C and C++. */
#ifndef HLX_TYPES_H
#define HLX_TYPES_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t s8;
typedef int16_t s16;
typedef int32_t s32;
typedef int64_t s64;

#ifdef __cplusplus
#define HLX_EXTERN_C_BEGIN extern "C" {
#define HLX_EXTERN_C_END }
#else
#define HLX_EXTERN_C_BEGIN
#define HLX_EXTERN_C_END
#endif

/* Compile-time layout checks usable from C and C++. */
#ifdef __cplusplus
#define HLX_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define HLX_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#endif

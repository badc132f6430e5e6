/* A small JSON reader for the flat objects of text messages: finds a key at
 * the top level of an object and gives its value (a string as its escaped
 * bytes, a number, or another kind). Bounded by the given length. */
#ifndef QDV_JSON_H
#define QDV_JSON_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { QDV_JSON_STRING = 1, QDV_JSON_NUMBER = 2, QDV_JSON_OTHER = 3 };

typedef struct qdv_json_value {
    int kind;
    const char *start; /* string: the bytes between the quotes, escaped */
    size_t len;
    double number;
} qdv_json_value;

/* 1 when json is a well-formed object holding key. */
int qdv_json_parse_object(const char *json, size_t len, const char *key, qdv_json_value *out);
/* Up to 16 characters from where the last parse failed (empty when none). */
const char *qdv_json_get_ep(void);
/* Unescapes a string value into out (terminated): its length or -1. */
int qdv_json_unescape(const char *in, size_t len, char *out, uint32_t cap);

#ifdef __cplusplus
}
#endif

#endif

/*
 * Reads a JSON object held in a length-bounded buffer and looks for one key at its top level.
 * qdv_json_parse_object walks every member with a Cursor. Nested objects and arrays go through
 * value and container, which check their syntax but keep nothing, so only a top-level member's
 * value is returned; a string comes back as the escaped bytes between its quotes. Every syntax
 * error goes through fail, which leaves an excerpt in g_ep for qdv_json_get_ep. qdv_json_unescape
 * then turns those escaped bytes into a terminated UTF-8 string.
 */
#include "qdv_json.h"

#include <string.h>

namespace {

// Levels of containers allowed under the top object. parse_object gives each member depth 1 and
// each container adds one, so containers at depths 1 to 8 pass and a ninth nested level fails.
constexpr int kDepthMax = 8;
constexpr size_t kExcerpt = 16;
/* The text where parsing stopped, copied and terminated: the input itself
 * is bounded by its length, not by a terminator. */
char g_ep[kExcerpt + 1];

struct Cursor {
    const char *p;
    const char *end;
};

void skip_ws(Cursor &c)
{
    while (c.p < c.end && (*c.p == ' ' || *c.p == '\t' || *c.p == '\n' || *c.p == '\r'))
        ++c.p;
}

// Copies up to kExcerpt bytes from the cursor into g_ep and returns false, so callers can write
// return fail(c). At or past the end the excerpt is empty.
bool fail(const Cursor &c)
{
    const size_t n = c.p < c.end ? (size_t)(c.end - c.p) : 0;
    const size_t take = n < kExcerpt ? n : kExcerpt;
    memcpy(g_ep, c.p, take);
    g_ep[take] = '\0';
    return false;
}

/* c at the opening quote; leaves it after the closing one. */
bool string(Cursor &c, const char **start, size_t *len)
{
    // Steps over the opening quote; the kept bytes start after it.
    ++c.p;
    *start = c.p;
    while (c.p < c.end && *c.p != '"') {
        // Raw control characters are refused inside a string.
        if ((unsigned char)*c.p < 0x20)
            return fail(c);
        // A backslash also consumes the next byte, so an escaped quote does not end the string.
        // The escapes themselves are checked only later, by qdv_json_unescape.
        if (*c.p == '\\' && ++c.p >= c.end)
            return fail(c);
        ++c.p;
    }
    // Reaching the end without a closing quote is an error.
    if (c.p >= c.end)
        return fail(c);
    *len = (size_t)(c.p - *start);
    ++c.p;
    return true;
}

bool number(Cursor &c, double *v)
{
    bool neg = false;
    if (c.p < c.end && *c.p == '-') {
        neg = true;
        ++c.p;
    }
    // At least one digit must follow the optional minus, so a stray letter sent here by value
    // fails. A fraction adds each digit times a shrinking scale, e.g. 2.5 gives 2 + 5 * 0.1.
    // Whatever follows the digits is left to the caller.
    const char *digits = c.p;
    double x = 0;
    while (c.p < c.end && *c.p >= '0' && *c.p <= '9')
        x = x * 10 + (*c.p++ - '0');
    if (c.p == digits)
        return fail(c);
    if (c.p < c.end && *c.p == '.') {
        double scale = 0.1;
        for (++c.p; c.p < c.end && *c.p >= '0' && *c.p <= '9'; ++c.p, scale /= 10)
            x += (*c.p - '0') * scale;
    }
    *v = neg ? -x : x;
    return true;
}

bool value(Cursor &c, qdv_json_value *out, int depth);

bool container(Cursor &c, char close, int depth)
{
    // Depth is checked before the opening bracket is consumed, so g_ep shows the container that is
    // too deep.
    if (depth > kDepthMax)
        return fail(c);
    ++c.p;
    skip_ws(c);
    // An empty container closes at once. A comma before the closing bracket fails, because after a
    // comma the loop expects another value.
    if (c.p < c.end && *c.p == close) {
        ++c.p;
        return true;
    }
    for (;;) {
        skip_ws(c);
        // Object members need a quoted key and a colon; array elements go straight to their value.
        if (close == '}') {
            const char *k;
            size_t n;
            if (c.p >= c.end || *c.p != '"' || !string(c, &k, &n))
                return fail(c);
            skip_ws(c);
            if (c.p >= c.end || *c.p++ != ':')
                return fail(c);
        }
        qdv_json_value v;
        // value has already called fail, so its excerpt is kept.
        if (!value(c, &v, depth + 1))
            return false;
        skip_ws(c);
        if (c.p < c.end && *c.p == ',') {
            ++c.p;
            continue;
        }
        if (c.p < c.end && *c.p == close) {
            ++c.p;
            return true;
        }
        return fail(c);
    }
}

bool literal(Cursor &c, const char *word)
{
    const size_t n = strlen(word);
    // The remaining length is checked first, so memcmp never reads past end.
    if ((size_t)(c.end - c.p) < n || memcmp(c.p, word, n) != 0)
        return fail(c);
    c.p += n;
    return true;
}

bool value(Cursor &c, qdv_json_value *out, int depth)
{
    skip_ws(c);
    if (c.p >= c.end)
        return fail(c);
    // Containers and the literals true, false and null report QDV_JSON_OTHER; only strings and
    // numbers carry a value.
    out->kind = QDV_JSON_OTHER;
    switch (*c.p) {
    case '"':
        out->kind = QDV_JSON_STRING;
        return string(c, &out->start, &out->len);
    case '{': return container(c, '}', depth);
    case '[': return container(c, ']', depth);
    case 't': return literal(c, "true");
    case 'f': return literal(c, "false");
    case 'n': return literal(c, "null");
    // Any other first byte is tried as a number.
    default:
        out->kind = QDV_JSON_NUMBER;
        return number(c, &out->number);
    }
}

int hex(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

/* The code point of \uXXXX as UTF-8 (surrogates refused). */
int put_utf8(uint32_t cp, char *out, uint32_t at, uint32_t cap)
{
    // Example: U+00E9 becomes C3 A9. at + n must stay below cap, which keeps one byte for the
    // terminator that qdv_json_unescape writes; -1 when the bytes do not fit.
    char b[3];
    int n;
    if (cp < 0x80) {
        b[0] = (char)cp;
        n = 1;
    } else if (cp < 0x800) {
        b[0] = (char)(0xC0 | cp >> 6);
        b[1] = (char)(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
        return -1;
    } else {
        b[0] = (char)(0xE0 | cp >> 12);
        b[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
        b[2] = (char)(0x80 | (cp & 0x3F));
        n = 3;
    }
    if (at + (uint32_t)n >= cap)
        return -1;
    memcpy(out + at, b, (size_t)n);
    return n;
}

} // namespace

extern "C" {

const char *qdv_json_get_ep(void) { return g_ep; }

int qdv_json_parse_object(const char *json, size_t len, const char *key, qdv_json_value *out)
{
    // The excerpt is cleared first, so after a success qdv_json_get_ep is empty.
    g_ep[0] = '\0';
    if (!json || !key || !out)
        return 0;
    Cursor c{json, json + len};
    skip_ws(c);
    if (c.p >= c.end || *c.p != '{')
        return fail(c), 0;
    ++c.p;
    bool found = false;
    skip_ws(c);
    // An empty object holds no key, so the result is 0 with no excerpt.
    if (c.p < c.end && *c.p == '}')
        return 0;
    for (;;) {
        skip_ws(c);
        const char *k;
        size_t n;
        if (c.p >= c.end || *c.p != '"' || !string(c, &k, &n))
            return fail(c), 0;
        skip_ws(c);
        if (c.p >= c.end || *c.p++ != ':')
            return fail(c), 0;
        qdv_json_value v;
        // Every member is parsed, even after the key is found, so a malformed later member still
        // gives 0.
        if (!value(c, &v, 1))
            return 0;
        // Keys are compared as their raw escaped bytes. When a key appears twice, the first one
        // wins.
        if (!found && n == strlen(key) && memcmp(k, key, n) == 0) {
            *out = v;
            found = true;
        }
        skip_ws(c);
        if (c.p < c.end && *c.p == ',') {
            ++c.p;
            continue;
        }
        // Success is decided at the closing brace; bytes after it are not read.
        if (c.p < c.end && *c.p == '}')
            return found;
        return fail(c), 0;
    }
}

int qdv_json_unescape(const char *in, size_t len, char *out, uint32_t cap)
{
    uint32_t at = 0;
    // Each output byte needs at + 1 < cap, so room for the terminator is always left. Example: the
    // 3 bytes a, backslash, n into cap 3 give a and a newline, then the terminator, and return 2.
    for (size_t i = 0; i < len; ++i) {
        char ch = in[i];
        if (ch == '\\') {
            if (++i >= len)
                return -1;
            switch (in[i]) {
            case '"': ch = '"'; break;
            case '\\': ch = '\\'; break;
            case '/': ch = '/'; break;
            case 'b': ch = '\b'; break;
            case 'f': ch = '\f'; break;
            case 'n': ch = '\n'; break;
            case 'r': ch = '\r'; break;
            case 't': ch = '\t'; break;
            case 'u': {
                if (len - i < 5)
                    return -1;
                uint32_t cp = 0;
                for (int k = 1; k <= 4; ++k) {
                    const int h = hex(in[i + k]);
                    if (h < 0)
                        return -1;
                    cp = cp << 4 | (uint32_t)h;
                }
                // i now rests on the last hex digit. The loop's ++i moves past it, and continue
                // skips the single-byte copy.
                i += 4;
                const int n = put_utf8(cp, out, at, cap);
                if (n < 0)
                    return -1;
                at += (uint32_t)n;
                continue;
            }
            default: return -1;
            }
        }
        if (at + 1 >= cap)
            return -1;
        out[at++] = ch;
    }
    if (at >= cap)
        return -1;
    out[at] = '\0';
    return (int)at;
}

}

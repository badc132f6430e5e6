/*
 * Serves the built-in address lists and ports by index. An out-of-range list index falls back to
 * list 0. Out-of-range address and port indexes give null and 0, so callers can iterate until they
 * see those values.
 */
#include "qdv_servers.h"

namespace {

/* 3, 4, 4, 4 and 2 addresses. */
const char *const kList0[] = {"203.0.113.10", "203.0.113.11", "203.0.113.12"};
const char *const kList1[] = {"203.0.113.20", "203.0.113.21", "203.0.113.22", "203.0.113.23"};
const char *const kList2[] = {"203.0.113.30", "203.0.113.31", "203.0.113.32", "203.0.113.33"};
const char *const kList3[] = {"203.0.113.40", "203.0.113.41", "203.0.113.42", "203.0.113.43"};
const char *const kList4[] = {"203.0.113.50", "203.0.113.51"};

struct List {
    const char *const *addresses;
    uint32_t count;
};

// The counts given here bound every address lookup, so each one must equal its array's length.
const List kLists[QDV_BUILTIN_LISTS] = {{kList0, 3}, {kList1, 4}, {kList2, 4}, {kList3, 4}, {kList4, 2}};
const uint16_t kPorts[QDV_BUILTIN_PORTS] = {443, 8080, 14000};

const List &pick(uint32_t list) { return kLists[list < QDV_BUILTIN_LISTS ? list : 0]; }

} // namespace

extern "C" {

uint32_t qdv_builtin_count(uint32_t list) { return pick(list).count; }

const char *qdv_builtin_address(uint32_t list, uint32_t i)
{
    const List &l = pick(list);
    return i < l.count ? l.addresses[i] : nullptr;
}

uint16_t qdv_builtin_port(uint32_t k) { return k < QDV_BUILTIN_PORTS ? kPorts[k] : 0; }

const char *qdv_test_host(void) { return "198.51.100.60"; }

}

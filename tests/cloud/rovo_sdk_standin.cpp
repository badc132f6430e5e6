/*
 * Records each rovo call as one line holding the simulated time in milliseconds, the call name and
 * its arguments, and answers the call from the shared results record. reset empties the record,
 * the call log, the saved push callback and the object counter between tests.
 */
#include "rovo_sdk_standin.h"

#include <cstring>

#include "sim.h"

namespace rovostandin {

Results results;
std::vector<std::string> calls;
rovo_push_fn push = nullptr;
int created = 0;

void reset() {
    results = Results{};
    calls.clear();
    push = nullptr;
    created = 0;
}

// Microseconds are divided down to whole milliseconds, so a call at 2500999 us is logged as "2500
// ...".
static void note(const std::string &line) { calls.push_back(std::to_string(hlx_sim::now_us() / 1000) + " " + line); }

}  // namespace rovostandin

using namespace rovostandin;

extern "C" {

int rovo_init(const char *t1, const char *t2, const char *t3) {
    note(std::string("rovo_init ") + t1 + " " + t2 + " " + t3);
    // Counts down: with init_failures at 2, the first two calls return -1 and the third returns 0.
    if (results.init_failures > 0) {
        results.init_failures--;
        return -1;
    }
    return 0;
}

int rovoDev_getToken(const char *identity, const char *password) {
    note(std::string("getToken ") + identity + " " + password);
    return results.token;
}

int rovoDev_register(const char *identity, const char *thing_type, const char *password) {
    note(std::string("register ") + identity + " " + thing_type + " " + password);
    return results.reg;
}

int rovoObj_create(int scope, const char *bucket, const char *body, const char *tag, char *object_id) {
    note("create " + std::to_string(scope) + " " + bucket + " " + body + " " + tag);
    // A negative configured result is returned as is, with no id written and the counter left
    // alone.
    if (results.create < 0) return results.create;
    std::string id = "obj-" + std::to_string(++created);
    std::strcpy(object_id, id.c_str());
    return 0;
}

int rovoObj_retrieve(int scope, const char *bucket, const char *object_id, char *buffer, int capacity) {
    note("retrieve " + std::to_string(scope) + " " + bucket + " " + object_id + " " + std::to_string(capacity));
    auto it = results.objects.find(object_id);
    if (it == results.objects.end()) return -1;
    // Returns the stored length even when it exceeds capacity.
    std::strncpy(buffer, it->second.c_str(), size_t(capacity));
    return int(it->second.size());
}

int rovoPush_subscribeBucket(int scope, const char *bucket) {
    note("subscribe " + std::to_string(scope) + " " + bucket);
    return results.subscribe;
}

int RovoPush_init(int a, int b, rovo_push_fn callback) {
    note("push_init " + std::to_string(a) + " " + std::to_string(b));
    push = callback;
    return results.push_init;
}

}  // extern "C"

// The simulated cloud service (tools/cloudpeer/cloudservice.py) as a test
// fixture: one process per instance, ordered over its control port, and the
// device world that advances virtual time in steps and lets every service
// instance catch up after each step.
#pragma once

#include <cjson/cJSON.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cloudtest {

class CloudService {
public:
    // port 0: any free port; state: file where delivered messages survive
    // a restart (empty: none).
    explicit CloudService(uint16_t port = 0, const std::string &state = "");
    ~CloudService();
    CloudService(const CloudService &) = delete;
    CloudService &operator=(const CloudService &) = delete;

    uint16_t port() const { return port_; }
    // Sends one order; the answer (owned by the caller through the unique
    // pointer). Fails the test when the service refuses the order.
    std::unique_ptr<cJSON, void (*)(cJSON *)> call(const std::string &json);
    void sync();
    // The events recorded since the last call, as cJSON array items.
    std::vector<std::string> event_kinds();
    std::unique_ptr<cJSON, void (*)(cJSON *)> events();
    void kill();

private:
    pid_t pid_ = -1;
    int ctl_ = -1;
    FILE *out_ = nullptr;
    uint16_t port_ = 0;
    std::string pending_;
};

using Json = std::unique_ptr<cJSON, void (*)(cJSON *)>;

// Log lines of the SDK with the virtual time they were written at.
struct TimedLine {
    uint64_t us;
    std::string text;
};

class TimedLog {
public:
    // fresh: forget the lines written so far.
    explicit TimedLog(bool fresh = true);
    ~TimedLog();
    const std::vector<TimedLine> &lines() const;
    // Lines containing text, in order.
    std::vector<TimedLine> find(const std::string &text) const;
    bool contains(const std::string &text) const { return !find(text).empty(); }
    void clear();
};

// Advances the device world: each step runs virtual time, then lets every
// service handle what arrived.
class World {
public:
    std::vector<CloudService *> services;
    uint64_t step_us = 20'000;
    void step();
    // Steps until pred holds or limit_us of virtual time have passed.
    bool run_until(const std::function<bool()> &pred, uint64_t limit_us);
    void run_for(uint64_t us);
};

std::string hex(const uint8_t *p, size_t n);
std::string hex(const std::vector<uint8_t> &v);
std::string source_dir();
std::string binary_dir();

} // namespace cloudtest

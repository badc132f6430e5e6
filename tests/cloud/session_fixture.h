// A device with a stored account, started against simulated cloud service
// instances behind the virtual network map.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cloud_service.h"
#include "qdv_basic_info.h"
#include "qdv_records.h"
#include "qdv_sdk.h"
#include "sim.h"

namespace cloudtest {

constexpr uint64_t kUin = 144115188075855873ull;
constexpr uint64_t kController = 5551234ull;
constexpr uint32_t kProduct = 1600001234;

struct Candidate {
    const char *address;
    uint16_t port;
    uint32_t timeout_s;
};

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A service instance configured for this device.
    CloudService *start_service(uint16_t port = 0, const std::string &state = "");
    void configure(CloudService *s);
    // The stored account's list for network type 1.
    void set_pushed_list(const std::vector<Candidate> &list);
    void start_sdk();
    bool wait_online(uint64_t limit_us = 120'000'000);
    std::string flash_image_hex() const;

    std::vector<std::unique_ptr<CloudService>> owned_;
    World world_;
    uint8_t device_key_[16];
    uint8_t account_key_[16];
    std::vector<uint8_t> device_id_;
    std::string state_dir_;
};

// Application callbacks, counted per cookie.
struct AppLog {
    std::map<uint32_t, std::vector<uint32_t>> results; // cookie -> results
    std::vector<std::pair<uint64_t, std::string>> points; // from, value
    std::vector<int> bind_status;
    std::vector<int> errors;
};
extern AppLog g_app;
void install_app_callbacks();

} // namespace cloudtest

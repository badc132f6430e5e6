// Heap budget and failure injection; parameter store and raw flash as files
// with failing and torn writes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "hlx_mem.h"
#include "hlx_param.h"
#include "sim.h"

namespace {

class HeapAndStorage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name keep parallel runs and separate tests from sharing flash
        // files; removing the folder first starts from erased flash.
        dir_ = std::filesystem::temp_directory_path() /
               ("hlx_storage_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        boot();
    }
    void TearDown() override
    {
        hlx_sim::reset();
        std::filesystem::remove_all(dir_);
    }
    // Re-resets the simulator on the same folder, standing for a restart: files persist, while RAM
    // state and the heap budget start afresh.
    void boot(size_t heap_budget = 4096)
    {
        hlx_sim::ResetOptions options;
        options.storage_dir = dir_.string();
        options.heap_budget = heap_budget;
        hlx_sim::reset(options);
    }
    // Reads the backing file directly, bypassing hlx_fls_read, to show what actually reached
    // flash.
    std::vector<uint8_t> flash_bytes(uint32_t at, uint32_t n)
    {
        std::ifstream in(hlx_sim::flash_path(), std::ios::binary);
        in.seekg(at);
        std::vector<uint8_t> out(n);
        in.read(reinterpret_cast<char *>(out.data()), n);
        return out;
    }
    std::filesystem::path dir_;
};

TEST_F(HeapAndStorage, HeapKeepsToItsBudgetAndTracksTheHighWaterMark)
{
    void *a = mem_alloc_debug(1000);
    void *b = mem_alloc_debug(3000);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // 1000 + 3000 = 4000 in use, so 97 more would make 4097 and is refused, while 96 fills the
    // budget exactly.
    EXPECT_EQ(mem_alloc_debug(97), nullptr);  // 4,000 of 4,096 in use
    EXPECT_NE(mem_alloc_debug(96), nullptr);
    mem_free_debug(b);
    auto stats = hlx_sim::heap_stats();
    // After freeing b: 1000 + 96 = 1096 in use, the high water is the 4096 reached before, one
    // refused request counts as a failure, and a and the 96-byte block are live.
    EXPECT_EQ(stats.in_use, 1096u);
    EXPECT_EQ(stats.high_water, 4096u);
    EXPECT_EQ(stats.failures, 1u);
    EXPECT_EQ(stats.live_blocks, 2u);
    // A zero-size request gives nullptr, and freeing nullptr must be accepted.
    EXPECT_EQ(mem_alloc_debug(0), nullptr);
    mem_free_debug(nullptr);
}

TEST_F(HeapAndStorage, TheNthAllocationFailsOnlyOnce)
{
    // The third request fails and the fourth succeeds, so the injected fault fires once.
    hlx_sim::heap_fail_nth(3);
    EXPECT_NE(mem_alloc_debug(8), nullptr);
    EXPECT_NE(mem_alloc_debug(8), nullptr);
    EXPECT_EQ(mem_alloc_debug(8), nullptr);
    EXPECT_NE(mem_alloc_debug(8), nullptr);
}

TEST_F(HeapAndStorage, ParametersSurviveARestartOnlyWhenWrittenToFlash)
{
    // In these calls the third argument chooses the working copy (0) or the flash record (1).
    hlx_param_wbgr wbgr{2, 17, {0, 0}};
    ASSERT_EQ(hlx_param_size(HLX_PARAM_ID_WBGR), sizeof wbgr);
    EXPECT_EQ(hlx_param_set(HLX_PARAM_ID_WBGR, &wbgr, 0), 0);
    uint8_t ssid[36] = {4, 'h', 'o', 'm', 'e'};
    EXPECT_EQ(hlx_param_set(HLX_PARAM_ID_SSID, ssid, 1), 0);
    hlx_param_wbgr read{};
    EXPECT_EQ(hlx_param_get(HLX_PARAM_ID_WBGR, &read, 0), 0);
    EXPECT_EQ(read.max_rate, 17);
    // -1 because WBGR has no flash record yet.
    EXPECT_EQ(hlx_param_get(HLX_PARAM_ID_WBGR, &read, 1), -1);  // never stored

    boot();
    EXPECT_EQ(hlx_param_get(HLX_PARAM_ID_WBGR, &read, 0), 0);
    // After a restart the working copy is reloaded from flash; WBGR had no record, so max_rate
    // reads 0, while the SSID written with 1 comes back.
    EXPECT_EQ(read.max_rate, 0);
    uint8_t back[36] = {};
    EXPECT_EQ(hlx_param_get(HLX_PARAM_ID_SSID, back, 0), 0);
    EXPECT_EQ(std::memcmp(back, ssid, sizeof ssid), 0);

    EXPECT_EQ(hlx_param_set(HLX_PARAM_ID_WBGR, &wbgr, 0), 0);
    // to_flash copies working copies into flash records, here for every id.
    EXPECT_EQ(hlx_param_to_flash(HLX_PARAM_ALL), 0);
    boot();
    EXPECT_EQ(hlx_param_get(HLX_PARAM_ID_WBGR, &read, 1), 0);
    EXPECT_EQ(read.bg, 2);

    // Out-of-range ids, null data and an invalid to_flash id are refused with -1.
    EXPECT_EQ(hlx_param_get(HLX_PARAM_ID_COUNT, &read, 0), -1);
    EXPECT_EQ(hlx_param_get(-1, &read, 0), -1);
    EXPECT_EQ(hlx_param_set(HLX_PARAM_ID_WBGR, nullptr, 0), -1);
    EXPECT_EQ(hlx_param_to_flash(HLX_PARAM_ID_COUNT), -1);
}

TEST_F(HeapAndStorage, FailedAndTornParameterWritesAreReportedAndDetected)
{
    hlx_param_wbgr old{1, 3, {0, 0}};
    ASSERT_EQ(hlx_param_set(HLX_PARAM_ID_WBGR, &old, 1), 0);
    hlx_param_wbgr next{2, 9, {0, 0}};

    // The next flash write fails, so the set reports -1.
    hlx_sim::flash_fail_nth_write(1);
    EXPECT_EQ(hlx_param_set(HLX_PARAM_ID_WBGR, &next, 1), -1);
    hlx_param_wbgr stored{};
    ASSERT_EQ(hlx_param_get(HLX_PARAM_ID_WBGR, &stored, 1), 0);
    EXPECT_EQ(stored.bg, 1);  // a failed write leaves the stored record

    // The first write is torn after 2 bytes, so to_flash reports -1 and the damaged record no
    // longer reads back.
    hlx_sim::flash_torn_nth_write(1, 2);
    EXPECT_EQ(hlx_param_to_flash(HLX_PARAM_ID_WBGR), -1);
    EXPECT_EQ(hlx_param_get(HLX_PARAM_ID_WBGR, &stored, 1), -1);  // torn record refused
    boot();
    ASSERT_EQ(hlx_param_get(HLX_PARAM_ID_WBGR, &stored, 0), 0);
    // bg is neither the old 1 nor the new 2.
    EXPECT_EQ(stored.bg, 0);  // boot falls back to a clean record
}

TEST_F(HeapAndStorage, RawFlashIsErasedBoundedAndTearsAtTheGivenByte)
{
    uint8_t buf[8];
    // Untouched flash reads as erased 0xFF.
    ASSERT_EQ(hlx_fls_read(0xE1000, buf, sizeof buf), 0);
    for (uint8_t b : buf) {
        EXPECT_EQ(b, 0xFF);
    }
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(hlx_fls_write(0xE1000, data, sizeof data), 0);
    ASSERT_EQ(hlx_fls_read(0xE1000, buf, sizeof buf), 0);
    EXPECT_EQ(std::memcmp(buf, data, sizeof data), 0);
    EXPECT_EQ(flash_bytes(0xE1000, 8), std::vector<uint8_t>(data, data + 8));

    struct Case {
        uint32_t address;
        uint32_t length;
    } const out_of_range[] = {
        {HLX_FLASH_SIZE, 1}, {HLX_FLASH_SIZE - 4, 8}, {0xFFFFFFF0u, 0x20}, {0, HLX_FLASH_SIZE + 1}};
    for (const auto &c : out_of_range) {
        EXPECT_EQ(hlx_fls_write(c.address, data, c.length), -1) << c.address;
        EXPECT_EQ(hlx_fls_read(c.address, buf, c.length), -1) << c.address;
    }
    EXPECT_EQ(hlx_fls_write(0, nullptr, 1), -1);
    // The last 8 bytes are still in range.
    EXPECT_EQ(hlx_fls_read(HLX_FLASH_SIZE - 8, buf, 8), 0);

    const uint8_t update[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // The second write is torn after 3 bytes: 0x1000 completes, then 0xE1000 gets 9, 9, 9 and
    // keeps its old bytes 4 to 8.
    hlx_sim::flash_torn_nth_write(2, 3);
    EXPECT_EQ(hlx_fls_write(0x1000, update, 8), 0);
    EXPECT_EQ(hlx_fls_write(0xE1000, update, 8), -1);
    EXPECT_EQ(flash_bytes(0xE1000, 8), (std::vector<uint8_t>{9, 9, 9, 4, 5, 6, 7, 8}));
    hlx_sim::flash_fail_nth_write(1);
    EXPECT_EQ(hlx_fls_write(0xE1000, data, 8), -1);
    EXPECT_EQ(flash_bytes(0xE1000, 8), (std::vector<uint8_t>{9, 9, 9, 4, 5, 6, 7, 8}));
    // Four writes reached flash (0xE1000, 0x1000, torn and failed); writes rejected by the bounds
    // or the null check are not counted.
    EXPECT_EQ(hlx_sim::flash_write_count(), 4u);

    boot();  // the same folder: flash content survives a restart
    EXPECT_EQ(flash_bytes(0x1000, 8), std::vector<uint8_t>(update, update + 8));
}

}  // namespace

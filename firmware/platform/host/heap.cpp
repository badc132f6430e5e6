// Heap of the host platform: host memory with a budget, a high-water mark and
// "fail the n-th allocation", so callers' out-of-memory paths can be reached.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "hlx_mem.h"
#include "kernel_internal.h"
#include "sim.h"

namespace hlx_sim {
namespace {

struct Heap {
    std::mutex m;
    std::unordered_map<void *, size_t> blocks;
    HeapStats stats;
    unsigned fail_countdown = 0;  // 0: off
};

Heap &heap()
{
    static Heap h;
    return h;
}

}  // namespace

void heap_reset(size_t budget)
{
    Heap &h = heap();
    std::lock_guard<std::mutex> lock(h.m);
    for (auto &[block, size] : h.blocks) {
        std::free(block);
    }
    h.blocks.clear();
    h.stats = HeapStats{};
    h.stats.budget = budget;
    h.fail_countdown = 0;
}

HeapStats heap_stats()
{
    Heap &h = heap();
    std::lock_guard<std::mutex> lock(h.m);
    HeapStats s = h.stats;
    s.live_blocks = h.blocks.size();
    return s;
}

void heap_set_budget(size_t bytes)
{
    Heap &h = heap();
    std::lock_guard<std::mutex> lock(h.m);
    h.stats.budget = bytes;
}

void heap_fail_nth(unsigned n)
{
    Heap &h = heap();
    std::lock_guard<std::mutex> lock(h.m);
    h.fail_countdown = n;
}

}  // namespace hlx_sim

using hlx_sim::heap;

extern "C" void *mem_alloc_debug(size_t size)
{
    auto &h = heap();
    std::lock_guard<std::mutex> lock(h.m);
    if (size == 0) {
        return nullptr;
    }
    bool injected = false;
    if (h.fail_countdown != 0) {
        injected = --h.fail_countdown == 0;
    }
    if (injected || size > h.stats.budget - h.stats.in_use || h.stats.in_use > h.stats.budget) {
        ++h.stats.failures;
        return nullptr;
    }
    void *block = std::malloc(size);
    if (!block) {
        ++h.stats.failures;
        return nullptr;
    }
    // Fresh blocks are not zero on the module either: callers must clear them.
    std::memset(block, 0xA5, size);
    h.blocks[block] = size;
    h.stats.in_use += size;
    ++h.stats.allocations;
    if (h.stats.in_use > h.stats.high_water) {
        h.stats.high_water = h.stats.in_use;
    }
    return block;
}

extern "C" void mem_free_debug(void *block)
{
    if (!block) {
        return;
    }
    auto &h = heap();
    std::lock_guard<std::mutex> lock(h.m);
    auto it = h.blocks.find(block);
    if (it == h.blocks.end()) {
        // A block the heap never gave out (or freed twice): refusing it keeps
        // the heap intact where the module's allocator would be corrupted.
        std::abort();
    }
    h.stats.in_use -= it->second;
    h.blocks.erase(it);
    std::free(block);
}

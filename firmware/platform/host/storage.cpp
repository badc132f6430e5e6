// Flash and parameter store of the host platform, kept as files in a folder
// the test chooses: flash.bin (HLX_FLASH_SIZE bytes, erased = 0xFF) and one
// param_<id>.bin per stored parameter. Writes can be made to fail outright or
// to tear (only the first k bytes reach the file).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "hlx_param.h"
#include "kernel_internal.h"
#include "sim.h"

namespace hlx_sim {
namespace {

struct Storage {
    // A folder made here goes with the process: tests leave nothing behind.
    ~Storage()
    {
        if (own_dir && !dir.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    }
    std::string dir;
    bool own_dir = false;
    unsigned fail_countdown = 0;
    unsigned torn_countdown = 0;
    uint32_t torn_keep = 0;
    size_t writes = 0;
    std::vector<uint8_t> working[HLX_PARAM_ID_COUNT];
};

Storage &storage()
{
    static Storage s;
    return s;
}

// Record sizes of the parameter ids; ids not listed hold a 4-byte value.
uint32_t param_record_size(int id)
{
    switch (id) {
    case HLX_PARAM_ID_SSID:
    case HLX_PARAM_ID_ORIGIN_SSID:
    case HLX_PARAM_ID_SOFTAP_SSID:
        return 36;  // 32 bytes, length byte, padding
    case HLX_PARAM_ID_KEY:
    case HLX_PARAM_ID_ORIGIN_KEY:
    case HLX_PARAM_ID_SOFTAP_KEY:
    case HLX_PARAM_ID_SOFTAP_PSK:
        return 68;  // 64 bytes, length, index, format, padding
    case HLX_PARAM_ID_IP:
    case HLX_PARAM_ID_SOFTAP_IP:
        return 24;  // dhcp flag, padding, address, mask, gateway, dns 1, dns 2
    case HLX_PARAM_ID_WPS:
        return 12;  // 8 PIN characters, length, padding
    case HLX_PARAM_ID_BSSID:
        return 8;
    case HLX_PARAM_ID_DNSNAME:
        return 36;
    default:
        return 4;
    }
}

void create_erased_flash();

// The folder of the storage files; a temporary one is made on first use when
// the test chose none.
const std::string &ensure_dir()
{
    Storage &s = storage();
    if (s.dir.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "hlx_storage_XXXXXX").string();
        const char *made = mkdtemp(pattern.data());
        s.dir = made ? made : std::filesystem::temp_directory_path().string();
        s.own_dir = made != nullptr;
        create_erased_flash();
    }
    return s.dir;
}

std::string param_path(int id)
{
    return ensure_dir() + "/param_" + std::to_string(id) + ".bin";
}

enum class WriteFate { Whole, Fail, Torn };

// Decides what happens to the next write to the flash device.
WriteFate next_write_fate()
{
    Storage &s = storage();
    ++s.writes;
    WriteFate fate = WriteFate::Whole;
    if (s.fail_countdown != 0 && --s.fail_countdown == 0) {
        fate = WriteFate::Fail;
    }
    if (s.torn_countdown != 0 && --s.torn_countdown == 0 && fate == WriteFate::Whole) {
        fate = WriteFate::Torn;
    }
    return fate;
}

bool read_file(const std::string &path, std::vector<uint8_t> &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void create_erased_flash()
{
    std::string path = storage().dir + "/flash.bin";
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) == HLX_FLASH_SIZE) {
        return;
    }
    std::vector<uint8_t> erased(HLX_FLASH_SIZE, 0xFF);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(erased.data()), erased.size());
}

// Loads the working copies from the stored records, as the module does at
// boot; an absent or malformed record leaves zeros.
void load_working_copies()
{
    Storage &s = storage();
    for (int id = 0; id < HLX_PARAM_ID_COUNT; ++id) {
        std::vector<uint8_t> stored;
        s.working[id].assign(param_record_size(id), 0);
        if (!s.dir.empty() && read_file(param_path(id), stored) && stored.size() == s.working[id].size()) {
            s.working[id] = stored;
        }
    }
}

bool store_param(int id)
{
    Storage &s = storage();
    const std::vector<uint8_t> &record = s.working[id];
    WriteFate fate = next_write_fate();
    if (fate == WriteFate::Fail) {
        return false;
    }
    size_t length = fate == WriteFate::Torn ? std::min<size_t>(s.torn_keep, record.size()) : record.size();
    std::ofstream out(param_path(id), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(record.data()), static_cast<std::streamsize>(length));
    out.close();
    return fate == WriteFate::Whole && out.good();
}

}  // namespace

void storage_reset(const std::string &dir)
{
    Storage &s = storage();
    if (s.own_dir && !s.dir.empty() && s.dir != dir) {
        std::error_code ec;
        std::filesystem::remove_all(s.dir, ec);
    }
    s.own_dir = false;
    s.dir = dir;
    if (!dir.empty()) {
        std::filesystem::create_directories(dir);
        create_erased_flash();
    }
    s.fail_countdown = 0;
    s.torn_countdown = 0;
    s.torn_keep = 0;
    s.writes = 0;
    load_working_copies();
}

std::string storage_dir()
{
    return ensure_dir();
}

std::string flash_path()
{
    return ensure_dir() + "/flash.bin";
}

void flash_fail_nth_write(unsigned n)
{
    storage().fail_countdown = n;
}

void flash_torn_nth_write(unsigned n, uint32_t keep_bytes)
{
    storage().torn_countdown = n;
    storage().torn_keep = keep_bytes;
}

size_t flash_write_count()
{
    return storage().writes;
}

}  // namespace hlx_sim

using namespace hlx_sim;

extern "C" {

u32 hlx_param_size(int id)
{
    return id >= 0 && id < HLX_PARAM_ID_COUNT ? param_record_size(id) : 0;
}

int hlx_param_get(int id, void *buf, int from_flash)
{
    if (id < 0 || id >= HLX_PARAM_ID_COUNT || !buf) {
        return -1;
    }
    const std::vector<uint8_t> &working = storage().working[id];
    if (working.empty()) {
        return -1;  // the store was never set up: nothing to give
    }
    if (!from_flash) {
        std::memcpy(buf, working.data(), working.size());
        return 0;
    }
    std::vector<uint8_t> stored;
    if (!read_file(param_path(id), stored) || stored.size() != working.size()) {
        return -1;
    }
    std::memcpy(buf, stored.data(), stored.size());
    return 0;
}

int hlx_param_set(int id, const void *buf, int to_flash)
{
    if (id < 0 || id >= HLX_PARAM_ID_COUNT || !buf) {
        return -1;
    }
    std::vector<uint8_t> &working = storage().working[id];
    std::memcpy(working.data(), buf, working.size());
    return to_flash && !store_param(id) ? -1 : 0;
}

int hlx_param_to_flash(int id)
{
    if (id == HLX_PARAM_ALL) {
        int result = 0;
        for (int i = 0; i < HLX_PARAM_ID_COUNT; ++i) {
            if (!store_param(i)) {
                result = -1;
            }
        }
        return result;
    }
    if (id < 0 || id >= HLX_PARAM_ID_COUNT) {
        return -1;
    }
    return store_param(id) ? 0 : -1;
}

int hlx_fls_read(u32 address, void *buf, u32 length)
{
    if (!buf || address > HLX_FLASH_SIZE || length > HLX_FLASH_SIZE - address) {
        return -1;
    }
    int fd = ::open(flash_path().c_str(), O_RDONLY);
    if (fd < 0) {
        return -1;
    }
    ssize_t got = ::pread(fd, buf, length, address);
    ::close(fd);
    return got == static_cast<ssize_t>(length) ? 0 : -1;
}

int hlx_fls_write(u32 address, const void *buf, u32 length)
{
    if (!buf || address > HLX_FLASH_SIZE || length > HLX_FLASH_SIZE - address) {
        return -1;
    }
    WriteFate fate = next_write_fate();
    if (fate == WriteFate::Fail) {
        return -1;
    }
    u32 to_write = fate == WriteFate::Torn ? std::min(storage().torn_keep, length) : length;
    int fd = ::open(flash_path().c_str(), O_WRONLY);
    if (fd < 0) {
        return -1;
    }
    ssize_t put = to_write ? ::pwrite(fd, buf, to_write, address) : 0;
    ::close(fd);
    return fate == WriteFate::Whole && put == static_cast<ssize_t>(length) ? 0 : -1;
}

}  // extern "C"

/*
 * While a LogCapture is alive, the SDK's log sink appends each line to one file-wide list.
 * contains() and all() read that list, and the destructor detaches the sink and empties it. seal()
 * encrypts into a buffer sized for the largest overhead, then shrinks it to the length the cipher
 * reports.
 */
#include "cloud_test_util.h"

#include "qdv_tea.h"

namespace cloudtest {

namespace {
std::vector<std::string> g_lines;
}

LogCapture::LogCapture() { qdv_log_set_sink(&LogCapture::sink); }
LogCapture::~LogCapture() { qdv_log_set_sink(nullptr); g_lines.clear(); }

void LogCapture::sink(int, const char *line) { g_lines.emplace_back(line); }

bool LogCapture::contains(const std::string &text) const
{
    for (const auto &l : g_lines)
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

std::string LogCapture::all() const
{
    std::string s;
    for (const auto &l : g_lines)
        s += l + "\n";
    return s;
}

void LogCapture::clear() { g_lines.clear(); }

Bytes seal(const Bytes &plain, const uint8_t *key)
{
    Bytes out(plain.size() + QDV_TEA_OVERHEAD_MAX);
    int n = int(out.size());
    ku_symmetry_encrypt2(plain.data(), int(plain.size()), key, out.data(), &n);
    out.resize(size_t(n));
    return out;
}

} // namespace cloudtest

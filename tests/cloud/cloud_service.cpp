/*
 * Runs the Python cloud peer as a child process, reads the device and control ports it prints on
 * its first line of output, and talks to it over a loopback TCP connection, one JSON line per
 * order and one per answer. CloudService owns the child's pid, its output stream and the control
 * socket; kill releases all three and is also run by the destructor. TimedLog routes the SDK's log
 * lines into one process-wide list stamped with virtual time. World runs virtual time in steps and
 * sends sync to each registered service after every step.
 */
#include "cloud_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <gtest/gtest.h>

#include "qdv_log.h"
#include "sim.h"

extern char **environ;

namespace cloudtest {

std::string source_dir()
{
    // The environment variable wins; otherwise the directory fixed at build time is used.
    const char *s = getenv("TORVIX_SOURCE_DIR");
    return s ? s : TORVIX_SOURCE_DIR_DEFAULT;
}

std::string binary_dir()
{
    const char *s = getenv("TORVIX_BINARY_DIR");
    return s ? s : TORVIX_BINARY_DIR_DEFAULT;
}

// Two lower-case digits per byte, high nibble first: {0xAB, 0x01} gives "ab01".
std::string hex(const uint8_t *p, size_t n)
{
    static const char *d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

std::string hex(const std::vector<uint8_t> &v) { return hex(v.data(), v.size()); }

CloudService::CloudService(uint16_t port, const std::string &state)
{
    int pipefd[2];
    if (pipe(pipefd) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's stdout becomes the pipe's write end, and the child closes its copy of the read
    // end.
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    posix_spawn_file_actions_addclose(&fa, pipefd[0]);
    const std::string script = source_dir() + "/tools/cloudpeer/cloudservice.py";
    const std::string port_text = std::to_string(port);
    std::vector<const char *> argv = {"/usr/bin/python3", script.c_str(), "--port", port_text.c_str()};
    if (!state.empty()) {
        argv.push_back("--state");
        argv.push_back(state.c_str());
    }
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, const_cast<char *const *>(argv.data()), environ) != 0)
        throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&fa);
    // The parent closes its write end, so if the child exits before printing, fscanf hits end of
    // file instead of waiting forever.
    close(pipefd[1]);
    out_ = fdopen(pipefd[0], "r");
    unsigned dev = 0, ctl = 0;
    // The child's first output must be "ports DEV CTL": the device port is kept for port(), and
    // the control port is connected to next.
    if (fscanf(out_, "ports %u %u", &dev, &ctl) != 2)
        throw std::runtime_error("service did not start");
    port_ = uint16_t(dev);
    ctl_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(ctl));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(ctl_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        throw std::runtime_error("control connect");
}

CloudService::~CloudService() { kill(); }

void CloudService::kill()
{
    if (ctl_ >= 0)
        close(ctl_);
    ctl_ = -1;
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    if (out_)
        fclose(out_);
    out_ = nullptr;
}

Json CloudService::call(const std::string &json)
{
    std::string line = json + "\n";
    // MSG_NOSIGNAL makes a closed peer return an error rather than raise SIGPIPE in the test
    // process.
    if (send(ctl_, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size())) {
        ADD_FAILURE() << "control send failed";
        return Json(cJSON_CreateObject(), cJSON_Delete);
    }
    std::string answer;
    for (;;) {
        // Answers end in '\n'; bytes received after that newline stay in pending_ for the next
        // call.
        size_t nl = pending_.find('\n');
        if (nl != std::string::npos) {
            answer = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            break;
        }
        char buf[65536];
        ssize_t n = recv(ctl_, buf, sizeof buf, 0);
        if (n <= 0) {
            ADD_FAILURE() << "control connection closed";
            return Json(cJSON_CreateObject(), cJSON_Delete);
        }
        pending_.append(buf, size_t(n));
    }
    Json j(cJSON_Parse(answer.c_str()), cJSON_Delete);
    // The answer must parse and contain "ok": true; otherwise the test fails and the caller gets
    // an empty object.
    if (!j || !cJSON_IsTrue(cJSON_GetObjectItem(j.get(), "ok"))) {
        ADD_FAILURE() << "service refused " << json << ": " << answer;
        return Json(cJSON_CreateObject(), cJSON_Delete);
    }
    return j;
}

void CloudService::sync() { call(R"({"op":"sync"})"); }

Json CloudService::events() { return call(R"({"op":"events"})"); }

std::vector<std::string> CloudService::event_kinds()
{
    std::vector<std::string> kinds;
    Json j = events();
    const cJSON *e;
    cJSON_ArrayForEach(e, cJSON_GetObjectItem(j.get(), "events"))
        kinds.push_back(cJSON_GetObjectItem(e, "kind")->valuestring);
    return kinds;
}

namespace {

// A global list, so lines collected while one TimedLog is alive can still be read by the next one
// created with fresh false.
std::vector<TimedLine> g_lines;
std::mutex g_lines_lock;

void sink(int, const char *line)
{
    std::lock_guard<std::mutex> l(g_lines_lock);
    g_lines.push_back({hlx_sim::now_us(), line});
}

} // namespace

TimedLog::TimedLog(bool fresh)
{
    if (fresh)
        clear();
    // Only one sink is active at a time; the destructor removes it.
    qdv_log_set_sink(sink);
}

TimedLog::~TimedLog() { qdv_log_set_sink(nullptr); }

const std::vector<TimedLine> &TimedLog::lines() const { return g_lines; }

std::vector<TimedLine> TimedLog::find(const std::string &text) const
{
    std::vector<TimedLine> out;
    for (const TimedLine &l : g_lines)
        if (l.text.find(text) != std::string::npos)
            out.push_back(l);
    return out;
}

void TimedLog::clear() { g_lines.clear(); }

void World::step()
{
    hlx_sim::run_for(step_us);
    for (CloudService *s : services)
        s->sync();
}

bool World::run_until(const std::function<bool()> &pred, uint64_t limit_us)
{
    // pred is checked before each step, so a pred that already holds returns true without
    // advancing time; the deadline can be passed by up to one step_us.
    const uint64_t end = hlx_sim::now_us() + limit_us;
    while (!pred()) {
        if (hlx_sim::now_us() >= end)
            return false;
        step();
    }
    return true;
}

void World::run_for(uint64_t us)
{
    // Whole steps only, so time can overshoot: 50000 µs with 20000 µs steps runs three steps,
    // 60000 µs in all.
    const uint64_t end = hlx_sim::now_us() + us;
    while (hlx_sim::now_us() < end)
        step();
}

} // namespace cloudtest

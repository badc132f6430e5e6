/*
 * Platform layer for the firmware on an RTOS with lwIP sockets and a raw flash driver: heap,
 * threads, mutexes, tick-based time, two flash records and TCP/UDP sockets. The account record is
 * a u32 little-endian length followed by that many bytes. The device record is a magic word
 * followed by length-prefixed blobs and u32 values, laid out in RAM by DeviceArea and written with
 * the magic last. TCP sockets are non-blocking: connect, receive and send each wait through select
 * with a time limit, and hard errors close the socket so that qdv_tcp_is_open reports it. Times
 * come from the tick count, not from a wall clock.
 */
#include "qdv_sys.h"

#include <errno.h>
#include <string.h>

#include "hlx_mem.h"
#include "hlx_os.h"
#include "hlx_param.h"
#include "hlx_rtos.h"
#include "hlx_sockets.h"
#include "qdv_log.h"
#include "qdv_rand.h"

// Keeps the stack block the task was created on, so qdv_thread_destroy can free it together with
// the thread record.
struct qdv_thread {
    TaskHandle_t task;
    void *stack;
};

struct qdv_mutex {
    SemaphoreHandle_t sem;
};

struct qdv_tcp_socket {
    int fd;
};

namespace {

constexpr uint32_t kFlashChunk = 64;

// Byte 3 is widened to uint32_t before the 24-bit shift, so a value of 0x80 or more does not land
// in the sign bit of an int.
uint32_t get_le32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }

void put_le32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// *v is written only when the flash read returns 0; the driver's result is passed back either way.
int read_le32(uint32_t addr, uint32_t *v)
{
    uint8_t b[4];
    int ret = hlx_fls_read(addr, b, 4);
    if (ret == 0)
        *v = get_le32(b);
    return ret;
}

int write_le32(uint32_t addr, uint32_t v)
{
    uint8_t b[4];
    put_le32(b, v);
    return hlx_fls_write(addr, b, 4);
}

/* Compares n bytes of flash at addr with data, a chunk at a time.
 * 0 identical, 1 different, -1 flash error. */
int flash_compare(uint32_t addr, const uint8_t *data, uint32_t n)
{
    uint8_t chunk[kFlashChunk];
    for (uint32_t at = 0; at < n; at += kFlashChunk) {
        // The last chunk is short: n = 150 reads 64, 64 and then 22 bytes.
        const uint32_t len = n - at < kFlashChunk ? n - at : kFlashChunk;
        if (hlx_fls_read(addr + at, chunk, len) != 0)
            return -1;
        if (memcmp(chunk, data + at, len) != 0)
            return 1;
    }
    return 0;
}

void close_fd(int *fd)
{
    // Leaves fd at -1, so a second call closes nothing and qdv_tcp_is_open reports the socket as
    // closed.
    if (*fd >= 0)
        closesocket(*fd);
    *fd = -1;
}

/* Waits up to ms for fd to become readable or writable: 1 ready, 0 not. */
int wait_ready(int fd, bool write, uint32_t ms)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    struct timeval tv;
    // ms is split for select, e.g. 2500 becomes 2 s and 500000 us. Only one of the read or write
    // sets is passed, chosen by write.
    tv.tv_sec = (long)(ms / 1000);
    tv.tv_usec = (long)((ms % 1000) * 1000);
    int n = select(fd + 1, write ? nullptr : &set, write ? &set : nullptr, nullptr, &tv);
    return n > 0 && FD_ISSET(fd, &set);
}

bool fill_addr(struct sockaddr_in *sa, const char *address, uint16_t port)
{
    // A null address leaves sin_addr at zero and still succeeds; text that inet_pton4 cannot parse
    // gives false.
    memset(sa, 0, sizeof *sa);
    sa->sin_len = sizeof *sa;
    sa->sin_family = AF_INET;
    sa->sin_port = htons(port);
    if (!address)
        return true;
    uint8_t ip[4];
    if (!inet_pton4(address, ip))
        return false;
    memcpy(&sa->sin_addr.s_addr, ip, 4);
    return true;
}

// The unsigned tick difference stays right across a counter wrap. Ticks become ms by whole ms per
// tick, e.g. at 100 ticks per second 37 ticks give 370 ms.
uint32_t elapsed_ms_since(TickType_t start) { return (uint32_t)(xTaskGetTickCount() - start) * (1000u / QDV_TICKS_PER_SEC); }

/* Device record writer/reader over the flash area at 0xE2000. */
struct DeviceArea {
    // An offset into the device area used in both directions: put and put32 lay bytes into a RAM
    // image at this offset, while get32 and get_blob read flash at it.
    uint32_t pos;

    // Written as a subtraction so pos + n cannot overflow. This works because pos never passes
    // QDV_DEVICE_AREA_SIZE, since every advance is checked first.
    bool room(uint32_t n) const { return n <= QDV_DEVICE_AREA_SIZE - pos; }

    int put(uint8_t *image, const void *data, uint32_t n)
    {
        if (!room(n))
            return -1;
        // Zero bytes need no source, so put_text may pass a null pointer with length 0.
        if (n)
            memcpy(image + pos, data, n);
        pos += n;
        return 0;
    }

    int put32(uint8_t *image, uint32_t v)
    {
        uint8_t b[4];
        put_le32(b, v);
        return put(image, b, 4);
    }

    int get32(uint32_t *v)
    {
        if (!room(4))
            return -1;
        int ret = read_le32(QDV_DEVICE_FLASH_ADDR + pos, v);
        // pos advances even when the read failed; callers stop at the first nonzero result.
        pos += 4;
        return ret;
    }

    /* A u32 length and that many bytes, allocated with a terminating zero;
     * the length must lie within the area. */
    int get_blob(uint8_t **out, uint32_t *len)
    {
        int ret = get32(len);
        if (ret != 0)
            return ret;
        if (!room(*len)) {
            qdv_log(QDV_LOG_ERROR, "qdv_read_device_info length[%u] beyond the record", (unsigned)*len);
            return -1;
        }
        // One extra byte holds the terminating zero; the caller owns the block and releases it
        // through qdv_free_device_info.
        uint8_t *p = (uint8_t *)qdv_malloc(*len + 1);
        if (!p)
            return -1;
        ret = hlx_fls_read(QDV_DEVICE_FLASH_ADDR + pos, p, *len);
        if (ret != 0) {
            qdv_free(p);
            return ret;
        }
        p[*len] = 0;
        pos += *len;
        *out = p;
        return 0;
    }
};

// Stores a u32 length and then the bytes; a null pointer is refused only when the length is
// nonzero.
int put_text(DeviceArea &a, uint8_t *image, const void *p, uint32_t n)
{
    if (n && !p)
        return -1;
    return a.put32(image, n) == 0 && a.put(image, p, n) == 0 ? 0 : -1;
}

} // namespace

extern "C" {

void *qdv_malloc(size_t size) { return mem_alloc_debug(size); }
void qdv_free(void *block) { mem_free_debug(block); }

qdv_thread *qdv_thread_create(int priority, uint32_t stack_size, qdv_thread_entry entry, void *arg)
{
    // Priority must be 0..16, and the stack size in bytes must give a word count that fits in 16
    // bits, e.g. 4096 bytes become 1024 words.
    if (!entry || priority < 0 || priority > 16 || stack_size < 4 || stack_size / 4 > 0xFFFF)
        return nullptr;
    qdv_thread *t = (qdv_thread *)qdv_malloc(sizeof(qdv_thread));
    void *stack = qdv_malloc(stack_size);
    qdv_log(QDV_LOG_INFO, "qdv_thread_create : priority[%d], stack_size[%d], taskStack[%p]\n", priority,
            (int)stack_size, stack);
    if (!t || !stack) {
        qdv_free(t);
        qdv_free(stack);
        return nullptr;
    }
    t->stack = stack;
    t->task = nullptr;
    qdv_rand_stir(xTaskGetTickCount() ^ (uint32_t)(uintptr_t)stack);
    // The RTOS priority is inverted as 16 - priority, so 0 maps to 16 and 16 to 0; the task runs
    // on the stack block allocated above.
    if (xTaskGenericCreate(entry, "qdv", (u16)(stack_size / 4), arg, (UBaseType_t)(16 - priority), &t->task,
                           (StackType_t *)stack, nullptr) != pdPASS) {
        qdv_free(stack);
        qdv_free(t);
        return nullptr;
    }
    return t;
}

void qdv_thread_destroy(qdv_thread *thread)
{
    if (!thread)
        return;
    /* Deleting the calling thread does not return: its blocks stay. */
    vTaskDelete(thread->task);
    qdv_free(thread->stack);
    qdv_free(thread);
}

// ms becomes whole ticks, rounding down: at 100 ticks per second, 25 ms sleeps 2 ticks and
// anything below 10 ms sleeps 0.
void qdv_sleep(uint32_t ms) { vTaskDelay(ms / (1000u / QDV_TICKS_PER_SEC)); }

qdv_mutex *qdv_mutex_create(void)
{
    qdv_mutex *m = (qdv_mutex *)qdv_malloc(sizeof(qdv_mutex));
    if (!m)
        return nullptr;
    m->sem = xSemaphoreCreateMutex();
    if (!m->sem) {
        qdv_free(m);
        return nullptr;
    }
    return m;
}

int qdv_mutex_lock(qdv_mutex *m)
{
    // Refused from interrupt context; otherwise it waits with no time limit.
    if (!m || hlx_get_isr_count())
        return -1;
    return xSemaphoreTake(m->sem, portMAX_DELAY) == pdPASS ? 0 : -1;
}

int qdv_mutex_unlock(qdv_mutex *m)
{
    if (!m)
        return -1;
    if (hlx_get_isr_count()) {
        qdv_log(QDV_LOG_ERROR, "qdv_mutex_unlock refused in an interrupt handler");
        return -1;
    }
    return xSemaphoreGive(m->sem) == pdPASS ? 0 : -1;
}

void qdv_mutex_destroy(qdv_mutex *m)
{
    if (!m)
        return;
    vSemaphoreDelete(m->sem);
    qdv_free(m);
}

int qdv_gettimeofday(qdv_timeval *tv)
{
    if (!tv)
        return -1;
    // Time since the tick counter started, e.g. at 100 ticks per second 12345 ticks give 123 s and
    // 450000 us.
    const TickType_t ticks = xTaskGetTickCountFromISR();
    tv->tv_sec = (int32_t)(ticks / QDV_TICKS_PER_SEC);
    tv->tv_usec = (int32_t)((ticks % QDV_TICKS_PER_SEC) * (1000000u / QDV_TICKS_PER_SEC));
    return 0;
}

int32_t qdv_time_get_local(void)
{
    qdv_timeval tv;
    return qdv_gettimeofday(&tv) == 0 ? tv.tv_sec : -1;
}

uint64_t qdv_time_get_sysclock(void)
{
    qdv_timeval tv;
    qdv_gettimeofday(&tv);
    return (uint64_t)(uint32_t)tv.tv_sec * 1000u + (uint32_t)tv.tv_usec / 1000u;
}

int qdv_read_basicinfo(uint8_t *buf, uint32_t cap)
{
    uint32_t total = 0;
    int ret = read_le32(QDV_ACCOUNT_FLASH_ADDR, &total);
    qdv_log(QDV_LOG_INFO, "qdv_read_basicinfo : hlx_fls_read ret=%d, total=%d", ret, (int)total);
    // The stored length must fit both the caller's buffer and the area after the length word; the
    // return value is the byte count.
    if (ret != 0 || !buf || total > cap || total > QDV_ACCOUNT_AREA_SIZE - 4)
        return -1;
    ret = hlx_fls_read(QDV_ACCOUNT_FLASH_ADDR + 4, buf, total);
    qdv_log(QDV_LOG_INFO, "qdv_read_basicinfo : hlx_fls_read ret=%d, count=%d", ret, (int)total);
    return ret == 0 ? (int)total : -1;
}

int qdv_write_basicinfo(const uint8_t *buf, uint32_t n)
{
    if (!buf || n > QDV_ACCOUNT_AREA_SIZE - 4)
        return -1;
    uint32_t stored = 0;
    // Flash is written only when the stored length or bytes differ. A flash error while comparing
    // gives -1, which is not 0, so the record is written anyway.
    int same = read_le32(QDV_ACCOUNT_FLASH_ADDR, &stored) == 0 && stored == n
                   ? flash_compare(QDV_ACCOUNT_FLASH_ADDR + 4, buf, n)
                   : 1;
    qdv_log(QDV_LOG_INFO, "qdv_write_basicinfo : qdv_memcmp ret=%d", same);
    if (same == 0)
        return (int)n;
    /* Body first, length last: a write torn in the body leaves a length
     * whose record fails its checks, never a length over foreign bytes. */
    int ret = hlx_fls_write(QDV_ACCOUNT_FLASH_ADDR + 4, buf, n);
    if (ret == 0)
        ret = write_le32(QDV_ACCOUNT_FLASH_ADDR, n);
    qdv_log(QDV_LOG_INFO, "qdv_write_basicinfo : hlx_fls_write ret=%d, count=%d", ret, (int)n);
    return ret == 0 ? (int)n : -1;
}

int qdv_erase_basicinfo(const uint8_t *data, uint32_t n)
{
    // Unlike qdv_write_basicinfo, this overwrites the whole area with the data followed by zeros.
    // For example, n = 10 puts 10 data bytes and 54 zeros in the first chunk and zeros in every
    // later one.
    if ((n && !data) || n > QDV_ACCOUNT_AREA_SIZE - 4)
        return -1;
    /* The length goes first here: a record no longer valid is better than
     * old secrets left readable should the erasure stop half-way. */
    if (write_le32(QDV_ACCOUNT_FLASH_ADDR, 0) != 0)
        return -1;
    uint8_t chunk[kFlashChunk];
    const uint32_t area = QDV_ACCOUNT_AREA_SIZE - 4;
    for (uint32_t at = 0; at < area; at += kFlashChunk) {
        const uint32_t len = area - at < kFlashChunk ? area - at : kFlashChunk;
        memset(chunk, 0, sizeof chunk);
        if (at < n)
            memcpy(chunk, data + at, n - at < len ? n - at : len);
        if (hlx_fls_write(QDV_ACCOUNT_FLASH_ADDR + 4 + at, chunk, len) != 0)
            return -1;
    }
    return write_le32(QDV_ACCOUNT_FLASH_ADDR, n) == 0 ? (int)n : -1;
}

int qdv_write_device_info(const qdv_device_info *r)
{
    if (!r)
        return -1;
    // The image spans the whole area, so the room checks in DeviceArea keep every put inside it;
    // the first 4 bytes are reserved for the magic and never copied.
    uint8_t *image = (uint8_t *)qdv_malloc(QDV_DEVICE_AREA_SIZE);
    if (!image)
        return -1;
    DeviceArea a{4};
    // The field order here must match the reads in qdv_read_device_info.
    int ok = put_text(a, image, r->text1, r->text1_len) == 0 && a.put32(image, r->value1) == 0 &&
             put_text(a, image, r->text2, r->text2_len) == 0 && put_text(a, image, r->text3, r->text3_len) == 0 &&
             put_text(a, image, r->text4, r->text4_len) == 0 && a.put32(image, r->value2) == 0 &&
             a.put32(image, r->value3) == 0 && put_text(a, image, r->bytes1, r->bytes1_len) == 0 &&
             put_text(a, image, r->bytes2, r->bytes2_len) == 0;
    int ret = -1;
    if (ok) {
        /* The fields first, the magic last: a torn write is not taken. */
        ret = write_le32(QDV_DEVICE_FLASH_ADDR, 0);
        if (ret == 0)
            ret = hlx_fls_write(QDV_DEVICE_FLASH_ADDR + 4, image + 4, a.pos - 4);
        if (ret == 0)
            ret = write_le32(QDV_DEVICE_FLASH_ADDR, QDV_DEVICE_MAGIC);
    }
    qdv_free(image);
    return ret;
}

int qdv_read_device_info(qdv_device_info *r)
{
    if (!r)
        return -1;
    // Zeroing first means fields not yet read hold null pointers and zero lengths when the cleanup
    // below runs.
    memset(r, 0, sizeof *r);
    DeviceArea a{0};
    uint32_t magic = 0;
    int ret = a.get32(&magic);
    if (ret != 0)
        return ret;
    if (magic != QDV_DEVICE_MAGIC) {
        qdv_log(QDV_LOG_ERROR, "qdv_read_device_info magic error!");
        return QDV_READ_DEVICE_BAD_MAGIC;
    }
    ret = a.get_blob((uint8_t **)&r->text1, &r->text1_len);
    if (ret == 0) ret = a.get32(&r->value1);
    if (ret == 0) ret = a.get_blob((uint8_t **)&r->text2, &r->text2_len);
    if (ret == 0) ret = a.get_blob((uint8_t **)&r->text3, &r->text3_len);
    if (ret == 0) ret = a.get_blob((uint8_t **)&r->text4, &r->text4_len);
    if (ret == 0) ret = a.get32(&r->value2);
    if (ret == 0) ret = a.get32(&r->value3);
    if (ret == 0) ret = a.get_blob(&r->bytes1, &r->bytes1_len);
    if (ret == 0) ret = a.get_blob(&r->bytes2, &r->bytes2_len);
    // A failure part-way frees the blocks already read and zeroes the record.
    if (ret != 0)
        qdv_free_device_info(r);
    return ret;
}

void qdv_free_device_info(qdv_device_info *r)
{
    if (!r)
        return;
    qdv_free(r->text1);
    qdv_free(r->text2);
    qdv_free(r->text3);
    qdv_free(r->text4);
    qdv_free(r->bytes1);
    qdv_free(r->bytes2);
    memset(r, 0, sizeof *r);
}

qdv_tcp_socket *qdv_tcp_socket_create(void)
{
    qdv_tcp_socket *s = (qdv_tcp_socket *)qdv_malloc(sizeof(qdv_tcp_socket));
    if (s)
        s->fd = -1;
    return s;
}

void qdv_tcp_socket_destroy(qdv_tcp_socket *sock)
{
    if (!sock)
        return;
    close_fd(&sock->fd);
    qdv_free(sock);
}

int qdv_tcp_is_open(const qdv_tcp_socket *sock) { return sock && sock->fd >= 0; }

int qdv_tcp_connect(qdv_tcp_socket *sock, const char *address, uint16_t port, uint32_t ms)
{
    if (!sock)
        return -1;
    // Any earlier connection is closed first; on each failure below, fd is -1 again.
    close_fd(&sock->fd);
    struct sockaddr_in sa;
    // A null address is refused here even though fill_addr would accept one.
    if (!address || !fill_addr(&sa, address, port))
        return -1;
    sock->fd = socket(AF_INET, SOCK_STREAM, 0);
    if (sock->fd < 0) {
        sock->fd = -1;
        return -1;
    }
    int flags = lwip_fcntl(sock->fd, F_GETFL, 0);
    if (flags < 0 || lwip_fcntl(sock->fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        close_fd(&sock->fd);
        return -1;
    }
    /* Every send is one whole request: holding it back for the peer's
     * acknowledgement of the previous one only delays the exchange. */
    int nodelay = 1;
    setsockopt(sock->fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, sizeof nodelay);
    // Because the socket is non-blocking, connect may return EINPROGRESS; the outcome then comes
    // from waiting until it is writable and reading SO_ERROR.
    if (connect(sock->fd, (struct sockaddr *)&sa, sizeof sa) == 0)
        return 0;
    if (errno != EINPROGRESS || !wait_ready(sock->fd, true, ms)) {
        close_fd(&sock->fd);
        return -1;
    }
    int error = 0;
    socklen_t len = sizeof error;
    if (getsockopt(sock->fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
        close_fd(&sock->fd);
        return -1;
    }
    return 0;
}

int qdv_tcp_recv(qdv_tcp_socket *sock, uint8_t *buf, uint32_t size, uint32_t ms)
{
    if (!qdv_tcp_is_open(sock) || !buf || size == 0)
        return -1;
    // 0 means nothing arrived within ms or the error was transient. A closed peer (recv 0) or any
    // other error closes the socket and returns -1.
    if (!wait_ready(sock->fd, false, ms))
        return 0;
    int n = recv(sock->fd, buf, size, 0);
    if (n > 0)
        return n;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return 0;
    qdv_log(QDV_LOG_ERROR, "========recv: retval[%d],  errno[%d]======", n, errno);
    close_fd(&sock->fd);
    return -1;
}

int qdv_tcp_send(qdv_tcp_socket *sock, const uint8_t *data, uint32_t len, uint32_t ms)
{
    if (!qdv_tcp_is_open(sock) || (len && !data))
        return -1;
    const TickType_t start = xTaskGetTickCount();
    uint32_t sent = 0;
    while (sent < len) {
        const uint32_t spent = elapsed_ms_since(start);
        // Each wait gets what is left of ms, e.g. ms = 1000 with 300 spent waits at most 700.
        // Testing spent > ms first keeps the subtraction from wrapping.
        if (spent > ms || !wait_ready(sock->fd, true, ms - spent))
            break;
        int n = send(sock->fd, data + sent, len - sent, 0);
        if (n > 0)
            sent += (uint32_t)n;
        else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            break;
    }
    // Anything short of the whole buffer, whether by timeout or hard error, closes the socket and
    // returns -1.
    if (sent == len)
        return (int)len;
    qdv_log(QDV_LOG_ERROR, "qdv_tcp_send: sent[%u] of len[%u]", (unsigned)sent, (unsigned)len);
    close_fd(&sock->fd);
    return -1;
}

void qdv_tcp_disconnect(qdv_tcp_socket *sock)
{
    if (sock)
        close_fd(&sock->fd);
}

int qdv_udp_socket_create(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return -1;
    int on = 1;
    struct sockaddr_in sa;
    fill_addr(&sa, nullptr, port);
    // Bound on every interface with broadcasting allowed; the raw descriptor is returned, and it
    // is closed again if either call fails.
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
        bind(fd, (struct sockaddr *)&sa, sizeof sa) != 0) {
        closesocket(fd);
        return -1;
    }
    return fd;
}

int qdv_udp_sendto(int sock, const uint8_t *data, uint32_t len, const char *address, uint16_t port)
{
    struct sockaddr_in sa;
    if (sock < 0 || !address || !fill_addr(&sa, address, port) || (len && !data))
        return -1;
    return sendto(sock, data, len, 0, (struct sockaddr *)&sa, sizeof sa);
}

int qdv_udp_recvfrom(int sock, uint8_t *buf, uint32_t cap, uint32_t *from_addr, uint16_t *from_port, uint32_t ms)
{
    if (sock < 0 || !buf)
        return -1;
    if (!wait_ready(sock, false, ms))
        return 0;
    struct sockaddr_in from;
    socklen_t from_len = sizeof from;
    int n = recvfrom(sock, buf, cap, 0, (struct sockaddr *)&from, &from_len);
    // A timeout or would-block gives 0. The sender's address stays in network byte order, while
    // the port is converted to host order.
    if (n < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    if (from_addr)
        *from_addr = from.sin_addr.s_addr;
    if (from_port)
        *from_port = ntohs(from.sin_port);
    return n;
}

void qdv_udp_socket_destroy(int sock)
{
    if (sock >= 0)
        closesocket(sock);
}

int inet_pton4(const char *src, uint8_t *dst)
{
    if (!src || !dst)
        return 0;
    uint8_t out[4];
    for (int part = 0; part < 4; ++part) {
        if (part && *src++ != '.')
            return 0;
        uint32_t v = 0;
        int digits = 0;
        // digits < 4 lets a fourth digit be read so that a part such as 1234 is caught as too
        // long; leading zeros are accepted, so 010 reads as 10.
        while (*src >= '0' && *src <= '9' && digits < 4) {
            v = v * 10 + (uint32_t)(*src++ - '0');
            ++digits;
        }
        if (digits == 0 || digits > 3 || v > 255)
            return 0;
        out[part] = (uint8_t)v;
    }
    if (*src)
        return 0;
    memcpy(dst, out, 4);
    return 1;
}

}

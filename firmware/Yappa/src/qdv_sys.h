/* The cloud SDK's porting layer: memory, threads, sleeping, mutexes, the
 * clock, the account and device records in flash, and TCP/UDP sockets, on
 * the real-time kernel and the IP stack of the platform layer. The clock
 * counts the kernel's 100 ticks per second. */
#ifndef QDV_SYS_H
#define QDV_SYS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QDV_ACCOUNT_FLASH_ADDR = 0xE1000,
    QDV_ACCOUNT_AREA_SIZE = 0x1000,
    QDV_DEVICE_FLASH_ADDR = 0xE2000,
    QDV_DEVICE_AREA_SIZE = 0x1000,
    QDV_DEVICE_MAGIC = 0x34DE2A21,
    QDV_TICKS_PER_SEC = 100,
    QDV_READ_DEVICE_BAD_MAGIC = -2
};

void *qdv_malloc(size_t size);
void qdv_free(void *block);

typedef struct qdv_thread qdv_thread;
typedef void (*qdv_thread_entry)(void *arg);
/* priority 0..15, larger is more urgent on the SDK's scale; the kernel task
 * gets 16 - priority. Null when the stack, the handle or the task cannot be
 * had. */
qdv_thread *qdv_thread_create(int priority, uint32_t stack_size, qdv_thread_entry entry, void *arg);
void qdv_thread_destroy(qdv_thread *thread);
void qdv_sleep(uint32_t ms);

/* A mutex: one holder at a time, released only by its holder (from a task;
 * an interrupt handler holds no mutex and cannot release one). 0 or -1. */
typedef struct qdv_mutex qdv_mutex;
qdv_mutex *qdv_mutex_create(void);
int qdv_mutex_lock(qdv_mutex *m);
int qdv_mutex_unlock(qdv_mutex *m);
void qdv_mutex_destroy(qdv_mutex *m);

typedef struct qdv_timeval {
    int32_t tv_sec;
    int32_t tv_usec;
} qdv_timeval;
/* The porting layer's own clock since start. 0 or -1. */
int qdv_gettimeofday(qdv_timeval *tv);
/* Seconds of that clock, -1 on failure. */
int32_t qdv_time_get_local(void);
/* Milliseconds of that clock. */
uint64_t qdv_time_get_sysclock(void);

/* The stored account record (u32 little-endian length at 0xE1000, the bytes
 * at 0xE1004). Read: the length, or -1 (flash error, length above cap).
 * Write: n, or -1; unchanged bytes are not written again; the bytes are
 * written before the length, so a torn write leaves no valid record. */
int qdv_read_basicinfo(uint8_t *buf, uint32_t cap);
int qdv_write_basicinfo(const uint8_t *buf, uint32_t n);
/* Overwrites the whole account area with zeros, then stores data as the
 * record. n or -1. */
int qdv_erase_basicinfo(const uint8_t *data, uint32_t n);

/* The device record at 0xE2000, kept for the application. Texts and byte
 * strings are allocated with one extra zero byte when read. */
typedef struct qdv_device_info {
    uint32_t text1_len;
    char *text1;
    uint32_t value1;
    uint32_t text2_len;
    char *text2;
    uint32_t text3_len;
    char *text3;
    uint32_t text4_len;
    char *text4;
    uint32_t value2;
    uint32_t value3;
    uint32_t bytes1_len;
    uint8_t *bytes1;
    uint32_t bytes2_len;
    uint8_t *bytes2;
} qdv_device_info;

/* 0, a flash error (-1), -1 when the record exceeds its area, or
 * QDV_READ_DEVICE_BAD_MAGIC. */
int qdv_write_device_info(const qdv_device_info *record);
int qdv_read_device_info(qdv_device_info *record);
void qdv_free_device_info(qdv_device_info *record);

typedef struct qdv_tcp_socket qdv_tcp_socket;
qdv_tcp_socket *qdv_tcp_socket_create(void);
void qdv_tcp_socket_destroy(qdv_tcp_socket *sock);
/* 0 when connected within ms, else -1 (the socket is closed). */
int qdv_tcp_connect(qdv_tcp_socket *sock, const char *address, uint16_t port, uint32_t ms);
/* Data within ms: its count; none: 0; error or closed: -1 (socket closed). */
int qdv_tcp_recv(qdv_tcp_socket *sock, uint8_t *buf, uint32_t size, uint32_t ms);
/* len when every byte went out within ms; anything less is -1 and the
 * socket is closed. */
int qdv_tcp_send(qdv_tcp_socket *sock, const uint8_t *data, uint32_t len, uint32_t ms);
void qdv_tcp_disconnect(qdv_tcp_socket *sock);
int qdv_tcp_is_open(const qdv_tcp_socket *sock);

/* A datagram socket with broadcast enabled, bound to port on any address:
 * its descriptor or -1. */
int qdv_udp_socket_create(uint16_t port);
/* The count sent or -1. */
int qdv_udp_sendto(int sock, const uint8_t *data, uint32_t len, const char *address, uint16_t port);
/* Within ms: the count received (sender's address in network order and
 * port, when asked), 0 when nothing came, -1 on error. */
int qdv_udp_recvfrom(int sock, uint8_t *buf, uint32_t cap, uint32_t *from_addr, uint16_t *from_port, uint32_t ms);
void qdv_udp_socket_destroy(int sock);

/* Dotted IPv4 text to 4 bytes in network order: 1, or 0 when malformed. */
int inet_pton4(const char *src, uint8_t *dst);

#ifdef __cplusplus
}
#endif

#endif

/* BSD-style sockets of the IP stack, with its 16-byte address layout.
 *
 * Every call carries the lwip_ prefix; unless HLX_LWIP_COMPAT_SOCKETS is
 * defined to 0 before inclusion, the plain names (socket, connect,
 * sockaddr_in, fd_set, ...) map onto them, as firmware sources expect.
 * Host test programs that also use the host's own sockets define
 * HLX_LWIP_COMPAT_SOCKETS 0. Include this header after system headers.
 * Compiles as C and C++. */
#ifndef HLX_SOCKETS_H
#define HLX_SOCKETS_H

#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

#ifndef HLX_LWIP_COMPAT_SOCKETS
#define HLX_LWIP_COMPAT_SOCKETS 1
#endif

typedef u8 lwip_sa_family_t;
typedef u16 lwip_in_port_t;
typedef u32 lwip_socklen_t;

struct lwip_in_addr {
    u32 s_addr; /* network byte order */
};

/* 16 bytes: length, family, then the family's data. */
struct lwip_sockaddr {
    u8 sa_len;
    lwip_sa_family_t sa_family;
    char sa_data[14];
};

/* sin_port is in network order, so port 80 is stored as lwip_htons(80), bytes 00 50. sin_zero pads
   the record to the 16 bytes the stack expects. */
struct lwip_sockaddr_in {
    u8 sin_len;
    lwip_sa_family_t sin_family;
    lwip_in_port_t sin_port; /* network byte order */
    struct lwip_in_addr sin_addr;
    char sin_zero[8];
};

/* These checks keep both layouts at 16 bytes, so the cast stays valid and namelen is 16 for either
   form. */
HLX_STATIC_ASSERT(sizeof(struct lwip_sockaddr) == 16, "sockaddr layout");
HLX_STATIC_ASSERT(sizeof(struct lwip_sockaddr_in) == 16, "sockaddr_in layout");

struct lwip_timeval {
    long tv_sec;
    long tv_usec;
};

#define LWIP_SOCKET_OFFSET 0
/* With 16 descriptors, fd_bits is (16 + 7) / 8 = 2 bytes. */
#define LWIP_FD_SETSIZE 16
typedef struct lwip_fd_set {
    u8 fd_bits[(LWIP_FD_SETSIZE + 7) / 8];
} lwip_fd_set;

/* Descriptor n is bit n & 7 of byte n / 8. For example, descriptor 10 is bit 2 of byte 1. These
   macros do no range check, so n must be below LWIP_FD_SETSIZE or they touch bytes past fd_bits. */
#define LWIP_FD_SET(n, p) ((p)->fd_bits[(n) / 8] |= (u8)(1u << ((n) & 7)))
#define LWIP_FD_CLR(n, p) ((p)->fd_bits[(n) / 8] &= (u8)~(1u << ((n) & 7)))
#define LWIP_FD_ISSET(n, p) (((p)->fd_bits[(n) / 8] & (1u << ((n) & 7))) != 0)
/* Zeroes the whole set. It relies on memset, which is why the mapping block includes string.h. */
#define LWIP_FD_ZERO(p) memset((void *)(p), 0, sizeof(*(p)))

/* Constants of the IP stack (values as on the module). */
#define LWIP_AF_UNSPEC 0
/* These are the IP stack's own values. A host program built with HLX_LWIP_COMPAT_SOCKETS 0 must
   pass these LWIP_ constants to lwip_ calls, not its system's AF_INET or SOL_SOCKET. */
#define LWIP_AF_INET 2
#define LWIP_PF_INET LWIP_AF_INET
#define LWIP_SOCK_STREAM 1
#define LWIP_SOCK_DGRAM 2
#define LWIP_SOCK_RAW 3
#define LWIP_IPPROTO_IP 0
#define LWIP_IPPROTO_TCP 6
#define LWIP_IPPROTO_UDP 17
#define LWIP_INADDR_ANY 0x00000000u
#define LWIP_INADDR_BROADCAST 0xFFFFFFFFu
#define LWIP_SOL_SOCKET 0xFFF
#define LWIP_SO_REUSEADDR 0x0004
#define LWIP_SO_KEEPALIVE 0x0008
#define LWIP_SO_BROADCAST 0x0020
#define LWIP_SO_SNDTIMEO 0x1005
#define LWIP_SO_RCVTIMEO 0x1006
#define LWIP_SO_ERROR 0x1007
#define LWIP_TCP_NODELAY 0x01
#define LWIP_F_GETFL 3
#define LWIP_F_SETFL 4
#define LWIP_O_NONBLOCK 1
#define LWIP_MSG_PEEK 0x01
#define LWIP_MSG_DONTWAIT 0x08

/* Calls set errno (host values: EAGAIN/EWOULDBLOCK, EINPROGRESS, ECONNREFUSED,
 * ETIMEDOUT, ...) and return -1 on failure, as the IP stack does. */
int lwip_socket(int domain, int type, int protocol);
/* namelen is the size of the record behind name, which is 16 for a lwip_sockaddr_in. */
int lwip_bind(int s, const struct lwip_sockaddr *name, lwip_socklen_t namelen);
int lwip_connect(int s, const struct lwip_sockaddr *name, lwip_socklen_t namelen);
int lwip_listen(int s, int backlog);
int lwip_accept(int s, struct lwip_sockaddr *addr, lwip_socklen_t *addrlen);
int lwip_send(int s, const void *data, size_t size, int flags);
int lwip_recv(int s, void *mem, size_t len, int flags);
int lwip_sendto(int s, const void *data, size_t size, int flags, const struct lwip_sockaddr *to,
                lwip_socklen_t tolen);
int lwip_recvfrom(int s, void *mem, size_t len, int flags, struct lwip_sockaddr *from,
                  lwip_socklen_t *fromlen);
/* maxfdp1 is the highest descriptor in any set plus one. Because LWIP_SOCKET_OFFSET is 0 and a set
   holds 16 bits, it is at most 16. On return, the sets keep only the ready descriptors. */
int lwip_select(int maxfdp1, lwip_fd_set *readset, lwip_fd_set *writeset, lwip_fd_set *exceptset,
                struct lwip_timeval *timeout);
int lwip_setsockopt(int s, int level, int optname, const void *optval, lwip_socklen_t optlen);
int lwip_getsockopt(int s, int level, int optname, void *optval, lwip_socklen_t *optlen);
int lwip_close(int s);
/* val is passed directly, not through a variable argument list. For example, lwip_fcntl(s,
   LWIP_F_SETFL, LWIP_O_NONBLOCK) makes later calls return -1 with EWOULDBLOCK instead of waiting. */
int lwip_fcntl(int s, int cmd, int val);

/* These swap bytes on a little-endian CPU and do nothing on a big-endian one. For example,
   lwip_htons(0x0050) gives 0x5000 on a little-endian CPU. */
u16 lwip_htons(u16 v);
u16 lwip_ntohs(u16 v);
u32 lwip_htonl(u32 v);
u32 lwip_ntohl(u32 v);

/* The mapping block below stays outside the C-linkage bracket because it holds only macros and a
   system header. */
HLX_EXTERN_C_END

#if HLX_LWIP_COMPAT_SOCKETS
#include <string.h>
#undef FD_SETSIZE
#undef FD_SET
#undef FD_CLR
#undef FD_ISSET
#undef FD_ZERO
#define FD_SETSIZE LWIP_FD_SETSIZE
#define FD_SET(n, p) LWIP_FD_SET(n, p)
#define FD_CLR(n, p) LWIP_FD_CLR(n, p)
#define FD_ISSET(n, p) LWIP_FD_ISSET(n, p)
#define FD_ZERO(p) LWIP_FD_ZERO(p)
#define fd_set lwip_fd_set
#define timeval lwip_timeval
#define sockaddr lwip_sockaddr
#define sockaddr_in lwip_sockaddr_in
#define in_addr lwip_in_addr
#define socklen_t lwip_socklen_t
#define sa_family_t lwip_sa_family_t
#define in_port_t lwip_in_port_t
#define socket(d, t, p) lwip_socket(d, t, p)
#define bind(s, n, l) lwip_bind(s, n, l)
#define connect(s, n, l) lwip_connect(s, n, l)
#define listen(s, b) lwip_listen(s, b)
#define accept(s, a, l) lwip_accept(s, a, l)
#define send(s, d, n, f) lwip_send(s, d, n, f)
#define recv(s, m, n, f) lwip_recv(s, m, n, f)
#define sendto(s, d, n, f, t, l) lwip_sendto(s, d, n, f, t, l)
#define recvfrom(s, m, n, f, a, l) lwip_recvfrom(s, m, n, f, a, l)
#define select(m, r, w, e, t) lwip_select(m, r, w, e, t)
#define setsockopt(s, l, o, v, n) lwip_setsockopt(s, l, o, v, n)
#define getsockopt(s, l, o, v, n) lwip_getsockopt(s, l, o, v, n)
#define closesocket(s) lwip_close(s)
#define htons(v) lwip_htons(v)
#define ntohs(v) lwip_ntohs(v)
#define htonl(v) lwip_htonl(v)
#define ntohl(v) lwip_ntohl(v)
#define AF_UNSPEC LWIP_AF_UNSPEC
#define AF_INET LWIP_AF_INET
#define PF_INET LWIP_PF_INET
#define SOCK_STREAM LWIP_SOCK_STREAM
#define SOCK_DGRAM LWIP_SOCK_DGRAM
#define SOCK_RAW LWIP_SOCK_RAW
#define IPPROTO_IP LWIP_IPPROTO_IP
#define IPPROTO_TCP LWIP_IPPROTO_TCP
#define IPPROTO_UDP LWIP_IPPROTO_UDP
#define INADDR_ANY LWIP_INADDR_ANY
#define INADDR_BROADCAST LWIP_INADDR_BROADCAST
#define SOL_SOCKET LWIP_SOL_SOCKET
#define SO_REUSEADDR LWIP_SO_REUSEADDR
#define SO_KEEPALIVE LWIP_SO_KEEPALIVE
#define SO_BROADCAST LWIP_SO_BROADCAST
#define SO_SNDTIMEO LWIP_SO_SNDTIMEO
#define SO_RCVTIMEO LWIP_SO_RCVTIMEO
#define SO_ERROR LWIP_SO_ERROR
#define TCP_NODELAY LWIP_TCP_NODELAY
#define F_GETFL LWIP_F_GETFL
#define F_SETFL LWIP_F_SETFL
#define O_NONBLOCK LWIP_O_NONBLOCK
#define MSG_PEEK LWIP_MSG_PEEK
#define MSG_DONTWAIT LWIP_MSG_DONTWAIT
#endif

#endif

/* Cloud connection framework: the socket slots, read records, the cloud task
 * with its task queue 1, the on-line flag and the application's callback, as
 * the cloud adapters and the Ostra connection see them; and the eight
 * operations every cloud adapter supplies (exactly one adapter is linked into
 * an image). Compiles as C and C++. */
#ifndef HLX_CLOUD_H
#define HLX_CLOUD_H

#include "hlx_sockets.h"

HLX_EXTERN_C_BEGIN

#define HLX_CLOUD_SLOT_COUNT 5
#define HLX_CLOUD_TASK_QUEUE 1

/* Socket kind codes. 0: UDP endpoint bound to the address's port; 3 and 7:
 * TCP connection to the address. */
#define HLX_CLOUD_KIND_UDP 0u
#define HLX_CLOUD_KIND_STELO_TCP 3u
#define HLX_CLOUD_KIND_PEMBA_TCP 7u

typedef struct cloud_socket_slot {
    s32 descriptor; /* -1 while not connected */
    struct lwip_sockaddr_in *address;
    u8 kind;
    u32 owner;      /* mark of the adapter that created the slot */
} cloud_socket_slot;

/* One received chunk. bytes holds length bytes followed by a zero byte. */
typedef struct cloud_read_data {
    cloud_socket_slot *slot;
    u8 *bytes;
    u16 length;
    struct lwip_sockaddr_in from;
} cloud_read_data;

HLX_STATIC_ASSERT(sizeof(struct lwip_sockaddr_in) == 16, "sender address is 16 bytes");

typedef void (*hlx_cloud_callback_t)(void *argument);
typedef void (*hlx_task_fn)(void *argument);

/* Set by the application; null: adapters skip the call. */
extern hlx_cloud_callback_t all_cloud_callback;
/* 1 while the service is on line. */
extern u8 server_state;

/* Opens every slot of the array that has an address and no descriptor;
 * 0 when all of them are open. */
int get_sockets(cloud_socket_slot **slots);
/* Sends on a slot: a TCP slot passes no address, a UDP slot the destination
 * (16 bytes). Bytes sent, or negative on failure. */
int hlx_cloud_socket_sendto(cloud_socket_slot *slot, const void *bytes, u32 length, int flags,
                            const struct lwip_sockaddr_in *address, u32 address_length);
/* Fills further slots of the array (the framework's own sockets); 0. */
int hlx_cloud_get_custom_sockets(cloud_socket_slot **first, int count);
/* Default handling of data on slots the adapter does not own. */
void hlx_cloud_socket_data_handler(cloud_read_data *read);
/* Releases a read record. */
void free_read_data(cloud_read_data *read);
void cloud_set_server_state(u8 on_line);
/* Tears the connection down: closes and releases slot 0, then calls the
 * adapter's hlx_pembacloud_finish. Slot records are freed only once the
 * read handler that may still hold them has returned. */
void hlx_cloud_finish(int how);
/* Sets the connection up: hlx_pembaclode_init(0), get_cloud_sockets, opens
 * the slots and starts the adapter's send_heartbeat_data in the cloud task. */
void hlx_cloud_init(int how);

/* Task queue 1, run by the cloud task. Non-zero when refused (queue full or
 * another queue number). */
int hlx_task_add_timeout(int queue, u32 milliseconds, hlx_task_fn fn, void *argument);
void hlx_task_untimeout(int queue, hlx_task_fn fn, void *argument);
int hlx_task_callback_with_block(int queue, hlx_task_fn fn, void *argument, u32 flags);

/* Device information record of hlx_cloud_get_device_info. */
typedef struct hlx_cloud_device_info {
    const char *identity;
    const char *key;
} hlx_cloud_device_info;

/* The adapter operations (supplied by the linked adapter). */
int hlx_pembaclode_init(void *arguments);
void hlx_pembacloud_finish(void);
/* Optional: not every adapter supplies it. */
int hlx_cloud_start_config(void);
void *hlx_cloud_get_device_info(hlx_cloud_device_info *record);
int hlx_cloud_upload_data(void *data);
void send_heartbeat_data(void *slots);
void read_data_handler(cloud_read_data *read);
int get_cloud_sockets(cloud_socket_slot **slots);

HLX_EXTERN_C_END

#endif

// Connection state machine of the Ostra cloud and its send queue. Everything
// here runs in the connector's task: cloud_network_deal, the timer callbacks
// and command_async_callback never overlap on one context.
#include "ostra_network.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "hlx_cloud.h"
#include "ostra_core.h"
#include "ostra_port.h"
#include "ostra_service.h"

namespace {

// The deadline is absolute, now plus delay, and ctx is handed back to fn when it fires.
void timer_set(network_context *ctx, u32 delay, network_timer_fn fn) {
    network_timer_set(ctx->timer, platform_get_systick() + delay, ctx, fn);
}

// A null event is how every state handler recognises that its answer timed out.
void state_timeout(void *ctx) { network_state_machine(static_cast<network_context *>(ctx), nullptr); }
// A null address counts as a failed lookup; dns_query_result ignores it once the state has left
// RESOLVING.
void dns_timeout(void *ctx) { dns_query_result(ctx, nullptr); }

// Queued streams sit in a ring of NET_SEND_QUEUE_MAX slots starting at queue_head; each one is
// destroyed, so nothing queued is sent after this.
void drop_queue(network_context *ctx) {
    while (ctx->queue_count > 0) {
        byte_stream *stream = ctx->queue[ctx->queue_head];
        ctx->queue[ctx->queue_head] = nullptr;
        ctx->queue_head = static_cast<u8>((ctx->queue_head + 1) % NET_SEND_QUEUE_MAX);
        ctx->queue_count--;
        byte_stream_destroy(&stream);
        printf("%s:%d clean a buffer\r\n", __func__, __LINE__);
    }
    ctx->queue_head = 0;
}

void network_fresh_sendbuf(network_context *ctx) {
    while (ctx->queue_count > 0) {
        byte_stream *stream = ctx->queue[ctx->queue_head];
        // A refused send leaves the stream at the head, keeping the queue order for the next
        // flush.
        if (platform_network_send(ctx, stream) != 0) return;
        ctx->queue[ctx->queue_head] = nullptr;
        ctx->queue_head = static_cast<u8>((ctx->queue_head + 1) % NET_SEND_QUEUE_MAX);
        ctx->queue_count--;
        byte_stream_destroy(&stream);
        printf("%s:%d send a buffer\r\n", __func__, __LINE__);
    }
}

// A lost or refused connection waits before the next attempt; the wait
// doubles up to its ceiling and carries a random part so that many devices
// do not reconnect in step.
void schedule_retry(network_context *ctx) {
    // Zero means no failure since the last successful login, so the first wait is
    // NET_BACKOFF_FIRST; after that it doubles and stops at NET_BACKOFF_MAX.
    ctx->backoff = ctx->backoff == 0 ? NET_BACKOFF_FIRST
                                     : (ctx->backoff * 2 > NET_BACKOFF_MAX ? NET_BACKOFF_MAX : ctx->backoff * 2);
    // The random part lies between 0 and half the backoff: a backoff of 4000 ticks gives a retry
    // 4000 to 6000 ticks from now.
    ctx->retry_at = platform_get_systick() + ctx->backoff + static_cast<u32>(rand()) % (ctx->backoff / 2 + 1);
}

bool retry_due(const network_context *ctx) {
    // The signed difference keeps the comparison right when the tick counter wraps; a zero backoff
    // never waits.
    return ctx->backoff == 0 || static_cast<s32>(platform_get_systick() - ctx->retry_at) >= 0;
}

// Leaves the connected states: no answer is awaited, nothing queued survives.
void enter_closed(network_context *ctx) {
    ctx->state = NET_STATE_CLOSED;
    // Cancelling the timer keeps a pending answer timeout from reaching the state machine after
    // the state has changed.
    network_timer_cancel(ctx->timer);
    drop_queue(ctx);
    schedule_retry(ctx);
}

void start_resolution(network_context *ctx) {
    ctx->state = NET_STATE_RESOLVING;
    int rc = platform_dns_query(hostname, dns_query_result, ctx);
    // When the query cannot be started, the next cloud_network_deal starts resolution again,
    // without backoff.
    if (rc != 0) {
        ctx->state = NET_STATE_RESOLVE_FAILED;
        printf("%s:%d dns query fail:%d\r\n", __func__, __LINE__, rc);
        return;
    }
    timer_set(ctx, NET_ANSWER_TIMEOUT, dns_timeout);
}

// Returns false when this step ends here (connection in progress or failed).
bool start_connection(network_context *ctx) {
    // Until the backoff has passed, the state stays RESOLVED or CLOSED and each cloud_network_deal
    // returns here.
    if (!retry_due(ctx)) return false;
    // A new connection starts from a clean handle: a fatal error of the last
    // one, or half a message it left behind, must not outlive it.
    client_handle_reset(ctx->handle);
    int rc = platform_network_connect(ctx, ctx->server_address, ctx->server_port);
    // A connection made at once returns true, so the same cloud_network_deal call goes on to the
    // registration request.
    if (rc == PLATFORM_CONNECT_DONE) {
        ctx->state = NET_STATE_CONNECTED;
        return true;
    }
    if (rc == PLATFORM_CONNECT_PENDING) {
        ctx->state = NET_STATE_CONNECTING;
        timer_set(ctx, NET_ANSWER_TIMEOUT, state_timeout);
        printf("connecting.....\r\n");
        return false;
    }
    printf("%s:%d connect error:%d\r\n", __func__, __LINE__, rc);
    schedule_retry(ctx);
    return false;
}

void read_events(network_context *ctx) {
    network_event event;
    // Each received event passes through the state machine before its buffer is released; the loop
    // ends when nothing more is buffered.
    while (platform_network_recv(ctx, &event) == 0) {
        network_state_machine(ctx, &event);
        platform_network_rbuffree(ctx, &event);
    }
    ctx->events &= ~NET_EVENT_READ;
}

void read_pending(network_context *ctx) {
    printf("%s:%d get read event\r\n", __func__, __LINE__);
    if (ctx->state == NET_STATE_ONLINE) timer_set(ctx, NET_KEEPALIVE_PERIOD, service_send_heartbeat);
    read_events(ctx);
}

// Registration info is asked for first, then activation; a failed state, or a send error that
// leaves the state as it is, is retried on the next cloud_network_deal.
void send_step_request(network_context *ctx) {
    if (ctx->state == NET_STATE_CONNECTED || ctx->state == NET_STATE_REGINFO_FAILED) {
        int rc = service_send_getreginfo(ctx);
        if (rc == 0) {
            ctx->state = NET_STATE_REGINFO_WAIT;
            timer_set(ctx, NET_ANSWER_TIMEOUT, state_timeout);
            printf("getinfoing.....\r\n");
        } else {
            printf("%s:%d get info error:%d\r\n", __func__, __LINE__, rc);
        }
    } else if (ctx->state == NET_STATE_REGISTERED || ctx->state == NET_STATE_ACTIVE_FAILED) {
        int rc = service_send_active(ctx);
        if (rc == 0) {
            ctx->state = NET_STATE_ACTIVE_WAIT;
            timer_set(ctx, NET_ANSWER_TIMEOUT, state_timeout);
            printf("authing.....\r\n");
        } else {
            printf("%s:%d active error:%d\r\n", __func__, __LINE__, rc);
        }
    }
}

bool has_data(const network_event *event) {
    return (event->flags & NETWORK_EVENT_DATA) != 0 && event->data != nullptr && event->length > 0;
}

// A timeout (null event) or any event without the connected flag closes the connection and
// schedules a retry.
void on_connecting(network_context *ctx, const network_event *event) {
    if (event == nullptr) {
        printf("connect fail timeout\r\n");
        enter_closed(ctx);
    } else if (event->flags & NETWORK_EVENT_CONNECTED) {
        ctx->state = NET_STATE_CONNECTED;
        printf("connect success\r\n");
        network_timer_cancel(ctx->timer);
    } else {
        printf("connect fail\r\n");
        enter_closed(ctx);
    }
}

void on_answer_wait(network_context *ctx, const network_event *event) {
    // One handler serves both waits; reginfo picks the operation to parse and the failed state to
    // fall back to.
    const bool reginfo = ctx->state == NET_STATE_REGINFO_WAIT;
    const u8 failed = reginfo ? NET_STATE_REGINFO_FAILED : NET_STATE_ACTIVE_FAILED;
    // A timeout does not close the connection; the failed state makes send_step_request ask again.
    if (event == nullptr) {
        ctx->state = failed;
        printf("auth or get reginfo fail timeout\r\n");
        return;
    }
    if (has_data(event)) {
        int rc = service_praser_selfdata(ctx, event, reginfo ? OSTRA_OP_REGINFO : OSTRA_OP_ACTIVE);
        // A server error in the handle closes the connection before the parse result is looked at.
        if (ctx->handle->error != 0) {
            printf("%s:%d server error disconnect\r\n", __func__, __LINE__);
            enter_closed(ctx);
            return;
        }
        // Result 1 changes nothing, so the wait and its timer carry on; any other non-zero result
        // fails the step and drops the queue.
        if (rc == 0) {
            network_timer_cancel(ctx->timer);
            if (reginfo) {
                ctx->state = NET_STATE_REGISTERED;
                printf("get reginfo ok\r\n");
            } else {
                ctx->state = NET_STATE_ONLINE;
                // Clearing the backoff makes the next lost connection retry after
                // NET_BACKOFF_FIRST instead of the grown wait, and lets retry_due pass at once.
                ctx->backoff = 0;
                timer_set(ctx, NET_KEEPALIVE_PERIOD, service_send_heartbeat);
                printf("auth ok\r\n");
            }
        } else if (rc != 1) {
            ctx->state = failed;
            network_timer_cancel(ctx->timer);
            drop_queue(ctx);
            printf("%s:%d auth or getinfo fail errcode:%d\r\n", __func__, __LINE__, rc);
        }
    }
    // Checked after the data, so a last answer that arrives together with the close is still
    // parsed.
    if (event->flags & NETWORK_EVENT_CLOSED) enter_closed(ctx);
}

void on_online(network_context *ctx, const network_event *event) {
    if (event == nullptr) return;
    if (has_data(event)) service_praser_receive(ctx, event);
    if (event->flags & NETWORK_EVENT_CLOSED) {
        printf("net close receive fin\r\n");
        enter_closed(ctx);
    } else if (ctx->handle->error != 0) {
        printf("%s:%d server error disconnect\r\n", __func__, __LINE__);
        enter_closed(ctx);
    }
}

}  // namespace

extern "C" {

int cloud_network_init(network_context *context, client_handle *handle, network_timer *timer) {
    // A context already marked live still owns its queued streams, which are destroyed before
    // memset clears their pointers.
    if (context->live == NET_CONTEXT_LIVE) drop_queue(context);
    memset(context, 0, sizeof *context);
    context->live = NET_CONTEXT_LIVE;
    context->handle = handle;
    context->timer = timer;
    context->socket = -1;
    context->state = NET_STATE_IDLE;
    return platform_network_init(context);
}

void cloud_network_exit(network_context *context) { drop_queue(context); }

// The queue takes ownership of stream: a full queue destroys it and returns OSTRA_ERR_QUEUE_FULL.
int cloud_network_send(network_context *context, byte_stream *stream) {
    if (stream == nullptr) return OSTRA_ERR_PARAM;
    if (context->queue_count >= NET_SEND_QUEUE_MAX) {
        byte_stream_destroy(&stream);
        return OSTRA_ERR_QUEUE_FULL;
    }
    context->queue[(context->queue_head + context->queue_count) % NET_SEND_QUEUE_MAX] = stream;
    context->queue_count++;
    // Flushing at once relies on every connected state having a value at or above
    // NET_STATE_CONNECTED.
    if (context->state >= NET_STATE_CONNECTED) network_fresh_sendbuf(context);
    return 0;
}

// While online it only drains reads, and only when flags include NET_DEAL_READ; otherwise it steps
// through resolution, connection and the login requests.
int cloud_network_deal(network_context *context, u32 flags) {
    network_context *ctx = context;
    if (ctx->state == NET_STATE_ONLINE) {
        if ((flags & NET_DEAL_READ) && (ctx->events & NET_EVENT_READ)) read_pending(ctx);
    } else {
        if (ctx->state == NET_STATE_IDLE || ctx->state == NET_STATE_RESOLVE_FAILED) start_resolution(ctx);
        if ((ctx->state == NET_STATE_RESOLVED || ctx->state == NET_STATE_CLOSED) && !start_connection(ctx)) {
            ctx->events = 0;
            return 0;
        }
        if (ctx->events & NET_EVENT_READ) read_pending(ctx);
        send_step_request(ctx);
    }
    if (ctx->state >= NET_STATE_CONNECTED) {
        network_fresh_sendbuf(ctx);
    } else {
        // Streams queued before a connection exists are dropped rather than held.
        drop_queue(ctx);
    }
    ctx->events = 0;
    return 0;
}

void network_state_machine(network_context *context, network_event *event) {
    network_context *ctx = context;
    switch (ctx->state) {
    case NET_STATE_CONNECTING: on_connecting(ctx, event); break;
    case NET_STATE_REGINFO_WAIT:
    case NET_STATE_ACTIVE_WAIT: on_answer_wait(ctx, event); break;
    case NET_STATE_ONLINE: on_online(ctx, event); break;
    case NET_STATE_IDLE:
    case NET_STATE_CLOSED: printf("%s:%d not-connect should't receive anything\r\n", __func__, __LINE__); break;
    case NET_STATE_CONNECTED:
    case NET_STATE_REGINFO_FAILED:
    case NET_STATE_REGISTERED:
    case NET_STATE_ACTIVE_FAILED: printf("%s:%d not auth,refuse everything\r\n", __func__, __LINE__); break;
    default:
        printf("%s:%d unknown network status:%d\r\n", __func__, __LINE__, ctx->state);
        // An unknown state falls back to IDLE so the next cloud_network_deal starts again from
        // resolution.
        ctx->state = NET_STATE_IDLE;
        break;
    }
    // The cloud's server flag follows the state after every event: 1 only when ONLINE.
    cloud_set_server_state(ctx->state == NET_STATE_ONLINE ? 1 : 0);
}

void dns_query_result(void *context, const char *address_text) {
    network_context *ctx = static_cast<network_context *>(context);
    if (ctx->state != NET_STATE_RESOLVING) return;
    network_timer_cancel(ctx->timer);
    if (address_text == nullptr) {
        ctx->state = NET_STATE_RESOLVE_FAILED;
        printf("%s:%d dns query fail\r\n", __func__, __LINE__);
        return;
    }
    // Copies at most one byte less than the buffer and terminates it, so a long address is cut
    // short.
    strncpy(ctx->server_address, address_text, sizeof ctx->server_address - 1);
    ctx->server_address[sizeof ctx->server_address - 1] = '\0';
    ctx->state = NET_STATE_RESOLVED;
    printf("%s:%d dns query ok:%s\r\n", __func__, __LINE__, ctx->server_address);
}

}  // extern "C"

/*
 * Keeps the SDK's connection state in one shared word of flags. qdv_state_reset replaces the word,
 * while set and clear change only the given bits. The can_ predicates each allow a session step
 * only when the earlier steps' flags are present and its own flag is absent.
 * qdv_state_handle_notify moves the flags on session events.
 */
#include "qdv_state.h"

#include "qdv_event.h"

namespace {

volatile uint32_t g_flags;

// True only when every bit of f is set, so a mask such as CONNECTED | REGISTERED needs both bits.
bool has(uint32_t f) { return (g_flags & f) == f; }

} // namespace

extern "C" {

void qdv_state_reset(uint32_t flags) { g_flags = flags; }
uint32_t qdv_state_get(void) { return g_flags; }
void qdv_state_set(uint32_t flags) { g_flags = g_flags | flags; }
void qdv_state_clear(uint32_t flags) { g_flags = g_flags & ~flags; }

int qdv_state_check(void) { return has(QDV_STATE_RUNNING) ? 0 : QDV_ERR_NOT_RUNNING; }
int qdv_state_can_connect(void) { return !has(QDV_STATE_CONNECTED); }
int qdv_state_can_register(void) { return has(QDV_STATE_CONNECTED) && !has(QDV_STATE_REGISTERED); }
int qdv_state_can_login(void) { return has(QDV_STATE_CONNECTED | QDV_STATE_REGISTERED) && !has(QDV_STATE_LOGGED_IN); }
int qdv_state_can_online(void) { return has(QDV_STATE_CONNECTED | QDV_STATE_LOGGED_IN) && !has(QDV_STATE_ONLINE); }
int qdv_state_is_online(void) { return has(QDV_STATE_ONLINE); }

void qdv_state_handle_notify(int event)
{
    switch (event) {
    case QDV_EVENT_CONNECTED:
        qdv_state_set(QDV_STATE_CONNECTED);
        break;
    case QDV_EVENT_SOCKET_CLOSED:
        // A closed socket keeps RUNNING and REGISTERED, so after reconnecting the login step may
        // run again without registering.
        qdv_state_clear(QDV_STATE_CONNECTED | QDV_STATE_LOGGED_IN | QDV_STATE_ONLINE);
        break;
    case QDV_EVENT_REGISTERED:
        qdv_state_set(QDV_STATE_REGISTERED);
        break;
    case QDV_EVENT_OFFLINE:
    case QDV_EVENT_OFFLINE_REPLY:
        qdv_state_clear(QDV_STATE_LOGGED_IN | QDV_STATE_ONLINE);
        break;
    case QDV_EVENT_ONLINE:
        qdv_state_set(QDV_STATE_ONLINE);
        break;
    default:
        break;
    }
}

}

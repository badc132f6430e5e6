#include "qdv_event.h"

namespace {

qdv_event_handler g_handlers[QDV_EVENT_HANDLERS_MAX];
int g_count;

} // namespace

extern "C" {

int qdv_event_register(qdv_event_handler handler)
{
    for (int i = 0; i < g_count; ++i)
        if (g_handlers[i] == handler)
            return 1;
    if (!handler || g_count >= QDV_EVENT_HANDLERS_MAX)
        return 0;
    g_handlers[g_count++] = handler;
    return 1;
}

void qdv_event_notify(int event)
{
    /* A handler may raise another event; each runs to its end in turn. */
    for (int i = 0; i < g_count; ++i)
        g_handlers[i](event);
}

void qdv_event_reset(void) { g_count = 0; }

}

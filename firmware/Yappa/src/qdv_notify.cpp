/*
 * Keeps one copy of the application's notification table and forwards each error, online and bind
 * event to the matching callback, skipping any that is null.
 */
#include "qdv_notify.h"

namespace {

qdv_app_notify g_app;

} // namespace

extern "C" {

void qdv_set_app_notify(const qdv_app_notify *table) { g_app = table ? *table : qdv_app_notify{}; }

void qdv_internal_on_error(int code)
{
    if (g_app.on_error)
        g_app.on_error(code);
}

void qdv_internal_on_online_status(int online)
{
    if (g_app.on_online_status)
        g_app.on_online_status(online);
}

void qdv_internal_on_bind_status(int bound)
{
    if (g_app.on_bind_status)
        g_app.on_bind_status(bound);
}

}

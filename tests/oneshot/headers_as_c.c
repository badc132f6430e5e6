/* The receivers' public headers compiled as C: the record layouts seen from
 * C must be the ones the C++ objects use. */
#include "nv_oneshot_lsd.h"
#include "skylace.h"

#include <stddef.h>

size_t oneshot_c_sizeof_skylace_context(void) { return sizeof(skylace_context_t); }
size_t oneshot_c_offsetof_skylace_config(void) { return offsetof(skylace_context_t, config); }
size_t oneshot_c_offsetof_direction_flags(void) { return offsetof(skylace_direction_t, flags); }
size_t oneshot_c_sizeof_lsd_param(void) { return sizeof(lsd_param_t); }
size_t oneshot_c_offsetof_lsd_user_data(void) { return offsetof(lsd_param_t, user_data); }

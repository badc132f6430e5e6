/* The Ostra protocol's public headers compile as C. */
#include "ostra_core.h"
#include "ostra_methods.h"
#include "ostra_pb_codec.h"
#include "ostra_port.h"

int ostra_headers_compile_as_c(void) {
    client_handle handle;
    data_packet packet;
    message_header header;
    return (int)(sizeof(handle) + sizeof(packet) + sizeof(header)) > 0;
}

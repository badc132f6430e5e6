// Protobuf message bodies from the service: the first byte chooses the
// decoder (push, notify, send response, data points, pack, error code and
// each part of the head and body on its own).
#include "qdv_log.h"
#include "qdv_msg_codec.h"

#include <cstddef>
#include <cstdint>

static void quiet(int, const char *) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qdv_log_set_sink(quiet);
    if (size < 1)
        return 0;
    pb_istream_t s = pb_istream_from_buffer(data + 1, uint32_t(size - 1));
    switch (data[0] % 12) {
    case 0: {
        msg_push p;
        decode_msg_push(&s, &p);
        break;
    }
    case 1: {
        msg_notify n;
        decode_msg_notify(&s, &n);
        break;
    }
    case 2: {
        msg_error_code e;
        decode_msg_send_response(&s, &e);
        break;
    }
    case 3: {
        msg_datapoint points[4];
        msg_datapoint_list l{nullptr, 0, points, 0, 4};
        decode_msg_datapoint(&s, &l);
        break;
    }
    case 4: {
        msg_pack p;
        decode_msg_pack(&s, &p);
        break;
    }
    case 5: {
        msg_c2c_info c;
        decode_msg_c2cinfo(&s, &c);
        break;
    }
    case 6: {
        msg_c2s_info c;
        decode_msg_c2sinfo(&s, &c);
        break;
    }
    case 7: {
        msg_content_head c;
        decode_msg_contenthead(&s, &c);
        break;
    }
    case 8: {
        msg_routine_head r;
        decode_msg_routinehead(&s, &r);
        break;
    }
    case 9: {
        msg_head h;
        decode_msg_head(&s, &h);
        break;
    }
    case 10: {
        msg_pack p;
        decode_msg_body(&s, &p);
        break;
    }
    default: {
        msg_error_code e;
        decode_msg_error_code(&s, &e);
        break;
    }
    }
    return 0;
}

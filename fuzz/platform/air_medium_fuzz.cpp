// What members send, straight into the air's medium: the input is cut into
// datagrams (a length byte each) from three members; every one that decodes
// is applied as the air would. Hostile times and frames must keep the
// grants monotone and every hand-out in time order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "air_protocol.h"
#include "medium.h"

namespace {

void check_sorted(const std::vector<air::Heard> &v)
{
    for (size_t i = 1; i < v.size(); ++i) {
        if (v[i].time_us < v[i - 1].time_us) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char *const kNames[] = {"A", "B", "C"};
    air::MediumConfig config;
    config.members = {"A", "B", "C"};
    config.defaults.loss = 0.3;
    config.links[{"A", "B"}] = air::LinkParams{0.9, -80};
    air::Medium medium(config);
    std::string why;
    for (const char *n : kNames) {
        medium.join(n, 6, {}, &why);
    }
    uint64_t horizon = 0;
    size_t pos = 0;
    while (pos + 2 <= size) {
        const char *who = kNames[data[pos] % 3];
        size_t len = data[pos + 1];
        pos += 2;
        len = std::min(len, size - pos);
        air::DecodeResult r = air::decode(data + pos, len);
        pos += len;
        if (!r.message) {
            continue;
        }
        const air::Message &m = *r.message;
        if (m.type == air::Type::Tx) {
            medium.transmit(who, m.time_us, m.channel, m.rate_code, m.frame);
        } else if (m.type == air::Type::Sync) {
            medium.sync(who, m.time_us, m.channel, m.addrs);
        }
        if (medium.round_complete()) {
            air::Step s = medium.advance();
            if (s.horizon_us < horizon) {
                std::abort();
            }
            horizon = s.horizon_us;
            check_sorted(s.capture);
            for (const auto &[name, frames] : s.deliveries) {
                check_sorted(frames);
                for (const air::Heard &h : frames) {
                    if (h.time_us > s.horizon_us) {
                        std::abort();
                    }
                }
            }
            if (s.final) {
                break;
            }
        }
    }
    check_sorted(medium.drain_capture());
    return 0;
}

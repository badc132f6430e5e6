// Message codec of the air: bounded reads over the datagram, every field
// checked before use.
#include "air_protocol.h"

#include <algorithm>

namespace air {
namespace {

// Cursor over one datagram: every read checks the bytes left first and, when too few, fails
// without moving, so no read passes len.
class Reader {
public:
    Reader(const uint8_t *data, size_t len) : p_(data), left_(len) {}

    bool u8(uint8_t *v)
    {
        if (left_ < 1) {
            return false;
        }
        *v = *p_++;
        --left_;
        return true;
    }

    bool u64(uint64_t *v)
    {
        if (left_ < 8) {
            return false;
        }
        uint64_t x = 0;
        // Little-endian: walking from the last byte down makes p_[7] the most significant, so
        // bytes 01 00 00 00 00 00 00 00 give 1.
        for (int i = 7; i >= 0; --i) {
            x = x << 8 | p_[i];
        }
        p_ += 8;
        left_ -= 8;
        *v = x;
        return true;
    }

    // Hands out a pointer into the caller's buffer itself, valid only as long as that buffer
    // lives.
    bool bytes(size_t n, const uint8_t **out)
    {
        if (left_ < n) {
            return false;
        }
        *out = p_;
        p_ += n;
        left_ -= n;
        return true;
    }

    size_t left() const { return left_; }

    const uint8_t *rest() const { return p_; }

private:
    const uint8_t *p_;
    size_t left_;
};

DecodeResult fail(const std::string &why)
{
    return DecodeResult{std::nullopt, why};
}

bool read_addrs(Reader &r, std::vector<Mac> *addrs, std::string *why)
{
    uint8_t n = 0;
    if (!r.u8(&n)) {
        *why = "address count missing";
        return false;
    }
    // The count byte is checked against kMaxAddrs (4) before any address is read; each address is
    // then six raw bytes.
    if (n > kMaxAddrs) {
        *why = "more than " + std::to_string(kMaxAddrs) + " addresses";
        return false;
    }
    for (uint8_t i = 0; i < n; ++i) {
        const uint8_t *a = nullptr;
        if (!r.bytes(6, &a)) {
            *why = "address cut short";
            return false;
        }
        Mac mac;
        std::copy(a, a + 6, mac.begin());
        addrs->push_back(mac);
    }
    return true;
}

bool read_name(Reader &r, std::string *name, std::string *why)
{
    uint8_t n = 0;
    const uint8_t *s = nullptr;
    // The length byte must be 1 to kMaxName and all of its bytes must be present.
    if (!r.u8(&n) || n == 0 || n > kMaxName || !r.bytes(n, &s)) {
        *why = "name missing, empty, longer than 32 bytes or cut short";
        return false;
    }
    for (uint8_t i = 0; i < n; ++i) {
        // Only 0x21-0x7E pass, so a name holds no spaces or control bytes.
        if (s[i] < 0x21 || s[i] > 0x7E) {
            *why = "name has a byte outside printable ASCII";
            return false;
        }
    }
    name->assign(reinterpret_cast<const char *>(s), n);
    return true;
}

bool read_frame(Reader &r, Bytes *frame, std::string *why)
{
    // A frame has no length prefix: it is everything left in the datagram, so it must be the last
    // field of its message.
    if (r.left() == 0 || r.left() > kMaxFrame) {
        *why = "frame empty or longer than " + std::to_string(kMaxFrame) + " bytes";
        return false;
    }
    frame->assign(r.rest(), r.rest() + r.left());
    return true;
}

bool read_body(Type type, Reader &r, Message &m, std::string *why)
{
    uint8_t b = 0;
    switch (type) {
    case Type::Hello:
        if (!r.u8(&m.version) || !r.u8(&m.channel)) {
            *why = "hello cut short";
            return false;
        }
        return read_addrs(r, &m.addrs, why) && read_name(r, &m.name, why);
    case Type::Tx:
        if (!r.u64(&m.time_us) || !r.u8(&m.channel) || !r.u8(&m.rate_code) || !r.u8(&m.flags)) {
            *why = "tx cut short";
            return false;
        }
        return read_frame(r, &m.frame, why);
    case Type::Sync:
        if (!r.u64(&m.time_us) || !r.u8(&m.channel)) {
            *why = "sync cut short";
            return false;
        }
        return read_addrs(r, &m.addrs, why);
    case Type::Welcome:
    case Type::Grant:
        if (!r.u64(&m.time_us)) {
            *why = "time missing";
            return false;
        }
        return true;
    case Type::Outcome:
        if (!r.u8(&b) || b > 1) {
            *why = "outcome missing or not 0/1";
            return false;
        }
        m.acked = b == 1;
        return true;
    case Type::Frame:
        if (!r.u64(&m.time_us) || !r.u8(&m.channel) || !r.u8(&m.rate_code) || !r.u8(&b)) {
            *why = "frame header cut short";
            return false;
        }
        // The byte is reread as signed, so 0xD8 becomes -40 dBm.
        m.rssi_dbm = static_cast<int8_t>(b);
        return read_name(r, &m.name, why) && read_frame(r, &m.frame, why);
    case Type::Refused: {
        const uint8_t *s = nullptr;
        // Text, like a frame, is the rest of the datagram; unlike a frame it may be empty.
        if (r.left() > kMaxText) {
            *why = "text too long";
            return false;
        }
        // Cannot fail, since it asks for exactly the bytes left; the length computed below then
        // equals that count.
        r.bytes(r.left(), &s);
        m.text.assign(reinterpret_cast<const char *>(s), static_cast<size_t>(r.rest() - s));
        return true;
    }
    case Type::Bye:
    case Type::End:
        return true;
    }
    *why = "unknown message type";
    return false;
}

bool known_type(uint8_t t)
{
    // Casting any byte to the enum is allowed since its underlying type is uint8_t; values without
    // a case fall through to false.
    switch (static_cast<Type>(t)) {
    case Type::Hello:
    case Type::Tx:
    case Type::Sync:
    case Type::Bye:
    case Type::Welcome:
    case Type::Outcome:
    case Type::Frame:
    case Type::Grant:
    case Type::End:
    case Type::Refused:
        return true;
    }
    return false;
}

// Lowest byte first, the order Reader::u64 expects.
void put_u64(Bytes &out, uint64_t v)
{
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

void put_addrs(Bytes &out, const std::vector<Mac> &addrs)
{
    // Lists beyond kMaxAddrs are cut, so the count byte never exceeds what read_addrs accepts.
    size_t n = std::min(addrs.size(), kMaxAddrs);
    out.push_back(static_cast<uint8_t>(n));
    for (size_t i = 0; i < n; ++i) {
        out.insert(out.end(), addrs[i].begin(), addrs[i].end());
    }
}

void put_name(Bytes &out, const std::string &name)
{
    // Names longer than kMaxName are cut to their first 32 bytes.
    size_t n = std::min(name.size(), kMaxName);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), name.begin(), name.begin() + static_cast<long>(n));
}

void put_frame(Bytes &out, const Bytes &frame)
{
    // No length is written: decode takes the frame as the rest of the datagram.
    size_t n = std::min(frame.size(), kMaxFrame);
    out.insert(out.end(), frame.begin(), frame.begin() + static_cast<long>(n));
}

}  // namespace

DecodeResult decode(const uint8_t *data, size_t len)
{
    Reader r(data, len);
    uint8_t t = 0;
    if (!r.u8(&t)) {
        return fail("empty datagram");
    }
    // Checked before the body so an unknown byte gets its own error instead of reaching read_body.
    if (!known_type(t)) {
        return fail("unknown message type " + std::to_string(t));
    }
    Message m;
    m.type = static_cast<Type>(t);
    std::string why;
    if (!read_body(m.type, r, m, &why)) {
        // Errors are prefixed by the type name, as in "hello: address cut short".
        return fail(std::string(type_name(m.type)) + ": " + why);
    }
    // Tx, Frame and Refused end with a field that takes the rest, so only the other types can have
    // bytes left over; for those any leftover byte refuses the whole datagram.
    bool carries_rest = m.type == Type::Tx || m.type == Type::Frame || m.type == Type::Refused;
    if (!carries_rest && r.left() != 0) {
        return fail(std::string(type_name(m.type)) + ": trailing bytes");
    }
    return DecodeResult{std::move(m), {}};
}

Bytes encode(const Message &m)
{
    // The type byte comes first; each case then appends its fields in the order read_body reads
    // them.
    Bytes out{static_cast<uint8_t>(m.type)};
    switch (m.type) {
    case Type::Hello:
        out.push_back(m.version);
        out.push_back(m.channel);
        put_addrs(out, m.addrs);
        put_name(out, m.name);
        break;
    case Type::Tx:
        put_u64(out, m.time_us);
        out.push_back(m.channel);
        out.push_back(m.rate_code);
        out.push_back(m.flags);
        put_frame(out, m.frame);
        break;
    case Type::Sync:
        put_u64(out, m.time_us);
        out.push_back(m.channel);
        put_addrs(out, m.addrs);
        break;
    case Type::Welcome:
    case Type::Grant:
        put_u64(out, m.time_us);
        break;
    case Type::Outcome:
        out.push_back(m.acked ? 1 : 0);
        break;
    case Type::Frame:
        put_u64(out, m.time_us);
        out.push_back(m.channel);
        out.push_back(m.rate_code);
        out.push_back(static_cast<uint8_t>(m.rssi_dbm));
        put_name(out, m.name);
        put_frame(out, m.frame);
        break;
    case Type::Refused:
        out.insert(out.end(), m.text.begin(), m.text.begin() + static_cast<long>(std::min(m.text.size(), kMaxText)));
        break;
    case Type::Bye:
    case Type::End:
        break;
    }
    return out;
}

const char *type_name(Type t)
{
    switch (t) {
    case Type::Hello:
        return "hello";
    case Type::Tx:
        return "tx";
    case Type::Sync:
        return "sync";
    case Type::Bye:
        return "bye";
    case Type::Welcome:
        return "welcome";
    case Type::Outcome:
        return "outcome";
    case Type::Frame:
        return "frame";
    case Type::Grant:
        return "grant";
    case Type::End:
        return "end";
    case Type::Refused:
        return "refused";
    }
    // Only for values outside the enum, as when a caller casts an arbitrary byte.
    return "unknown";
}

}  // namespace air

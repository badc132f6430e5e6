// The parameter operations of the command client: one AT verb each, with a
// text form, a binary form (bridge SPI/SDIO links; some verbs have none) and
// the decoding of the query answer. All of them run through runParam():
//   mode 0  "AT+<VERB>=<value>"      binary 01 <code> 00 01 <value>
//   mode 1  "AT+<VERB>=!<value>"     binary 01 <code> 00 03 <value>
//   mode 2  "AT+<VERB>=?"            binary 01 <code> 00 00
// A query clears the value first and fills it only from a usable answer; an
// answer that cannot be decoded gives 255 with the value left cleared.
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Numbers.h"
#include "staCom.h"

namespace torvix::link {

namespace {

// Command identifiers of the commands without a value.
enum : int { kIdE = 0x12, kIdEnts = 0x13, kIdRstf = 0x15, kIdPmtf = 0x16, kIdIoc = 0x17 };

constexpr unsigned kFlashTimeoutMs = 6000;

// The attribute lets the compiler check each call's arguments against its printf-style format
// string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats into an 1100-byte buffer: vsnprintf returns the length the whole text would need, so the
// result is clamped to 1099 characters when the output was cut, and an encoding error gives an
// empty string.
std::string format(const char* fmt, ...) {
  char buffer[1100];
  va_list args;
  va_start(args, fmt);
  const int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  if (n < 0) return {};
  return std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
}

// A text value of a caller's fixed-size field: up to its terminator, never
// beyond the field.
std::string_view textOf(const char* field, std::size_t capacity) {
  // strnlen stops at capacity, so a 33-byte address field filled without a terminator yields a
  // 33-character view and nothing past it.
  return std::string_view(field, strnlen(field, capacity));
}

// A text that stands between other comma-separated fields without quotes:
// a comma in it would shift every later field.
int checkListText(std::string_view value) {
  // The unquoted text check runs first; the comma test then adds the list rule, so a password
  // "a,b" is refused before anything is sent.
  if (CheckTextValue(value, false) != kAtOk) return kAtInvalidParameters;
  return value.find(',') == std::string_view::npos ? kAtOk : kAtInvalidParameters;
}

// --- Binary forms ---------------------------------------------------------------

struct ByteWriter {
  // Bytes are appended in call order; every multi-byte number goes out most significant byte
  // first.
  std::string bytes;
  void u8(int v) { bytes.push_back(static_cast<char>(v & 0xFF)); }
  // Each helper reaches the buffer through u8, which keeps only the low byte: u16(0x1234) appends
  // 12 34, u24(115200) appends 01 C2 00, and bits above the width are dropped silently.
  void u16(int v) { u8(v >> 8); u8(v); }
  void u24(int v) { u8(v >> 16); u16(v); }
  void u32(int v) { u16(v >> 16); u16(v); }
  // A length byte and the text; false when the text does not fit one byte.
  bool text(std::string_view t) {
    // A text over 255 bytes is refused before its length byte is written, so the writer is left
    // unchanged by the failed call.
    if (t.size() > 255) return false;
    u8(static_cast<int>(t.size()));
    bytes.append(t);
    return true;
  }
};

// Consumes a binary answer payload from the front; each read either takes its bytes and returns
// true, or returns false when too few remain.
struct ByteReader {
  std::string_view bytes;
  bool u8(int& v) {
    if (bytes.empty()) return false;
    // Read as unsigned, so byte FF gives 255; s8 below turns the same byte into -1.
    v = static_cast<unsigned char>(bytes.front());
    bytes.remove_prefix(1);
    return true;
  }
  bool s8(int& v) {
    if (!u8(v)) return false;
    v = static_cast<signed char>(v);
    return true;
  }
  bool be(int count, int& v) {
    if (bytes.size() < static_cast<std::size_t>(count)) return false;
    unsigned value = 0;
    // Big-endian: be(2) over 1F 90 gives 8080. The accumulator is 32 bits wide, so a count above 4
    // would push the first bytes out.
    for (int i = 0; i < count; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    bytes.remove_prefix(count);
    v = static_cast<int>(value);
    return true;
  }
  bool text(char* destination, std::size_t capacity) {
    int length = 0;
    // The length byte is already consumed when a short body makes this return false.
    if (!u8(length) || bytes.size() < static_cast<std::size_t>(length)) return false;
    const bool ok = CopyField(bytes.substr(0, length), destination, capacity);
    // The field's bytes are consumed even when CopyField refuses them, so later reads stay aligned
    // while the caller still sees the failure.
    bytes.remove_prefix(length);
    return ok;
  }
  bool rest(char* destination, std::size_t capacity) {
    // Everything left becomes one text; used for a trailing field that carries no length byte.
    const bool ok = CopyField(bytes, destination, capacity);
    bytes = {};
    return ok;
  }
};

// Dotted-decimal address text to four bytes.
bool dottedToBytes(std::string_view text, ByteWriter& out) {
  for (int part = 0; part < 4; ++part) {
    std::size_t digits = 0;
    while (digits < text.size() && digits < 3 && text[digits] >= '0' && text[digits] <= '9') ++digits;
    const auto value = text::numberInRange(text.substr(0, digits), 0, 255);
    if (!value) return false;
    out.u8(static_cast<int>(*value));
    text.remove_prefix(digits);
    if (part < 3) {
      if (text.empty() || text.front() != '.') return false;
      text.remove_prefix(1);
    }
  }
  // Anything after the fourth part makes the text invalid. Bytes of parts read before a failure
  // stay in the writer; runParam discards the writer whenever the encoder reports an error.
  return text.empty();
}

bool bytesToDotted(ByteReader& in, char* destination, std::size_t capacity) {
  int a, b, c, d;
  if (!in.u8(a) || !in.u8(b) || !in.u8(c) || !in.u8(d)) return false;
  return CopyField(format("%d.%d.%d.%d", a, b, c, d), destination, capacity);
}

// --- Text answers -------------------------------------------------------------------

using Fields = std::vector<std::string_view>;

// Only spaces and tabs are trimmed, from both ends.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool decimal(std::string_view field, int& value) {
  if (!UnquoteField(field, field)) return false;
  const auto v = text::signedDecimal(trimmed(field), 10);
  // The field is unquoted, then trimmed, then parsed; a number outside int range, such as
  // 3000000000, is refused rather than wrapped.
  if (!v || *v < INT32_MIN || *v > INT32_MAX) return false;
  value = static_cast<int>(*v);
  return true;
}

bool hexadecimal(std::string_view field, int& value) {
  if (!UnquoteField(field, field)) return false;
  field = trimmed(field);
  // More than eight hex digits is refused before parsing, so "1FFFFFFFF" fails here and any
  // accepted text fits 32 bits.
  if (field.size() > 8) return false;
  const auto v = text::wholeNumber<std::uint32_t>(field, 16);
  if (!v) return false;
  value = static_cast<int>(*v);
  return true;
}

bool macField(std::string_view field, unsigned char mac[6]) {
  if (!UnquoteField(field, field)) return false;
  // The unquoted, trimmed text is handed to text::hexBytes for six bytes, the twelve-digit form
  // bssidText writes.
  return text::hexBytes(trimmed(field), mac, 6);
}

bool textField(std::string_view field, char* destination, std::size_t capacity) {
  std::string_view value;
  // Both the unquote and the bounded copy must succeed.
  return UnquoteField(field, value) && CopyField(value, destination, capacity);
}

// Reads the fields of an answer in order. The first field must be there;
// later ones may be missing (a disabled feature answers its flag alone), but
// a field that is there must be well formed.
struct FieldCursor {
  const Fields& fields;
  std::size_t next = 0;
  bool ok = true;
  bool more() const { return next < fields.size(); }
  // Once a field fails, ok stays false and every later read does nothing. A missing field leaves
  // its target as it was, which runParam has zeroed: a BSSID query answered "0" gives enabled 0
  // and an all-zero MAC.
  void dec(int& v) { if (ok && more()) ok = decimal(fields[next++], v); }
  void hex(int& v) { if (ok && more()) ok = hexadecimal(fields[next++], v); }
  void mac(unsigned char* m) { if (ok && more()) ok = macField(fields[next++], m); }
  void text(char* d, std::size_t cap) { if (ok && more()) ok = textField(fields[next++], d, cap); }
};

// --- The operation ------------------------------------------------------------------

template <class V>
struct ParamForm {
  int identifier;
  unsigned timeoutMs;
  // Encoders return kAtOk or an error code that runParam hands straight back without sending
  // anything.
  std::function<int(const V&, std::string&)> text;   // 0 or 4
  // A null binary encoder makes runParam treat the verb as text-only, both in prepare and in the
  // choice of framing.
  std::function<int(const V&, ByteWriter&)> binary;  // 0 or 4; empty: the verb has no binary form
  // Decoders return false to reject an answer; text decoders may also fail through the cursor's ok
  // flag, which runParam checks as well.
  std::function<bool(FieldCursor&, V&)> decodeText;
  std::function<bool(ByteReader&, V&)> decodeBinary;
  // Fields the answer must have; 0: the payload is one text, cut by the caller.
  std::size_t requiredFields = 1;
};

template <class V>
int runParam(staCom& client, int mode, V* value, const ParamForm<V>& form) {
  // The mode must lie between kParamSet and kParamQuery; a null value pointer is refused before
  // anything is prepared.
  if (!value || mode < kParamSet || mode > kParamQuery) return kAtInvalidParameters;
  const bool textOnly = form.binary == nullptr;
  // Binary framing needs both the client's frame mode 1 and a binary encoder; otherwise the verb
  // goes out as text even on a binary link.
  const bool binary = client.frameMode() == 1 && !textOnly;
  client.prepare(form.identifier, form.timeoutMs, textOnly);
  if (mode == kParamQuery) {
    // The caller's value is zeroed before the exchange, so a failed or undecodable query leaves it
    // cleared rather than stale; memset requires V to be a plain structure.
    std::memset(static_cast<void*>(value), 0, sizeof(V));
    // The binary query carries no argument bytes at all.
    if (!binary) client.appendArguments("?");
  } else {
    std::string arguments;
    if (binary) {
      ByteWriter writer;
      const int encoded = form.binary(*value, writer);
      // An encoding error returns before setSaveFlag and appendArguments, so no request goes out
      // and the partial writer bytes are dropped.
      if (encoded != kAtOk) return encoded;
      arguments = std::move(writer.bytes);
    } else {
      const int encoded = form.text(*value, arguments);
      if (encoded != kAtOk) return encoded;
      // Text marks set-and-save with a leading '!', so "1,6" becomes "!1,6"; binary framing relies
      // on setSaveFlag alone.
      if (mode == kParamSetAndSave) arguments.insert(0, "!");
    }
    client.setSaveFlag(mode == kParamSetAndSave);
    client.appendArguments(arguments);
  }
  const int result = client.staTransact(0, 0);
  // A set, or a query whose exchange failed, returns the transaction's code unchanged; only a
  // successful query is decoded.
  if (result != kAtOk || mode != kParamQuery) return result;

  const Answer& answer = client.answer();
  V decoded;
  // Decoding goes into a zeroed local, so a half-decoded answer never reaches the caller.
  std::memset(static_cast<void*>(&decoded), 0, sizeof(V));
  bool ok;
  // The answer's own binary flag picks the decoder, not the framing chosen for the request.
  if (answer.binary) {
    ByteReader reader{answer.payload};
    ok = form.decodeBinary(reader, decoded);
  } else {
    Fields fields;
    // With requiredFields 0 no splitting is done; otherwise the payload must split and hold at
    // least that many fields, so a UART answer "115200,8,1" fails against its four.
    ok = form.requiredFields == 0 || (SplitFields(answer.payload, fields) && fields.size() >= form.requiredFields);
    if (ok && form.requiredFields > 0) {
      FieldCursor cursor{fields};
      // Both the decoder's return and the cursor's sticky flag must hold.
      ok = form.decodeText(cursor, decoded) && cursor.ok;
    }
  }
  if (!ok) return kAtBadAnswer;
  *value = decoded;
  return kAtOk;
}

// Single integer values: "%d" (or hexadecimal) in text, 0, 1 or 2 bytes in
// binary.
struct IntValue {
  // Wraps a single int so it can pass through the structure-based ParamForm and runParam.
  int v;
};

int intParam(staCom& client, const IntWire& wire, int mode, int* value) {
  if (!value) return kAtInvalidParameters;
  ParamForm<IntValue> form{
      wire.identifier, kDefaultTimeoutMs,
      [&wire](const IntValue& x, std::string& out) {
        // For 10: Decimal gives "10", Hex4Lower "000a", any other kind "0A".
        out = wire.text == IntText::Decimal     ? format("%d", x.v)
              : wire.text == IntText::Hex4Lower ? format("%04x", x.v)
                                                : format("%02X", x.v);
        return int{kAtOk};
      },
      {},
      [&wire](FieldCursor& c, IntValue& x) {
        // The answer is read in the same base as the request is written; failure travels through
        // the cursor's ok flag.
        wire.text == IntText::Decimal ? c.dec(x.v) : c.hex(x.v);
        return true;
      },
      [&wire](ByteReader& r, IntValue& x) { return wire.binaryBytes == 2 ? r.be(2, x.v) : r.s8(x.v); },
  };
  // binaryBytes 0 leaves the verb text-only; 1 writes one byte, any other value two big-endian
  // bytes. A binary answer is read as two unsigned bytes when binaryBytes is 2, otherwise as one
  // signed byte, so FF reads as -1.
  if (wire.binaryBytes != 0) {
    form.binary = [&wire](const IntValue& x, ByteWriter& w) {
      wire.binaryBytes == 1 ? w.u8(x.v) : w.u16(x.v);
      return int{kAtOk};
    };
  }
  // The caller's int is copied in; on a query runParam zeroes this copy before the exchange.
  IntValue v{*value};
  const int result = runParam(client, mode, &v, form);
  *value = mode == kParamQuery ? v.v : *value;
  // By here *value holds the decoded number after a successful query, 0 after a failed one, and is
  // untouched after a set.
  return result;
}

// Single text values, quoted or bare in text; with a length byte, bare, or
// without binary form. The value is a buffer of the wire's capacity.
struct TextValue {
  // 260 bytes bounds every wire's capacity; textParam refuses a larger one.
  char t[260];
};

ParamForm<TextValue> textForm(const TextWire& wire) {
  // capacity is captured by value but wire by reference, so the returned form is only usable while
  // the TextWire passed in lives; textParam keeps it within the call.
  const std::size_t capacity = wire.capacity;
  ParamForm<TextValue> form{
      wire.identifier, wire.timeoutMs,
      [&wire, capacity](const TextValue& x, std::string& out) {
        const std::string_view t = textOf(x.t, capacity);
        // The quoted flag governs both the check and the wrapping: ab goes out as "ab" when
        // quoted, bare otherwise.
        if (CheckTextValue(t, wire.quoted) != kAtOk) return int{kAtInvalidParameters};
        out = wire.quoted ? "\"" + std::string(t) + "\"" : std::string(t);
        return int{kAtOk};
      },
      {},
      [](FieldCursor&, TextValue&) { return true; },  // the whole body is one field, cut by the caller
      [&wire, capacity](ByteReader& r, TextValue& x) {
        // LengthPrefixed reads a length byte and that many bytes; the other kinds take the rest of
        // the payload, both bounded by capacity.
        return wire.binary == TextBinary::LengthPrefixed ? r.text(x.t, capacity) : r.rest(x.t, capacity);
      },
      0,
  };
  // TextBinary::None leaves the binary encoder empty, so the verb stays text-only.
  if (wire.binary != TextBinary::None) {
    form.binary = [&wire, capacity](const TextValue& x, ByteWriter& w) {
      const std::string_view t = textOf(x.t, capacity);
      if (wire.binary == TextBinary::Bare) {
        w.bytes.append(t);
        return int{kAtOk};
      }
      // A length-prefixed text over 255 bytes is refused.
      return w.text(t) ? int{kAtOk} : int{kAtInvalidParameters};
    };
  }
  return form;
}

int textParam(staCom& client, const TextWire& wire, int mode, char* value) {
  // The capacity must be 1 to 260, and the caller's buffer must hold that many bytes because all
  // of them are copied; the terminator forced at capacity-1 caps a set at capacity-1 characters.
  if (!value || wire.capacity == 0 || wire.capacity > sizeof(TextValue::t)) return kAtInvalidParameters;
  const ParamForm<TextValue> form = textForm(wire);
  TextValue v{};
  std::memcpy(v.t, value, wire.capacity);
  v.t[wire.capacity - 1] = '\0';
  // A set sends the copy; the caller's buffer is not written.
  if (mode != kParamQuery) return runParam(client, mode, &v, form);
  // A single text value may itself hold commas: the answer body up to its
  // terminator is the value, one pair of quotes removed.
  std::memset(value, 0, wire.capacity);
  // This form has requiredFields 0, so runParam decodes only a binary answer; a text answer is cut
  // below.
  const int result = runParam(client, mode, &v, form);
  if (result != kAtOk) return result;
  const Answer& answer = client.answer();
  if (answer.binary) {
    // decodeBinary already bounded the text to capacity inside v.t.
    std::memcpy(value, v.t, wire.capacity);
    return kAtOk;
  }
  // CutField's code becomes the query's result, so a body that does not fit the caller's field is
  // reported here.
  return CutField(answer.payload, value, wire.capacity);
}

// --- Structured values ---------------------------------------------------------------

int bssidText(const BssidValue& v, std::string& out) {
  const unsigned char* m = v.mac;
  // Enabled with MAC 00 11 22 AA BB CC sends "1,001122aabbcc"; disabled sends "0" and ignores the
  // MAC.
  out = v.enabled ? format("1,%02x%02x%02x%02x%02x%02x", m[0], m[1], m[2], m[3], m[4], m[5]) : "0";
  return kAtOk;
}
int bssidBinary(const BssidValue& v, ByteWriter& w) {
  w.u8(v.enabled ? 1 : 0);
  // Binary is 01 followed by six raw MAC bytes, or 00 alone.
  if (v.enabled) w.bytes.append(reinterpret_cast<const char*>(v.mac), 6);
  return kAtOk;
}
bool bssidDecode(FieldCursor& c, BssidValue& v) {
  c.dec(v.enabled);
  c.mac(v.mac);
  return true;
}
bool bssidDecodeBinary(ByteReader& r, BssidValue& v) {
  if (!r.u8(v.enabled)) return false;
  // Any nonzero flag byte requires six MAC bytes; a zero flag ends the decode with the MAC zeroed.
  for (int i = 0; i < 6 && v.enabled; ++i) {
    int b;
    if (!r.u8(b)) return false;
    v.mac[i] = static_cast<unsigned char>(b);
  }
  return true;
}
// No field count is given, so the flag alone satisfies the default of one.
const ParamForm<BssidValue> kBssidForm{kIdBssid, kDefaultTimeoutMs, bssidText, bssidBinary, bssidDecode, bssidDecodeBinary};

int channelText(const ChannelValue& v, std::string& out) {
  // Channel 6 enabled sends "1,6"; disabled sends "0".
  out = v.enabled ? format("1,%d", v.channel) : "0";
  return kAtOk;
}
int channelBinary(const ChannelValue& v, ByteWriter& w) {
  w.u8(v.enabled ? 1 : 0);
  if (v.enabled) w.u8(v.channel);
  return kAtOk;
}
bool channelDecode(FieldCursor& c, ChannelValue& v) {
  c.dec(v.enabled);
  c.dec(v.channel);
  return true;
}
// The channel byte is required only when the flag byte is nonzero.
bool channelDecodeBinary(ByteReader& r, ChannelValue& v) { return r.u8(v.enabled) && (!v.enabled || r.u8(v.channel)); }

int keyText(const KeyValue& v, std::string& out) {
  const std::string_view key = textOf(v.key, sizeof v.key);
  // The key travels inside quotes, so it must pass the quoted-text check: format 0, index 1, key
  // abc sends 0,1,"abc".
  if (CheckTextValue(key, true) != kAtOk) return kAtInvalidParameters;
  out = format("%d,%d,\"", v.format, v.index) + std::string(key) + "\"";
  return kAtOk;
}
int keyBinary(const KeyValue& v, ByteWriter& w) {
  w.u8(v.format);
  w.u8(v.index);
  // Format and index are single bytes, so only their low byte survives; the key is
  // length-prefixed.
  return w.text(textOf(v.key, sizeof v.key)) ? kAtOk : kAtInvalidParameters;
}
bool keyDecode(FieldCursor& c, KeyValue& v) {
  c.dec(v.format);
  c.dec(v.index);
  c.text(v.key, sizeof v.key);
  return true;
}
bool keyDecodeBinary(ByteReader& r, KeyValue& v) { return r.u8(v.format) && r.u8(v.index) && r.text(v.key, sizeof v.key); }

int rateText(const RateValue& v, std::string& out) {
  out = format("%d,%d", v.mode, v.rate);
  return kAtOk;
}
int rateBinary(const RateValue& v, ByteWriter& w) {
  w.u8(v.mode);
  w.u8(v.rate);
  return kAtOk;
}
bool rateDecode(FieldCursor& c, RateValue& v) {
  c.dec(v.mode);
  c.dec(v.rate);
  return true;
}
bool rateDecodeBinary(ByteReader& r, RateValue& v) { return r.u8(v.mode) && r.u8(v.rate); }

template <bool Forced>
int nipText(const NetAddressValue& v, std::string& out) {
  // Without Forced, any mode other than 1 sends just "0"; with Forced the four addresses go out
  // whatever the mode.
  if (v.mode != 1 && !Forced) {
    out = "0";
    return kAtOk;
  }
  const char* texts[] = {v.address, v.mask, v.gateway, v.dns};
  out = format("%d", v.mode);
  for (const char* t : texts) {
    // Each address field is read up to 33 bytes and sent quoted after the mode.
    const std::string_view s = textOf(t, 33);
    if (CheckTextValue(s, true) != kAtOk) return kAtInvalidParameters;
    out += ",\"" + std::string(s) + "\"";
  }
  return kAtOk;
}
template <bool Forced>
int nipBinary(const NetAddressValue& v, ByteWriter& w) {
  if (v.mode != 1 && !Forced) {
    w.u8(0);
    return kAtOk;
  }
  // Past the check the binary form writes 1 as the mode byte, then sixteen address bytes, four per
  // dotted address.
  w.u8(1);
  for (const char* t : {v.address, v.mask, v.gateway, v.dns}) {
    if (!dottedToBytes(textOf(t, 33), w)) return kAtInvalidParameters;
  }
  return kAtOk;
}
bool nipDecode(FieldCursor& c, NetAddressValue& v) {
  c.dec(v.mode);
  c.text(v.address, sizeof v.address);
  c.text(v.mask, sizeof v.mask);
  c.text(v.gateway, sizeof v.gateway);
  c.text(v.dns, sizeof v.dns);
  return true;
}
bool nipDecodeBinary(ByteReader& r, NetAddressValue& v) {
  if (!r.u8(v.mode)) return false;
  // A mode byte alone is a complete answer; otherwise all four addresses must follow.
  if (r.bytes.empty()) return true;
  return bytesToDotted(r, v.address, sizeof v.address) && bytesToDotted(r, v.mask, sizeof v.mask) &&
         bytesToDotted(r, v.gateway, sizeof v.gateway) && bytesToDotted(r, v.dns, sizeof v.dns);
}

int uartText(const UART_SQ& v, std::string& out) {
  out = format("%d,%d,%d,%d", v.baud, v.ByteSize, v.stopBits, v.parity);
  return kAtOk;
}
int uartBinary(const UART_SQ& v, ByteWriter& w) {
  // The baud rate travels in three bytes: 115200 becomes 01 C2 00, and anything above 16777215 is
  // refused.
  if (v.baud < 0 || v.baud > 0xFFFFFF) return kAtInvalidParameters;
  w.u24(v.baud);
  w.u8(v.ByteSize);
  w.u8(v.stopBits);
  w.u8(v.parity);
  return kAtOk;
}
bool uartDecode(FieldCursor& c, UART_SQ& v) {
  c.dec(v.baud);
  c.dec(v.ByteSize);
  c.dec(v.stopBits);
  c.dec(v.parity);
  return true;
}
bool uartDecodeBinary(ByteReader& r, UART_SQ& v) {
  return r.be(3, v.baud) && r.u8(v.ByteSize) && r.u8(v.stopBits) && r.u8(v.parity);
}
// All four UART fields must be present in a text answer.
const ParamForm<UART_SQ> kUartForm{kIdUart, kDefaultTimeoutMs, uartText, uartBinary, uartDecode, uartDecodeBinary, 4};

int atrmText(const AutoLinkValue& v, std::string& out) {
  // A nonzero role sends the timeout, such as "1,1,30,8080"; role 0 sends a quoted host in its
  // place.
  if (v.role != 0) {
    out = format("%d,%d,%d,%d", v.protocol, v.role, v.timeout, v.port);
    return kAtOk;
  }
  const std::string_view host = textOf(v.host, sizeof v.host);
  if (CheckTextValue(host, true) != kAtOk) return kAtInvalidParameters;
  out = format("%d,%d,\"", v.protocol, v.role) + std::string(host) + format("\",%d", v.port);
  return kAtOk;
}
int atrmBinary(const AutoLinkValue& v, ByteWriter& w) {
  w.u8(v.protocol);
  w.u8(v.role);
  if (v.role != 0) {
    // A nonzero role writes length 4 and then a four-byte timeout, matching the length-prefixed
    // layout of the host; the decoder refuses any other length.
    w.u8(4);
    w.u32(v.timeout);
  } else if (!w.text(textOf(v.host, sizeof v.host))) {
    return kAtInvalidParameters;
  }
  w.u16(v.port);
  return kAtOk;
}
bool atrmDecode(FieldCursor& c, AutoLinkValue& v) {
  c.dec(v.protocol);
  c.dec(v.role);
  // The decoded role picks the third field, so a missing role, left 0, reads a host.
  if (v.role != 0) {
    c.dec(v.timeout);
  } else {
    c.text(v.host, sizeof v.host);
  }
  c.dec(v.port);
  return true;
}
bool atrmDecodeBinary(ByteReader& r, AutoLinkValue& v) {
  if (!r.u8(v.protocol) || !r.u8(v.role)) return false;
  if (v.role != 0) {
    int length;
    if (!r.u8(length) || length != 4 || !r.be(4, v.timeout)) return false;
  } else if (!r.text(v.host, sizeof v.host)) {
    return false;
  }
  return r.be(2, v.port);
}
const ParamForm<AutoLinkValue> kAtrmForm{kIdAtrm, kDefaultTimeoutMs, atrmText, atrmBinary, atrmDecode, atrmDecodeBinary};

int websText(const WebServerValue& v, std::string& out) {
  // The flag is written as a number, so an enabled value of 2 sends "2,<port>"; 0 sends "0" alone.
  out = v.enabled ? format("%d,%d", v.enabled, v.port) : "0";
  return kAtOk;
}
bool websDecode(FieldCursor& c, WebServerValue& v) {
  c.dec(v.enabled);
  c.dec(v.port);
  return true;
}
// No binary encoder or decoder: this verb is always sent as text.
const ParamForm<WebServerValue> kWebsForm{kIdWebs, kDefaultTimeoutMs, websText, nullptr, websDecode, nullptr};

int igmpText(const MulticastValue& v, std::string& out) {
  // With both flags zero no address goes out; otherwise the address stands bare between commas and
  // must not hold one.
  if (v.enabled == 0 && v.mode == 0) {
    out = format("%d,%d", v.enabled, v.mode);
    return kAtOk;
  }
  const std::string_view address = textOf(v.address, sizeof v.address);
  if (checkListText(address) != kAtOk) return kAtInvalidParameters;
  out = format("%d,%d,", v.enabled, v.mode) + std::string(address) + format(",%d,%d", v.first, v.second);
  return kAtOk;
}
bool igmpDecode(FieldCursor& c, MulticastValue& v) {
  c.dec(v.enabled);
  c.dec(v.mode);
  c.text(v.address, sizeof v.address);
  c.dec(v.first);
  c.dec(v.second);
  return true;
}
const ParamForm<MulticastValue> kIgmpForm{kIdIgmpIp, kDefaultTimeoutMs, igmpText, nullptr, igmpDecode, nullptr};

int aodvText(const AodvValue& v, std::string& out) {
  out = format("%d,%d,%d,%d,%d", v.gateway, v.gratuitous, v.destOnly, v.rrepAck, v.signal);
  return kAtOk;
}
bool aodvDecode(FieldCursor& c, AodvValue& v) {
  c.dec(v.gateway);
  c.dec(v.gratuitous);
  c.dec(v.destOnly);
  c.dec(v.rrepAck);
  c.dec(v.signal);
  return true;
}
// All five routing fields must be present in a text answer.
const ParamForm<AodvValue> kAodvForm{kIdAodCfg, kDefaultTimeoutMs, aodvText, nullptr, aodvDecode, nullptr, 5};

int wpsText(const WpsValue& v, std::string& out) {
  if (!v.enabled) {
    out = format("%d", v.enabled);
    return kAtOk;
  }
  const std::string_view pin = textOf(v.pin, sizeof v.pin);
  // The PIN is sent bare after the comma.
  if (checkListText(pin) != kAtOk) return kAtInvalidParameters;
  out = format("%d,", v.enabled) + std::string(pin);
  return kAtOk;
}
int wpsBinary(const WpsValue& v, ByteWriter& w) {
  w.u8(v.enabled);
  if (v.enabled && !w.text(textOf(v.pin, sizeof v.pin))) return kAtInvalidParameters;
  return kAtOk;
}
bool wpsDecode(FieldCursor& c, WpsValue& v) {
  c.dec(v.enabled);
  c.text(v.pin, sizeof v.pin);
  return true;
}
bool wpsDecodeBinary(ByteReader& r, WpsValue& v) {
  // A flag byte alone is accepted; anything after it must be a length-prefixed PIN.
  return r.u8(v.enabled) && (r.bytes.empty() || r.text(v.pin, sizeof v.pin));
}
const ParamForm<WpsValue> kWpsForm{kIdWwps, kDefaultTimeoutMs, wpsText, wpsBinary, wpsDecode, wpsDecodeBinary};

int ddnsText(const DdnsValue& v, std::string& out) {
  if (!v.enabled) {
    out = format("%d", v.enabled);
    return kAtOk;
  }
  const std::string_view user = textOf(v.user, sizeof v.user), password = textOf(v.password, sizeof v.password);
  if (checkListText(user) != kAtOk || checkListText(password) != kAtOk) return kAtInvalidParameters;
  // User and password are sent bare, as "1,user,pass", hence the comma check on both.
  out = format("%d,", v.enabled) + std::string(user) + "," + std::string(password);
  return kAtOk;
}
int ddnsBinary(const DdnsValue& v, ByteWriter& w) {
  w.u8(v.enabled);
  if (!v.enabled) return kAtOk;
  return w.text(textOf(v.user, sizeof v.user)) && w.text(textOf(v.password, sizeof v.password)) ? kAtOk
                                                                                                : kAtInvalidParameters;
}
bool ddnsDecode(FieldCursor& c, DdnsValue& v) {
  c.dec(v.enabled);
  c.text(v.user, sizeof v.user);
  c.text(v.password, sizeof v.password);
  return true;
}
bool ddnsDecodeBinary(ByteReader& r, DdnsValue& v) {
  // After the flag byte, either nothing or both length-prefixed texts.
  return r.u8(v.enabled) && (r.bytes.empty() || (r.text(v.user, sizeof v.user) && r.text(v.password, sizeof v.password)));
}
const ParamForm<DdnsValue> kDdnsForm{kIdDdns, kDefaultTimeoutMs, ddnsText, ddnsBinary, ddnsDecode, ddnsDecodeBinary};

int aolmText(const AlwaysOnlineValue& v, std::string& out) {
  if (!v.enabled) {
    out = format("%d", v.enabled);
    return kAtOk;
  }
  const std::string_view ssid = textOf(v.ssid, sizeof v.ssid), key = textOf(v.key, sizeof v.key);
  if (checkListText(ssid) != kAtOk || checkListText(key) != kAtOk) return kAtInvalidParameters;
  // The encryption number sits between SSID and key: "1,net,3,secret".
  out = format("%d,", v.enabled) + std::string(ssid) + format(",%d,", v.encrypt) + std::string(key);
  return kAtOk;
}
int aolmBinary(const AlwaysOnlineValue& v, ByteWriter& w) {
  w.u8(v.enabled);
  if (!v.enabled) return kAtOk;
  if (!w.text(textOf(v.ssid, sizeof v.ssid))) return kAtInvalidParameters;
  w.u8(v.encrypt);
  // The key goes last with no length byte; aolmDecodeBinary reads it with rest.
  w.bytes.append(textOf(v.key, sizeof v.key));
  return kAtOk;
}
bool aolmDecode(FieldCursor& c, AlwaysOnlineValue& v) {
  c.dec(v.enabled);
  c.text(v.ssid, sizeof v.ssid);
  c.dec(v.encrypt);
  c.text(v.key, sizeof v.key);
  return true;
}
bool aolmDecodeBinary(ByteReader& r, AlwaysOnlineValue& v) {
  if (!r.u8(v.enabled)) return false;
  if (r.bytes.empty()) return true;
  // The key takes all bytes after the encryption byte.
  return r.text(v.ssid, sizeof v.ssid) && r.u8(v.encrypt) && r.rest(v.key, sizeof v.key);
}
const ParamForm<AlwaysOnlineValue> kAolmForm{kIdAolm, kDefaultTimeoutMs, aolmText, aolmBinary, aolmDecode, aolmDecodeBinary};

}  // namespace

int staCom::staParamInt(const IntWire& wire, int mode, int* value) { return intParam(*this, wire, mode, value); }
int staCom::staParamText(const TextWire& wire, int mode, char* value) { return textParam(*this, wire, mode, value); }

int staCom::staSetSsid(int mode, char* ssid) {
  return textParam(*this, wire::kSsid, mode, ssid);
}
int staCom::staSetApSsid(int mode, char* ssid) {
  return textParam(*this, wire::kApSsid, mode, ssid);
}
int staCom::staSetBssid(int mode, BssidValue* value) { return runParam(*this, mode, value, kBssidForm); }
int staCom::staSetChl(int mode, ChannelValue* value) {
  // The function-local form is built on the first call and shared by every later one.
  static const ParamForm<ChannelValue> form{kIdChl, kDefaultTimeoutMs, channelText, channelBinary, channelDecode, channelDecodeBinary};
  return runParam(*this, mode, value, form);
}
int staCom::staSetApChl(int mode, ChannelValue* value) {
  static const ParamForm<ChannelValue> form{kIdApChl, kDefaultTimeoutMs, channelText, channelBinary, channelDecode, channelDecodeBinary};
  return runParam(*this, mode, value, form);
}
int staCom::staSetChll(int mode, int* channels) { return intParam(*this, wire::kChll, mode, channels); }
int staCom::staSetEncry(int mode, int* value) { return intParam(*this, wire::kEncry, mode, value); }
int staCom::staSetApEncry(int mode, int* value) { return intParam(*this, wire::kApEncry, mode, value); }
int staCom::staSetKey(int mode, KeyValue* value) {
  static const ParamForm<KeyValue> form{kIdKey, kDefaultTimeoutMs, keyText, keyBinary, keyDecode, keyDecodeBinary};
  return runParam(*this, mode, value, form);
}
int staCom::staSetApKey(int mode, KeyValue* value) {
  static const ParamForm<KeyValue> form{kIdApKey, kDefaultTimeoutMs, keyText, keyBinary, keyDecode, keyDecodeBinary};
  return runParam(*this, mode, value, form);
}
int staCom::staSetWprt(int mode, int* value) { return intParam(*this, wire::kWprt, mode, value); }
int staCom::staSetWbgr(int mode, RateValue* value) {
  static const ParamForm<RateValue> form{kIdWbgr, kDefaultTimeoutMs, rateText, rateBinary, rateDecode, rateDecodeBinary};
  return runParam(*this, mode, value, form);
}
int staCom::staSetApWbgr(int mode, RateValue* value) {
  static const ParamForm<RateValue> form{kIdApWbgr, kDefaultTimeoutMs, rateText, rateBinary, rateDecode, rateDecodeBinary};
  return runParam(*this, mode, value, form);
}
int staCom::staSetNip(int mode, NetAddressValue* value, int force) {
  static const ParamForm<NetAddressValue> plain{kIdNip, kDefaultTimeoutMs, nipText<false>, nipBinary<false>, nipDecode, nipDecodeBinary};
  static const ParamForm<NetAddressValue> forced{kIdNip, kDefaultTimeoutMs, nipText<true>, nipBinary<true>, nipDecode, nipDecodeBinary};
  // A nonzero force picks the form that sends the addresses whatever the mode.
  return runParam(*this, mode, value, force ? forced : plain);
}
int staCom::staSetApNip(int mode, NetAddressValue* value, int force) {
  static const ParamForm<NetAddressValue> plain{kIdApNip, kDefaultTimeoutMs, nipText<false>, nipBinary<false>, nipDecode, nipDecodeBinary};
  static const ParamForm<NetAddressValue> forced{kIdApNip, kDefaultTimeoutMs, nipText<true>, nipBinary<true>, nipDecode, nipDecodeBinary};
  return runParam(*this, mode, value, force ? forced : plain);
}
int staCom::staSetUart(int mode, UART_SQ* value) { return runParam(*this, mode, value, kUartForm); }
int staCom::staSetAtm(int mode, int* value) { return intParam(*this, wire::kAtm, mode, value); }
int staCom::staSetAtrm(int mode, AutoLinkValue* value) { return runParam(*this, mode, value, kAtrmForm); }
int staCom::staSetWatc(int mode, int* value) { return intParam(*this, wire::kWatc, mode, value); }
int staCom::staSetAtpt(int mode, int* value) { return intParam(*this, wire::kAtpt, mode, value); }
int staCom::staSetAtlt(int mode, int* value) { return intParam(*this, wire::kAtlt, mode, value); }
int staCom::staSetEspc(int mode, int* value) { return intParam(*this, wire::kEspc, mode, value); }
int staCom::staSetEspt(int mode, int* value) { return intParam(*this, wire::kEspt, mode, value); }
int staCom::staSetWebs(int mode, WebServerValue* value) { return runParam(*this, mode, value, kWebsForm); }
int staCom::staSetIom(int mode, int* value) { return intParam(*this, wire::kIom, mode, value); }
int staCom::staSetCmdm(int mode, int* value) { return intParam(*this, wire::kCmdm, mode, value); }
int staCom::staSetWarm(int mode, int* value) { return intParam(*this, wire::kWarm, mode, value); }
int staCom::staSetWarc(int mode, int* value) { return intParam(*this, wire::kWarc, mode, value); }
int staCom::staSetPass(int mode, char* password) {
  return textParam(*this, wire::kPass, mode, password);
}
int staCom::staSetWpsm(int mode, int* value) { return intParam(*this, wire::kWpsm, mode, value); }
int staCom::staSetPppUser(int mode, char* user) {
  return textParam(*this, wire::kPppUser, mode, user);
}
int staCom::staSetPppPass(int mode, char* pass) {
  return textParam(*this, wire::kPppPass, mode, pass);
}
int staCom::staSetIgmpIp(int mode, MulticastValue* value) { return runParam(*this, mode, value, kIgmpForm); }
int staCom::staSetAodCfg(int mode, AodvValue* value) { return runParam(*this, mode, value, kAodvForm); }
int staCom::staSetBrdSsid(int mode, int* value) { return intParam(*this, wire::kBrdSsid, mode, value); }
int staCom::staSetDns(int mode, char* name) {
  return textParam(*this, wire::kDns, mode, name);
}
int staCom::staSetWreg(int mode, int* value) { return intParam(*this, wire::kWreg, mode, value); }
int staCom::staSetWwps(int mode, WpsValue* value) { return runParam(*this, mode, value, kWpsForm); }
int staCom::staSetDdns(int mode, DdnsValue* value) { return runParam(*this, mode, value, kDdnsForm); }
int staCom::staSetUpnp(int mode, int* value) { return intParam(*this, wire::kUpnp, mode, value); }
int staCom::staSetDname(int mode, char* name) {
  return textParam(*this, wire::kDname, mode, name);
}
int staCom::staSetAolm(int mode, AlwaysOnlineValue* value) { return runParam(*this, mode, value, kAolmForm); }
int staCom::staSetPortm(int mode, int* value) { return intParam(*this, wire::kPortm, mode, value); }
int staCom::staUpdateMode(int mode, int* value) { return intParam(*this, wire::kUpdm, mode, value); }
int staCom::staUpdateParams(int mode, int* value) { return intParam(*this, wire::kUpdp, mode, value); }

// --- Commands without a value ------------------------------------------------------------

int staCom::staSaveParams() {
  // Writing to flash gets the longer kFlashTimeoutMs.
  prepare(kIdPmtf, kFlashTimeoutMs);
  return staTransact(0, 0);
}

int staCom::staFactoryReset() {
  prepare(kIdRstf, kFlashTimeoutMs);
  return staTransact(0, 0);
}

int staCom::staEcho() {
  // Only the identifier is prepared; no argument follows.
  prepare(kIdE);
  return staTransact(0, 0);
}

int staCom::staEnts() {
  prepare(kIdEnts);
  return staTransact(0, 0);
}

int staCom::staIoc(int value) {
  prepare(kIdIoc);
  // The value is sent as decimal text after the identifier.
  appendArguments(format("%d", value));
  return staTransact(0, 0);
}

}  // namespace torvix::link

// The AT codec: identifiers and verbs, requests, answers, fields, result
// texts. Expected bytes are written out by hand from the protocol rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AtProtocol.h"

using namespace torvix::link;
using namespace std::string_literals;

namespace {

// --- Identifiers ------------------------------------------------------------

struct VerbRow {
  // Identifier as callers pass it to VerbIndex; the row's index is what VerbIndex must return for
  // it.
  int identifier;
  int index;
  const char* verb;
  // Code used in binary requests. 0x00 is a real code here: presence encodes as 01 00 00 00. A -1
  // marks a verb with no binary form, and BuildRequest must refuse such a verb (0x47) in binary
  // mode with kAtSendFailed.
  int binaryCode;
};

// The verb table as documented: identifier, index, verb, binary code.
const VerbRow kVerbTable[] = {
    {0x00, 0, "WJOIN", 0x20},    {0x01, 1, "WLEAV", 0x21},    {0x02, 2, "WSCAN", 0x22},
    {0x03, 3, "SKCT", 0x28},     {0x04, 4, "SKSND", 0x00},    {0x05, 5, "SKRCV", 0x00},
    {0x06, 6, "SKSTT", 0x29},    {0x07, 7, "SKCLS", 0x2A},    {0x08, 8, "WPSST", 0x24},
    {0x10, 9, "", 0x00},         {0x11, 10, "Z", 0x01},       {0x12, 11, "E", 0x00},
    {0x13, 12, "ENTS", 0x02},    {0x14, 13, "ENTM", 0x00},    {0x15, 14, "RSTF", 0x03},
    {0x16, 15, "PMTF", 0x04},    {0x17, 16, "IOC", 0x05},     {0x80, 17, "SSID", 0x41},
    {0x81, 18, "BSSID", 0x44},   {0x82, 19, "CHL", 0x46},     {0x83, 20, "CHLL", 0x00},
    {0x84, 21, "ENCRY", 0x43},   {0x85, 22, "KEY", 0x42},     {0x86, 23, "WPRT", 0x40},
    {0x87, 24, "WBGR", 0x48},    {0x88, 25, "NIP", 0x60},     {0x89, 26, "UART", 0x65},
    {0x8A, 27, "ATM", 0x61},     {0x8B, 28, "ATRM", 0x62},    {0x8C, 29, "WATC", 0x49},
    {0x8D, 30, "ATPT", 0x00},    {0x8E, 31, "ATLT", 0x66},    {0x8F, 32, "ESPC", 0x00},
    {0x90, 33, "ESPT", 0x00},    {0x91, 34, "WEBS", 0x00},    {0x92, 35, "IOM", 0x00},
    {0x93, 36, "CMDM", 0x00},    {0x94, 37, "WARM", 0x4B},    {0x95, 38, "WARC", 0x00},
    {0x96, 39, "QMAC", 0x06},    {0x97, 40, "QVER", 0x07},    {0x98, 41, "LKSTT", 0x23},
    {0x99, 42, "PASS", 0x6B},    {0x9A, 43, "PPPUSER", 0x00}, {0x9B, 44, "PPPPASS", 0x00},
    {0x9C, 45, "IGMPIP", 0x00},  {0x9D, 46, "AODCFG", 0x00},  {0x9E, 47, "BRDSSID", 0x45},
    {0x9F, 48, "DNS", 0x67},     {0xA0, 49, "WPSM", 0x4A},    {0xA1, 50, "WREG", 0x47},
    {0xA2, 51, "WWPS", 0x4C},    {0xA3, 52, "DDNS", 0x68},    {0xA4, 53, "UPNP", 0x69},
    {0xA5, 54, "DNAME", 0x6A},   {0xA6, 55, "AOLM", 0x63},    {0xA7, 56, "PORTM", 0x64},
    {0x40, 57, "&UPDM", 0xF7},   {0x41, 58, "&UPDD", 0xF8},   {0x42, 59, "&LPCHL", 0x00},
    {0x43, 60, "&LPTSTR", 0x00}, {0x44, 61, "&LPTSTP", 0x00}, {0x45, 62, "&UPDP", 0x00},
    {0x46, 63, "APSSID", 0x00},  {0x47, 64, "APCHL", -1},     {0x48, 65, "APENCRY", -1},
    {0x49, 66, "APKEY", -1},     {0x4A, 67, "APWBGR", -1},    {0x4B, 68, "APNIP", -1},
    {0x4C, 69, "APLKSTT", -1},
};

// Walks the whole table, so identifier, index, verb text and binary code are checked together row
// by row. The ASSERT_NE ends the test before EXPECT_STREQ could read a null pointer.
TEST(AtVerbs, EveryTableIdentifierMapsToItsVerbAndCode) {
  for (const VerbRow& row : kVerbTable) {
    SCOPED_TRACE(row.identifier);
    EXPECT_EQ(VerbIndex(row.identifier), row.index);
    ASSERT_NE(VerbText(row.index), nullptr);
    EXPECT_STREQ(VerbText(row.index), row.verb);
    EXPECT_EQ(VerbBinaryCode(row.index), row.binaryCode);
  }
}

// Probes the edges of each identifier range. Worked: 0x1F is in the system range, so (0x1F & 0x0F)
// + 9 = 15 + 9 = 24. Identifiers 0xA8..0xB4 land on indices 57..69, the same indices as
// 0x40..0x4C, so 0xB4 = 0xA8 + 12 gives 69 and 0xB5 runs off the table. Negative identifiers and
// those above 0xFF give -1.
TEST(AtVerbs, RangeBoundariesAndIdentifiersWithoutVerb) {
  const struct {
    int identifier;
    int index;
  } cases[] = {
      {0x0F, 15},   // first range runs to 0x0F: index = identifier
      {0x09, 9},    {0x1F, 24},  // system range: (id & 0x0F) + 9
      {0x20, -1},   {0x3F, -1},  // no range
      {0x4C, 69},   {0x4D, -1},  {0x7F, -1},  // beyond the table's last index
      {0xA8, 57},   {0xB4, 69},  {0xB5, -1},  {0xFF, -1},
      {0xF1, -1},   // the escape, tested before the ranges
      {-1, -1},     {0x100, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identifier);
    EXPECT_EQ(VerbIndex(c.identifier), c.index);
  }
  // Indices outside 0..69 yield no verb text and a binary code of -1, the same marker the table
  // uses for verbs without a binary form.
  EXPECT_EQ(VerbText(-1), nullptr);
  EXPECT_EQ(VerbText(70), nullptr);
  EXPECT_EQ(VerbBinaryCode(70), -1);
}

// --- Requests ---------------------------------------------------------------

struct RequestCase {
  const char* name;
  int identifier;
  std::string arguments;
  bool save;
  FrameMode mode;
  // Expected return: 0 on success, otherwise an AT error code. On every failing row the expected
  // bytes are empty.
  int result;
  std::string bytes;
};

// Binary rows read as 01, binary code, 00, a flags byte, then the raw arguments. Flags are 0 with
// no arguments and no save, 1 with arguments, 2 for save without arguments and 3 for save with
// them: 0x84 with 03 gives 01 43 00 03 03 saved and 01 43 00 01 03 not. Text rows read as AT+, the
// verb, '=' and the arguments when there are any, then CR. The '!' of a text save comes in with
// the arguments and is not doubled. The escape 0xF1 is +++ in every mode.
TEST(AtRequests, TextBinaryAndEscapeEncodings) {
  const RequestCase cases[] = {
      {"presence text", 0x10, "", false, FrameMode::Text, 0, "AT+\r"},
      {"presence binary", 0x10, "", false, FrameMode::Binary, 0, "\x01\x00\x00\x00"s},
      {"restart binary", 0x11, "", false, FrameMode::Binary, 0, "\x01\x01\x00\x00"s},
      {"mac query binary", 0x96, "", false, FrameMode::Binary, 0, "\x01\x06\x00\x00"s},
      {"escape text", 0xF1, "", false, FrameMode::Text, 0, "+++"},
      {"escape binary", 0xF1, "x", true, FrameMode::Binary, 0, "+++"},
      {"encry set", 0x84, "3", false, FrameMode::Text, 0, "AT+ENCRY=3\r"},
      {"encry save", 0x84, "!3", true, FrameMode::Text, 0, "AT+ENCRY=!3\r"},
      {"encry save binary", 0x84, "\x03", true, FrameMode::Binary, 0, "\x01\x43\x00\x03\x03"s},
      {"encry set binary", 0x84, "\x03", false, FrameMode::Binary, 0, "\x01\x43\x00\x01\x03"s},
      {"ssid query text", 0x80, "?", false, FrameMode::Text, 0, "AT+SSID=?\r"},
      {"ssid query binary", 0x80, "", false, FrameMode::Binary, 0, "\x01\x41\x00\x00"s},
      {"save without args binary", 0x16, "", true, FrameMode::Binary, 0, "\x01\x04\x00\x02"s},
      {"saved ssid", 0x80, "!\"home\"", true, FrameMode::Text, 0, "AT+SSID=!\"home\"\r"},
      {"key", 0x85, "1,0,\"secret\"", false, FrameMode::Text, 0, "AT+KEY=1,0,\"secret\"\r"},
      {"nip", 0x88, "1,\"10.0.0.2\",\"255.0.0.0\",\"10.0.0.1\",\"10.0.0.1\"", false, FrameMode::Text, 0,
       "AT+NIP=1,\"10.0.0.2\",\"255.0.0.0\",\"10.0.0.1\",\"10.0.0.1\"\r"},
      {"empty quoted", 0x80, "\"\"", false, FrameMode::Text, 0, "AT+SSID=\"\"\r"},
      {"update block", 0x41, "528", false, FrameMode::Text, 0, "AT+&UPDD=528\r"},
      {"binary args may hold any byte", 0x80, "\x04\r\n\"\0"s, false, FrameMode::Binary, 0,
       "\x01\x41\x00\x01\x04\r\n\"\0"s},
      // Values that would end the request early or shift its fields.
      {"CR in text", 0x80, "\"a\rb\"", false, FrameMode::Text, kAtInvalidParameters, ""},
      {"LF in text", 0x9F, "a\nb", false, FrameMode::Text, kAtInvalidParameters, ""},
      {"NUL in text", 0x9F, "a\0b"s, false, FrameMode::Text, kAtInvalidParameters, ""},
      {"quote inside quoted field", 0x80, "\"a\"b\"", false, FrameMode::Text, kAtInvalidParameters, ""},
      {"quote in unquoted field", 0x80, "\"a\",b\"", false, FrameMode::Text, kAtInvalidParameters, ""},
      {"unclosed quote", 0x85, "1,0,\"abc", false, FrameMode::Text, kAtInvalidParameters, ""},
      // Requests that cannot be built.
      {"no verb", 0x20, "", false, FrameMode::Text, kAtSendFailed, ""},
      {"no binary code", 0x47, "", false, FrameMode::Binary, kAtSendFailed, ""},
      {"too many arguments", 0x80, std::string(1025, 'a'), false, FrameMode::Text, kAtSendFailed, ""},
  };
  // The output starts non-empty, so each row also proves that BuildRequest replaces it on success
  // and leaves it empty on failure.
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string request = "stale";
    EXPECT_EQ(BuildRequest({c.identifier, c.arguments, c.save}, c.mode, request), c.result);
    EXPECT_EQ(request, c.bytes);
  }
  std::string request;
  // 1024 argument bytes is the most accepted, since 1025 fails above. Worked size: 3 for AT+, 4
  // for SSID, 1 for '=', 1024 arguments and 1 for CR make 1033 bytes.
  EXPECT_EQ(BuildRequest({0x80, std::string(1024, 'a'), false}, FrameMode::Text, request), kAtOk);
  EXPECT_EQ(request.size(), 3 + 4 + 1 + 1024 + 1);
}

// Quoted values may hold spaces, commas and UTF-8 but no double quote; unquoted values may hold
// quotes. Both refuse CR, LF and NUL with result 4, since these would end or split the request.
TEST(AtRequests, TextValueCheck) {
  const struct {
    std::string value;
    bool quoted;
    int result;
  } cases[] = {
      {"my net", true, 0},        {"wrong", true, 0},          {"", true, 0},
      {"a,b", true, 0},           {"say \"hi\"", true, 4},     {"say \"hi\"", false, 0},
      {"line\r", false, 4},       {"line\n", true, 4},         {"a\0b"s, false, 4},
      {"\xE4\xB8\xAD", true, 0},  // UTF-8 text is fine
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(CheckTextValue(c.value, c.quoted), c.result);
  }
}

// --- Answers ----------------------------------------------------------------

struct AnswerCase {
  const char* name;
  std::string received;
  int result;
  std::string payload;
  // Bytes after the first answer's terminator, kept so the next parse can start from them.
  std::string leftover;
};

// Leading CRLF is skipped. A +OK payload starts after '=' and keeps its CRLF CRLF terminator, and
// +ERR=-N gives N. An ERR with no minus or no digits, with -0 or with a number too large gives
// 255, as does any other shape. With no terminator the parse is forced over what arrived, so
// +OK=abc still succeeds with payload abc.
TEST(AtAnswers, ParseTextAnswers) {
  const AnswerCase cases[] = {
      {"plain ok", "+OK\r\n\r\n", 0, "", ""},
      {"ok after CRLF with payload", "\r\n+OK=3\r\n\r\n", 0, "3\r\n\r\n", ""},
      {"quoted payload", "+OK=\"home\"\r\n\r\n", 0, "\"home\"\r\n\r\n", ""},
      {"empty payload", "+OK=\r\n\r\n", 0, "\r\n\r\n", ""},
      {"error 4", "+ERR=-4\r\n\r\n", 4, "", ""},
      {"error 100", "+ERR=-100\r\n\r\n", 100, "", ""},
      {"error without minus", "+ERR=4\r\n\r\n", 255, "", ""},
      {"error without digits", "+ERR=-\r\n\r\n", 255, "", ""},
      {"error zero is no success", "+ERR=-0\r\n\r\n", 255, "", ""},
      {"error number overflow", "+ERR=-99999999999\r\n\r\n", 255, "", ""},
      {"no plus", "OK\r\n\r\n", 255, "", ""},
      {"junk first", "xx+OK\r\n\r\n", 255, "", ""},
      {"empty", "", 255, "", ""},
      {"two answers", "+OK=1\r\n\r\n+ERR=-2\r\n\r\n", 0, "1\r\n\r\n", "+ERR=-2\r\n\r\n"},
      {"error then more", "+ERR=-3\r\n\r\nAT+", 3, "", "AT+"},
      {"payload with single CRLF", "+OK=a\r\nb\r\n\r\n", 0, "a\r\nb\r\n\r\n", ""},
      {"forced, unterminated ok", "+OK=abc", 0, "abc", ""},
      {"forced, unterminated junk", std::string(7000, 'x'), 255, "", ""},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer answer = ParseTextAnswer(c.received);
    EXPECT_EQ(answer.result, c.result);
    EXPECT_EQ(answer.payload, c.payload);
    EXPECT_EQ(answer.leftover, c.leftover);
    EXPECT_FALSE(answer.binary);
  }
}

// Worked bound: kMaxPayload - 4 bytes plus the 4-byte terminator is exactly kMaxPayload and is
// accepted. kMaxPayload bytes plus the terminator exceed it by 4, so the answer becomes
// kAtBadAnswer with no payload. Leftover beyond kMaxLeftover is cut to kMaxLeftover bytes.
TEST(AtAnswers, PayloadAndLeftoverAreBounded) {
  const std::string fits(kMaxPayload - 4, 'p');
  Answer answer = ParseTextAnswer("+OK=" + fits + "\r\n\r\n");
  EXPECT_EQ(answer.result, 0);
  EXPECT_EQ(answer.payload.size(), kMaxPayload);

  answer = ParseTextAnswer("+OK=" + std::string(kMaxPayload, 'p') + "\r\n\r\n");
  EXPECT_EQ(answer.result, kAtBadAnswer);
  EXPECT_TRUE(answer.payload.empty());

  answer = ParseTextAnswer("+OK\r\n\r\n" + std::string(kMaxLeftover + 100, 'l'));
  EXPECT_EQ(answer.result, 0);
  EXPECT_EQ(answer.leftover, std::string(kMaxLeftover, 'l'));
}

// The view stops one byte before the backing string's final LF, so a search that read past the
// view's length would wrongly find a complete terminator.
TEST(AtAnswers, TerminatorIsSearchedOnlyInsideTheReceivedBytes) {
  // The terminator's last byte lies just past the view: not complete.
  const std::string backing = "+OK\r\n\r\n";
  const std::string_view received(backing.data(), backing.size() - 1);
  EXPECT_FALSE(TextAnswerComplete(received));
  EXPECT_TRUE(TextAnswerComplete(backing));
  EXPECT_FALSE(TextAnswerComplete("\r\n\r"));
  const Answer answer = ParseTextAnswer(received);
  EXPECT_EQ(answer.result, 0);  // forced parse of what arrived
  EXPECT_TRUE(answer.leftover.empty());
}

// add reports whether the collected bytes are complete. A terminator split across two chunks is
// still found, and an empty chunk changes nothing.
TEST(AtAnswers, CollectorCompletesOnTerminatorAcrossChunks) {
  TextAnswerCollector collector;
  EXPECT_FALSE(collector.add("+OK=1\r\n\r"));
  EXPECT_FALSE(collector.add(""));
  EXPECT_TRUE(collector.add("\n"));
  EXPECT_TRUE(collector.hasTerminator());
  EXPECT_EQ(ParseTextAnswer(collector.bytes()).payload, "1\r\n\r\n");

  // clear empties the collector for reuse. Fed one byte at a time, the leading CRLF is not taken
  // for a terminator, and complete() turns true only after the final LF.
  collector.clear();
  for (char c : std::string("\r\n+OK\r\n\r\n")) {
    EXPECT_FALSE(collector.complete());
    collector.add(std::string(1, c));
  }
  EXPECT_TRUE(collector.complete());
}

// Without a terminator, completion is forced once more than kForcedCompleteBytes have arrived:
// exactly that many is still incomplete, and one more completes. Parsing that junk gives
// kAtBadAnswer.
TEST(AtAnswers, CollectorForcesCompletionAndStaysBounded) {
  TextAnswerCollector collector;
  EXPECT_FALSE(collector.add(std::string(kForcedCompleteBytes, 'x')));
  EXPECT_TRUE(collector.add("x"));
  EXPECT_FALSE(collector.hasTerminator());
  EXPECT_EQ(ParseTextAnswer(collector.bytes()).result, kAtBadAnswer);

  // Bytes added after a forced completion are capped, so the buffer stays at kReceiveBuffer bytes.
  collector.add(std::string(3 * kReceiveBuffer, 'y'));
  EXPECT_EQ(collector.bytes().size(), kReceiveBuffer);
}

// --- Fields -----------------------------------------------------------------

TEST(AtFields, CutSingleField) {
  // CutField strips one pair of surrounding quotes, takes an unquoted value unchanged and stops at
  // the first terminator. The value plus its NUL must fit within capacity: 32 SSID characters fit
  // kSsidCapacity, 33 do not, and a host exactly kHostCapacity long is refused. A missing or half
  // terminator, an open quote or a lone quote gives 255. DriverLink needs two LFs and a NUL and
  // rejects the CRLF form.
  const struct {
    const char* name;
    std::string payload;
    std::size_t capacity;
    FieldTerminator terminator;
    int result;
    std::string value;
  } cases[] = {
      {"quoted", "\"home\"\r\n\r\n", kSsidCapacity, FieldTerminator::Text, 0, "home"},
      {"unquoted taken unchanged", "home\r\n\r\n", kSsidCapacity, FieldTerminator::Text, 0, "home"},
      {"a network really named wrong", "\"wrong\"\r\n\r\n", kSsidCapacity, FieldTerminator::Text, 0, "wrong"},
      {"empty quoted", "\"\"\r\n\r\n", kSsidCapacity, FieldTerminator::Text, 0, ""},
      {"empty", "\r\n\r\n", kSsidCapacity, FieldTerminator::Text, 0, ""},
      {"stops at first terminator", "3\r\n\r\n4\r\n\r\n", 8, FieldTerminator::Text, 0, "3"},
      {"32-character SSID fits", std::string(32, 's') + "\r\n\r\n", kSsidCapacity, FieldTerminator::Text, 0,
       std::string(32, 's')},
      {"33-character SSID refused", std::string(1, '"') + std::string(33, 's') + "\"\r\n\r\n", kSsidCapacity,
       FieldTerminator::Text, 255, ""},
      {"host at capacity refused", std::string(kHostCapacity, 'h') + "\r\n\r\n", kHostCapacity,
       FieldTerminator::Text, 255, ""},
      {"no terminator", "\"home\"", kSsidCapacity, FieldTerminator::Text, 255, ""},
      {"half terminator", "home\r\n", kSsidCapacity, FieldTerminator::Text, 255, ""},
      {"open quote", "\"home\r\n\r\n", kSsidCapacity, FieldTerminator::Text, 255, ""},
      {"lone quote", "\"\r\n\r\n", kSsidCapacity, FieldTerminator::Text, 255, ""},
      {"driver link", "7\n\n\0"s, 8, FieldTerminator::DriverLink, 0, "7"},
      {"driver link needs the NUL", "7\n\n", 8, FieldTerminator::DriverLink, 255, ""},
      {"driver link ignores CRLF form", "7\r\n\r\n", 8, FieldTerminator::DriverLink, 255, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char destination[300];
    // Pre-filling with 'Z' makes both the NUL written after a value and any write past capacity
    // visible.
    std::memset(destination, 'Z', sizeof destination);
    EXPECT_EQ(CutField(c.payload, destination, c.capacity, c.terminator), c.result);
    // After a failure the destination must hold an empty string, not the old 'Z' bytes.
    EXPECT_EQ(std::string(destination), c.value);
    // Nothing is written past the destination's capacity.
    EXPECT_EQ(destination[c.capacity], 'Z');
  }
}

// Commas split fields except inside a closed pair of quotes. Quotes are kept in the fields, and
// empty fields survive. A quote inside a field does not end it, and an opening quote that never
// closes does not protect its comma. A payload without the CRLF CRLF terminator is refused and
// leaves no fields.
TEST(AtFields, SplitRespectsQuotedCommas) {
  const struct {
    std::string payload;
    bool ok;
    std::vector<std::string> fields;
  } cases[] = {
      {"0\r\n\r\n", true, {"0"}},
      {"1,0,\"k,ey\"\r\n\r\n", true, {"1", "0", "\"k,ey\""}},
      {"1,\"10.0.0.2\",\"255.0.0.0\"\r\n\r\n", true, {"1", "\"10.0.0.2\"", "\"255.0.0.0\""}},
      {"a,,b\r\n\r\n", true, {"a", "", "b"}},
      {"a,\r\n\r\n", true, {"a", ""}},
      {"\"a\"b\",c\r\n\r\n", true, {"\"a\"b\"", "c"}},
      {"\"open,x\r\n\r\n", true, {"\"open", "x"}},
      {"115200,0,0,0", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    std::vector<std::string_view> fields;
    ASSERT_EQ(SplitFields(c.payload, fields), c.ok);
    EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.end()), c.fields);
  }
  std::string_view value;
  // UnquoteField drops the surrounding quotes and fails when the closing quote is missing.
  EXPECT_TRUE(UnquoteField("\"k,ey\"", value));
  EXPECT_EQ(value, "k,ey");
  EXPECT_FALSE(UnquoteField("\"open", value));
  char small[4];
  // CopyField needs room for the NUL: three characters fit four bytes and four do not. A refused
  // copy leaves an empty string.
  EXPECT_TRUE(CopyField("abc", small, sizeof small));
  EXPECT_STREQ(small, "abc");
  EXPECT_FALSE(CopyField("abcd", small, sizeof small));
  EXPECT_STREQ(small, "");
}

// --- Result texts -----------------------------------------------------------

TEST(AtResultTexts, EveryCodeInBothLanguages) {
  // Each listed code has a fixed text in both languages. Any other code, such as 9, 200, 241 or
  // -1, falls back to 'Error code is: N', and the English form ends with a space.
  const struct {
    int code;
    const char* chinese;
    const char* english;
  } cases[] = {
      {1, "命令无效！", "command is not available!"},
      {2, "命令不支持！", "command not support!"},
      {3, "操作符无效！", "operators is invalid!"},
      {4, "参数无效！", "parameters is invalid!"},
      {5, "使用了禁止的操作符!", "using a forbidden operators!"},
      {6, "内存不足！", "memory is out!"},
      {7, "flash出错！", "flash error!"},
      {8, "正在扫描！", "scaning！"},
      {10, "加入网络失败！", "connect to the network failure!"},
      {11, "无可用socket！", "no valid socket!"},
      {12, "无效的socket号！", "invalid socket number!"},
      {13, "连接失败！", "connection failure!"},
      {100, "未定义错误！", "undefined error!"},
      {201, "无响应！", "no response!"},
      {203, "无效的句柄！", "invalid handle!"},
      {204, "串口发送失败！", "serial send failed!"},
      {255, "命令返回出错！", "command returns error!"},
      {9, "错误代码为：9", "Error code is: 9 "},
      {200, "错误代码为：200", "Error code is: 200 "},
      {241, "错误代码为：241", "Error code is: 241 "},
      {-1, "错误代码为：-1", "Error code is: -1 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(ErrorCodeText(c.code, torvix::kChinese), c.chinese);
    EXPECT_EQ(ErrorCodeText(c.code, torvix::kEnglish), c.english);
  }
  // The full-width marks are UTF-8: "！" is EF BC 81.
  EXPECT_EQ(ErrorCodeText(4, torvix::kChinese), "\xE5\x8F\x82\xE6\x95\xB0\xE6\x97\xA0\xE6\x95\x88\xEF\xBC\x81");
}

}  // namespace

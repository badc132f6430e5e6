// The 0xAA bridge frame: building, scanning a received stream (truncation,
// bad sums, resynchronisation) and what a frame carries.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "AtProtocol.h"

using namespace torvix::link;
using namespace std::string_literals;

namespace {

// "AT+\r" as text frame, sequence 5, written out by hand:
// header AA 02 00 04 05 00 00 (02+00+04+05 = 0B), data sum 41+54+2B+0D = CD,
// 13 bytes padded to 16.
const std::string kPresenceFrame = "\xAA\x02\x00\x04\x05\x00\x00\x0B" "AT+\r" "\xCD\x00\x00\x00"s;

// As checked here, a frame is: AA, type, length high and low bytes, sequence, 00, a socket byte,
// then a header sum of type, both length bytes and sequence. Then come the data, one byte of data
// sum, and zero padding to a multiple of 4.
TEST(BridgeFrames, BuildMatchesTheLayout) {
  EXPECT_EQ(BuildBridgeFrame(BridgeFrameType::Text, "AT+\r", 5), kPresenceFrame);

  // A 10-byte binary command: 19 bytes padded to 20.
  const std::string command = "\x01\x41\x00\x03\x04home\x00"s;
  // Worked header sum: 01 + 00 + 0A + FE = 0x109, low byte 09. The socket argument 0x33 is dropped
  // because this is a binary frame.
  const std::string frame = BuildBridgeFrame(BridgeFrameType::Binary, command, 0xFE, 0x33);
  ASSERT_EQ(frame.size(), 20u);
  EXPECT_EQ(frame.substr(0, 8), "\xAA\x01\x00\x0A\xFE\x00\x00\x09"s);  // socket byte only on data frames
  EXPECT_EQ(frame.substr(8, 10), command);
  EXPECT_EQ(static_cast<unsigned char>(frame[18]), (0x01 + 0x41 + 0x03 + 0x04 + 'h' + 'o' + 'm' + 'e') & 0xFF);
  EXPECT_EQ(frame[19], '\0');

  // Socket data carries the socket byte; a frame already a multiple of 4 is
  // not padded further (8 + 3 + 1 = 12).
  const std::string data = BuildBridgeFrame(BridgeFrameType::SocketData, "abc", 1, 0x02);
  // Header sum 00 + 00 + 03 + 01 = 04, which leaves the socket byte 02 out. Data sum 0x61 + 0x62 +
  // 0x63 = 0x126, low byte 26.
  EXPECT_EQ(data, "\xAA\x00\x00\x03\x01\x00\x02\x04" "abc" "\x26"s);

  // Big-endian length of a long data part.
  const std::string longFrame = BuildBridgeFrame(BridgeFrameType::SocketData, std::string(0x123, 'x'), 0);
  EXPECT_EQ(static_cast<unsigned char>(longFrame[2]), 0x01);
  EXPECT_EQ(static_cast<unsigned char>(longFrame[3]), 0x23);
  EXPECT_EQ(longFrame.size() % 4, 0u);

  // A data part of kMaxBridgeFrame bytes would make a frame larger than the bound, so the builder
  // returns an empty string.
  EXPECT_EQ(BuildBridgeFrame(BridgeFrameType::Text, std::string(kMaxBridgeFrame, 'x'), 0), "");
}

// The sequence counter keeps its state between calls, so the test starts from whatever earlier
// calls left. It checks only steps of one modulo 256: 255 more calls give 255 distinct values, and
// the 256th returns the first value again.
TEST(BridgeFrames, SequenceByteCountsAndWraps) {
  std::set<int> seen;
  const std::uint8_t first = NextBridgeSequence();
  std::uint8_t previous = first;
  for (int i = 0; i < 255; ++i) {
    const std::uint8_t next = NextBridgeSequence();
    EXPECT_EQ(next, static_cast<std::uint8_t>(previous + 1));
    previous = next;
    seen.insert(next);
  }
  EXPECT_EQ(seen.size(), 255u);
  EXPECT_EQ(NextBridgeSequence(), first);  // wrapped after 256
}

TEST(BridgeFrames, ScanGoodFrameAndEveryTruncation) {
  BridgeScan scan = ScanBridgeFrame(kPresenceFrame);
  ASSERT_EQ(scan.status, BridgeScanStatus::Frame);
  EXPECT_EQ(scan.consumed, kPresenceFrame.size());
  EXPECT_EQ(scan.frame.type, 2);
  EXPECT_EQ(scan.frame.sequence, 5);
  EXPECT_EQ(scan.frame.data, "AT+\r");

  // Every prefix shorter than the 16-byte frame must wait for more bytes and consume none of them.
  for (std::size_t n = 0; n < kPresenceFrame.size(); ++n) {
    SCOPED_TRACE(n);
    // A copy of exactly n bytes, so a read past them is caught by sanitizers.
    const std::string partial = kPresenceFrame.substr(0, n);
    scan = ScanBridgeFrame(partial);
    EXPECT_EQ(scan.status, BridgeScanStatus::NeedMore);
    EXPECT_EQ(scan.consumed, 0u);
  }
  // BridgeFrameSize gives the padded size once the 8-byte header has arrived, and 0 before that.
  EXPECT_EQ(BridgeFrameSize(kPresenceFrame), 16u);
  EXPECT_EQ(BridgeFrameSize(kPresenceFrame.substr(0, 7)), 0u);
}

// consumed counts the bytes skipped or taken. Plain junk is dropped in full: 13 bytes for 'only
// junk'. A 0xAA whose header is incomplete is kept for the next read, so only the 2 bytes before
// it go.
TEST(BridgeFrames, ScanSkipsJunkAndResynchronises) {
  const struct {
    const char* name;
    std::string bytes;
    BridgeScanStatus status;
    std::size_t consumed;
  } cases[] = {
      {"junk before", "xyz" + kPresenceFrame, BridgeScanStatus::Frame, 3 + 16},
      {"only junk", "no frame here", BridgeScanStatus::NeedMore, 13},
      {"junk then partial header", "ab\xAA\x02"s, BridgeScanStatus::NeedMore, 2},
      // A stray 0xAA whose "header" sum fails is skipped.
      {"stray AA", "\xAA\x01\x02\x03\x04\x05\x06\x07"s + kPresenceFrame, BridgeScanStatus::Frame, 8 + 16},
      {"bad header sum only", "\xAA\x02\x00\x04\x05\x00\x00\x0C" "AT+\r" "\xCD\x00\x00\x00"s,
       BridgeScanStatus::NeedMore, 16},
      // Header good, data sum wrong: corrupt, scanning resumes after its 0xAA.
      {"bad data sum", "\xAA\x02\x00\x04\x05\x00\x00\x0B" "AT+\r" "\xCE\x00\x00\x00"s, BridgeScanStatus::Corrupt,
       1},
      // Header good, length beyond any receive buffer: corrupt at once.
      {"length out of bound", "\xAA\x02\xFF\xFF\x00\x00\x00\x00"s, BridgeScanStatus::Corrupt, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BridgeScan scan = ScanBridgeFrame(c.bytes);
    EXPECT_EQ(scan.status, c.status);
    EXPECT_EQ(scan.consumed, c.consumed);
  }
}

// After a Corrupt result only its first byte is dropped. The corrupt frame's remaining bytes hold
// no 0xAA, so the next scan skips them as junk and returns the first good frame. The loop ends on
// NeedMore over the now empty stream.
TEST(BridgeFrames, CorruptFrameFollowedByGoodOneIsRecovered) {
  std::string stream = "\xAA\x02\x00\x04\x05\x00\x00\x0B" "AT+\r" "\xCE\x00\x00\x00"s + kPresenceFrame + kPresenceFrame;
  BridgeScan scan = ScanBridgeFrame(stream);
  ASSERT_EQ(scan.status, BridgeScanStatus::Corrupt);
  stream.erase(0, scan.consumed);
  int frames = 0;
  while (true) {
    scan = ScanBridgeFrame(stream);
    stream.erase(0, scan.consumed);
    if (scan.status != BridgeScanStatus::Frame) break;
    EXPECT_EQ(scan.frame.data, "AT+\r");
    ++frames;
  }
  EXPECT_EQ(frames, 2);
  EXPECT_TRUE(stream.empty());
}

// Header sum 00 + 00 + 02 + 07 = 09. Data sum 'h' + 'i' = 0x68 + 0x69 = 0xD1.
TEST(BridgeFrames, LongHeaderOfSocketDataSubtypeOne) {
  // Data frame, sub-type 1 (info byte 0x45: socket 5): 16-byte header.
  std::string frame = "\xAA\x00\x00\x02\x07\x00\x45\x09"s + std::string(8, '\x11') + "hi" + "\xD1"s;
  frame.resize(28, '\0');  // 16 + 2 + 1 = 19 -> 20; the extra zeros are the next read's
  const BridgeScan scan = ScanBridgeFrame(frame);
  ASSERT_EQ(scan.status, BridgeScanStatus::Frame);
  EXPECT_EQ(scan.consumed, 20u);
  EXPECT_EQ(scan.frame.data, "hi");
  const BridgeMessage message = InterpretBridgeFrame(scan.frame);
  EXPECT_EQ(message.kind, BridgeContent::SocketData);
  EXPECT_EQ(message.socket, 5);
  EXPECT_EQ(message.socketData, "hi");
}

// Builds the frame directly, without scanning, so only InterpretBridgeFrame is exercised.
BridgeMessage Interpret(std::uint8_t type, const std::string& data, std::uint8_t info = 0) {
  BridgeFrame frame;
  frame.type = type;
  frame.infoByte = info;
  frame.data = data;
  return InterpretBridgeFrame(frame);
}

// Type 2 parses as a text answer and type 1 as binary: four header bytes, the third being the
// error code, then the payload. With a first byte of 00, only E2, E3 and E7 among these rows are
// accepted. Fewer than four bytes or an unknown frame type give 255, and an empty frame carries
// nothing.
TEST(BridgeFrames, WhatAFrameCarries) {
  const struct {
    const char* name;
    std::uint8_t type;
    std::string data;
    BridgeContent kind;
    int result;
    std::string payload;
    bool binary;
  } cases[] = {
      {"text ok", 2, "+OK=1\r\n\r\n", BridgeContent::Answer, 0, "1\r\n\r\n", false},
      {"text error", 2, "+ERR=-4\r\n\r\n", BridgeContent::Answer, 4, "", false},
      {"text junk", 2, "hello", BridgeContent::Answer, 255, "", false},
      {"binary payload", 1, "\x01\x41\x00\x00home"s, BridgeContent::Answer, 0, "home", true},
      {"binary no payload", 1, "\x01\x04\x00\x00"s, BridgeContent::Answer, 0, "", true},
      {"binary error", 1, "\x01\x41\x04\x00"s, BridgeContent::Answer, 4, "", true},
      {"binary E2", 1, "\x00\xE2\x00\x00xy"s, BridgeContent::Answer, 0, "xy", true},
      {"binary E3 error", 1, "\x00\xE3\x0B\x00"s, BridgeContent::Answer, 11, "", true},
      {"binary E7", 1, "\x00\xE7\x00\x00"s, BridgeContent::Answer, 0, "", true},
      {"binary unknown kind", 1, "\x00\x41\x00\x00"s, BridgeContent::Answer, 255, "", true},
      {"binary too short", 1, "\x01\x41\x00"s, BridgeContent::Answer, 255, "", true},
      {"binary one byte", 1, "\x01"s, BridgeContent::Answer, 255, "", true},
      {"unknown type", 7, "x", BridgeContent::Answer, 255, "", false},
      {"empty frame", 2, "", BridgeContent::Nothing, 255, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BridgeMessage message = Interpret(c.type, c.data);
    EXPECT_EQ(message.kind, c.kind);
    // Only an answer has result, payload and binary fields to compare.
    if (c.kind != BridgeContent::Answer) continue;
    EXPECT_EQ(message.answer.result, c.result);
    EXPECT_EQ(message.answer.payload, c.payload);
    EXPECT_EQ(message.answer.binary, c.binary);
  }
}

// socketLength keeps the full 3000 received bytes, while socketData holds at most kMaxSocketData.
// A binary payload one byte over kMaxPayload becomes kAtBadAnswer with no payload.
TEST(BridgeFrames, SocketDataIsBoundedButKeepsItsLength) {
  const BridgeMessage message = Interpret(0, std::string(3000, 'd'), 0x83);
  EXPECT_EQ(message.kind, BridgeContent::SocketData);
  EXPECT_EQ(message.socket, 3);
  EXPECT_EQ(message.socketLength, 3000u);
  EXPECT_EQ(message.socketData, std::string(kMaxSocketData, 'd'));

  const BridgeMessage longBinary = Interpret(1, "\x01\x07\x00\x00"s + std::string(kMaxPayload + 1, 'v'));
  EXPECT_EQ(longBinary.answer.result, kAtBadAnswer);
  EXPECT_TRUE(longBinary.answer.payload.empty());
}

}  // namespace

// The simulated module's boot loader on its own: what it takes and what it
// refuses, with blocks laid out by hand (zlib's CRC-32).
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "TestImages.h"
#include "modsim/AtModule.h"

namespace {

std::string block(int number, int count, const std::string& data) {
  std::string b;
  b += static_cast<char>(number & 0xFF);
  b += static_cast<char>(number >> 8);
  b += static_cast<char>(count & 0xFF);
  b += static_cast<char>(count >> 8);
  b += data;
  b.resize(516, '\0');
  b += fwtest::littleEndian32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(b.data()), 516)));
  b.append(8, '\0');
  return b;
}

// Answer of the module to `bytes` (the last exchange they complete).
std::string answer(modsim::AtModule& m, const std::string& bytes) {
  const auto ex = m.receive(bytes);
  return ex.empty() ? std::string("<none>") : ex.back().answer;
}

std::string send(modsim::AtModule& m, const std::string& b) {
  const std::string announced = answer(m, "AT+&UPDD=528\r");
  if (announced != "+OK\r\n\r\n") return "announcement: " + announced;
  return answer(m, b);
}

TEST(BootLoader, EntersLeavesAndReportsItsVersion) {
  modsim::AtModule m(modsim::ModuleSettings{"H1.00.00.0001,F1.01.00", "ACCF23000001", false, false});
  EXPECT_EQ(answer(m, "AT+&UPDD=528\r"), "+ERR=-2\r\n\r\n");  // no boot loader running
  EXPECT_EQ(answer(m, "AT+&UPDM=1\r"), "+OK\r\n\r\n");
  EXPECT_EQ(answer(m, "AT+QVER=?\r"), "+OK=H1.00.00.0001,B1.00.00\r\n\r\n");
  EXPECT_EQ(answer(m, "AT+&UPDD=512\r"), "+ERR=-4\r\n\r\n");
  EXPECT_EQ(answer(m, "AT+&UPDM=0\r"), "+OK\r\n\r\n");
  EXPECT_EQ(answer(m, "AT+QVER=?\r"), "+OK=H1.00.00.0001,F1.01.00\r\n\r\n");
}

TEST(BootLoader, TakesBlocksInOrderAndRefusesBadOnes) {
  modsim::AtModule m(modsim::ModuleSettings{"", "ACCF23000001", false, false});
  answer(m, "AT+&UPDM=1\r");
  const std::string ok = "+OK\r\n\r\n";
  const std::string refused = "+ERR=-4\r\n\r\n";
  std::string bad = block(0, 3, "abc");
  bad[10] ^= 1;
  EXPECT_EQ(send(m, bad), refused);                       // CRC does not hold
  EXPECT_EQ(send(m, block(1, 3, "x")), refused);          // not the block expected
  EXPECT_EQ(send(m, block(0, 3, "first")), ok);
  EXPECT_EQ(send(m, block(0, 3, "first")), ok);           // the same block again after a lost answer
  EXPECT_EQ(send(m, block(1, 4, "count changed")), refused);
  EXPECT_EQ(send(m, block(1, 3, "second")), ok);
  EXPECT_FALSE(m.bootLoader().complete());
  EXPECT_EQ(send(m, block(2, 3, "third")), ok);
  EXPECT_TRUE(m.bootLoader().complete());
  EXPECT_EQ(send(m, block(3, 3, "past the end")), refused);
  EXPECT_EQ(m.bootLoader().acceptedBlocks().size(), 3u);
  EXPECT_EQ(m.bootLoader().acceptedBlocks()[1], block(1, 3, "second"));
}

TEST(BootLoader, InjectedRefusalAndSilence) {
  modsim::AtModule m(modsim::ModuleSettings{"", "ACCF23000001", false, false});
  answer(m, "AT+&UPDM=1\r");
  m.bootLoader().refuseBlock(0, 1);
  m.bootLoader().silenceBlock(1, 1);
  EXPECT_EQ(send(m, block(0, 2, "a")), "+ERR=-4\r\n\r\n");
  EXPECT_EQ(send(m, block(0, 2, "a")), "+OK\r\n\r\n");
  // Silence: the announcement gets no answer and no block is expected, so
  // the next line is a request again.
  EXPECT_EQ(answer(m, "AT+&UPDD=528\r"), "");
  EXPECT_EQ(answer(m, "AT+&UPDM=?\r"), "+OK=1\r\n\r\n");
  EXPECT_EQ(send(m, block(1, 2, "b")), "+OK\r\n\r\n");
  EXPECT_TRUE(m.bootLoader().complete());
}

}  // namespace

// The simulated module driven through its pseudo-terminal with hand-written
// request bytes, the way a serial port client sees it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "modsim/AtModule.h"
#include "modsim/Escape.h"
#include "modsim/Module.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using modsim::Fault;
using modsim::FaultSpec;
using modsim::Options;
using modsim::PtyModule;

// Every answer ends with an empty line, "\r\n\r\n", which is what readAnswer waits for.
const std::string kOk = "+OK\r\n\r\n";
std::string okWith(const std::string& payload) { return "+OK=" + payload + "\r\n\r\n"; }
// err(4) gives "+ERR=-4\r\n\r\n": the code is negated and framed like an answer.
std::string err(int n) { return "+ERR=-" + std::to_string(n) + "\r\n\r\n"; }

// The client end of the pseudo-terminal: raw reads and writes with time limits.
class Port {
 public:
  // O_NONBLOCK keeps a read after poll from blocking, and O_NOCTTY keeps the terminal from
  // becoming the test's controlling terminal. If open fails, fd_ is -1 and isOpen reports it.
  explicit Port(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
  ~Port() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool isOpen() const { return fd_ >= 0; }

  // A failed ASSERT here returns only from send, so the calling test goes on to its next check.
  void send(const std::string& bytes) { ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

  // The arrival time of each read lets the pacing tests measure when the last bytes came.
  struct Chunk {
    std::string bytes;
    Clock::time_point at;
  };

  // Reads until `done(all bytes)` holds or `limit` passes; every read is kept.
  template <typename Done>
  std::vector<Chunk> readChunks(Done done, std::chrono::milliseconds limit) {
    std::vector<Chunk> chunks;
    std::string all;
    const auto end = Clock::now() + limit;
    // done is checked on everything gathered so far before each read; a read that arrives after
    // the deadline is never made.
    while (!done(all)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      // A poll timeout or interruption loops back to the deadline check instead of reading.
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[8192];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      // With the master side closed the terminal reports end of file or EIO.
      if (n == 0 || (n < 0 && errno == EIO)) {
        // The flag stays set for the life of the Port; HangUpClosesTheTerminal reads it.
        hangUpSeen_ = true;
        break;
      }
      // EAGAIN and other read errors are retried until the deadline.
      if (n < 0) continue;
      chunks.push_back({std::string(buf, static_cast<size_t>(n)), Clock::now()});
      all += chunks.back().bytes;
    }
    return chunks;
  }

  // Everything up to and including the first "\r\n\r\n" after `skip` bytes.
  std::string readAnswer(std::chrono::milliseconds limit = 2000ms) {
    // The whole of every read is returned, so bytes that arrived in the same read as the
    // terminator, such as a second answer, are included.
    return join(readChunks([](const std::string& s) { return s.find("\r\n\r\n") != std::string::npos; }, limit));
  }
  // Exactly `n` bytes (or what arrived within the limit).
  std::string readBytes(size_t n, std::chrono::milliseconds limit = 3000ms) {
    // Can return more than n when the last read brings extra bytes.
    return join(readChunks([n](const std::string& s) { return s.size() >= n; }, limit));
  }
  // Whatever arrives within `window`.
  std::string readFor(std::chrono::milliseconds window) {
    // Waits out the whole window unless a hang-up is seen, so an empty result shows that nothing
    // was sent in that time.
    return join(readChunks([](const std::string&) { return false; }, window));
  }
  // Uses readAnswer's two-second limit; a missing answer shows up as a short or empty string, not
  // as a hang.
  std::string ask(const std::string& request) {
    send(request);
    return readAnswer();
  }
  bool hangUpSeen() const { return hangUpSeen_; }

  static std::string join(const std::vector<Chunk>& chunks) {
    std::string s;
    for (const auto& c : chunks) s += c.bytes;
    return s;
  }

 private:
  int fd_;
  bool hangUpSeen_ = false;
};

// Turns echo off and sets the version; an empty version, as ModelTypeRules shows, maps to model
// type 1.
Options quiet(std::string version = "") {
  Options o;
  o.echo = false;
  o.version = std::move(version);
  return o;
}

// ------------------------------------------------------------------ echo

TEST(ModsimEcho, EchoesRequestsUntilSwitchedOff) {
  // A default PtyModule starts with echo on, as the next check confirms.
  PtyModule m;
  Port port(m.portPath());
  ASSERT_TRUE(port.isOpen());
  EXPECT_TRUE(m.echoOn());
  EXPECT_EQ(port.ask("AT+\r"), "AT+\r" + kOk);
  // The request that switches echo off is still echoed: it arrived while echo was on.
  EXPECT_EQ(port.ask("AT+E\r"), "AT+E\r" + kOk);
  EXPECT_FALSE(m.echoOn());
  EXPECT_EQ(port.ask("AT+\r"), kOk);
  // A second AT+E keeps it off.
  EXPECT_EQ(port.ask("AT+E\r"), kOk);
  EXPECT_EQ(port.ask("AT+QMAC=?\r"), okWith("ACCF23000001"));
}

TEST(ModsimEcho, EchoIsByteForByteAndPrecedesAnswer) {
  PtyModule m;
  Port port(m.portPath());
  // Split over several writes, with a CR LF terminator.
  port.send("AT+SS");
  port.send("ID=?");
  port.send("\r\n");
  EXPECT_EQ(port.readAnswer(), "AT+SSID=?\r" + okWith("\"module\""));
}

TEST(ModsimEcho, NoEchoOptionStartsQuiet) {
  PtyModule m(quiet());
  Port port(m.portPath());
  EXPECT_FALSE(m.echoOn());
  EXPECT_EQ(port.ask("AT+\r"), kOk);
}

// ------------------------------------------------------------------ requests

struct Step {
  const char* request;
  std::string answer;
};

void runSteps(Port& port, const std::vector<Step>& steps) {
  // Steps run in order on one module, so later reads see the values set by earlier writes; a
  // mismatch names its request.
  for (const Step& s : steps) EXPECT_EQ(port.ask(s.request), s.answer) << "request: " << s.request;
}

TEST(ModsimRequests, ParameterVerbsAnswerByteForByte) {
  PtyModule m(quiet());
  Port port(m.portPath());
  // Values are checked per parameter and some are normalised on read-back: CHLL "3ff" reads back
  // as "03ff" and ESPC "1b" as "1B". A quoted SSID may hold a comma.
  runSteps(port, {
      {"AT+SSID=?\r", okWith("\"module\"")},
      {"AT+SSID=\"home,net\"\r", kOk},
      {"AT+SSID=?\r", okWith("\"home,net\"")},
      {"AT+SSID=\"123456789012345678901234567890123\"\r", err(4)},  // 33 bytes
      {"AT+ENCRY=6\r", kOk},
      {"AT+ENCRY=?\r", okWith("6")},
      {"AT+ENCRY=9\r", err(4)},
      {"AT+ENCRY=x\r", err(4)},
      {"AT+KEY=1,0,\"secret12\"\r", kOk},
      {"AT+KEY=?\r", okWith("1,0,\"secret12\"")},
      {"AT+KEY=0,1,\"xyz\"\r", err(4)},  // HEX format needs hexadecimal digits
      {"AT+BSSID=1,accf23000abc\r", kOk},
      {"AT+BSSID=?\r", okWith("1,accf23000abc")},
      {"AT+BSSID=1,accf23\r", err(4)},
      {"AT+CHL=1,6\r", kOk},
      {"AT+CHL=?\r", okWith("1,6")},
      {"AT+CHL=1,15\r", err(4)},
      {"AT+CHL=0\r", kOk},
      {"AT+CHLL=3ff\r", kOk},
      {"AT+CHLL=?\r", okWith("03ff")},
      {"AT+ESPC=1b\r", kOk},
      {"AT+ESPC=?\r", okWith("1B")},
      {"AT+ESPT=50\r", err(4)},
      {"AT+WBGR=0,11\r", kOk},
      {"AT+WBGR=?\r", okWith("0,11")},
      {"AT+NIP=1,\"10.0.0.2\",\"255.0.0.0\",\"10.0.0.1\",\"10.0.0.1\"\r", kOk},
      {"AT+NIP=?\r", okWith("1,\"10.0.0.2\",\"255.0.0.0\",\"10.0.0.1\",\"10.0.0.1\"")},
      // DHCP keeps the last addresses and reports them.
      {"AT+NIP=0\r", kOk},
      {"AT+NIP=?\r", okWith("0,\"10.0.0.2\",\"255.0.0.0\",\"10.0.0.1\",\"10.0.0.1\"")},
      {"AT+NIP=1\r", err(4)},
      {"AT+NIP=1,\"10.0.0.256\",\"255.0.0.0\",\"10.0.0.1\",\"10.0.0.1\"\r", err(4)},
      {"AT+UART=57600,0,2,1\r", kOk},
      {"AT+UART=?\r", okWith("57600,0,2,1")},
      {"AT+UART=12345,0,0,0\r", err(4)},
      {"AT+ATRM=0,1,300,8899\r", kOk},
      {"AT+ATRM=?\r", okWith("0,1,300,8899")},
      {"AT+ATRM=1,0,\"example.host\",7000\r", kOk},
      {"AT+ATRM=?\r", okWith("1,0,\"example.host\",7000")},
      {"AT+ATRM=0,0,\"h\"\r", err(4)},
      {"AT+WEBS=1,8080\r", kOk},
      {"AT+WEBS=?\r", okWith("1,8080")},
      {"AT+WEBS=1,0\r", err(4)},
      {"AT+PASS=\"abcdef\"\r", kOk},
      {"AT+PASS=\"abc\"\r", err(4)},
      {"AT+ATLT=31\r", err(4)},
      {"AT+ATLT=512\r", kOk},
      {"AT+WARC=255\r", kOk},
  });
}

TEST(ModsimRequests, MalformedAndUnknownRequests) {
  PtyModule m(quiet());
  Port port(m.portPath());
  // Across these cases, err(1) is given for text not recognised as a request, err(3) for a missing
  // operator or empty value, err(4) for a value the parameter refuses, and err(5) for a write to a
  // read-only parameter. A bare verb such as AT+QVER also reads.
  runSteps(port, {
      {"AT+\r", kOk},
      {"at+ssid=?\r", okWith("\"module\"")},  // verbs are not case-sensitive
      {"AT+BOGUS=1\r", err(1)},
      {"HELLO\r", err(1)},
      {"AT+ENTS\r", err(2)},             // a verb of the language this module does not carry
      {"AT+PPPUSER=?\r", err(2)},        // not a parameter of the default model
      {"AT+SSID\r", err(3)},             // parameter without operator
      {"AT+SSID=\r", err(3)},
      {"AT+SSID=!\r", err(4)},
      {"AT+PMTF=1\r", err(3)},
      {"AT+=?\r", err(3)},
      {"AT+QVER=F9\r", err(5)},          // read-only
      {"AT+QMAC=!1\r", err(5)},
      {"AT+QVER=?\r", okWith("H1.00.00.0001,F1.01.00")},
      {"AT+QVER\r", okWith("H1.00.00.0001,F1.01.00")},
      {"AT+APMAC=?\r", okWith("ACCF23000002")},
      {"AT+LKSTT=?\r", okWith("0,\"192.168.1.100\",\"255.255.255.0\",\"192.168.1.1\",\"192.168.1.1\"")},
  });
  // Blank lines get no answer.
  port.send("\r\r\n");
  // Any answer or echo would appear within the 150 ms window.
  EXPECT_EQ(port.readFor(150ms), "");
  // An overlong request is cut and refused, and the module keeps working.
  EXPECT_EQ(port.ask("AT+SSID=\"" + std::string(3000, 'a') + "\"\r"), err(4));
  EXPECT_EQ(port.ask("AT+\r"), kOk);
}

TEST(ModsimRequests, MacOptionIsReported) {
  Options o = quiet();
  o.mac = "0a1b2c3d4e5f";
  PtyModule m(o);
  Port port(m.portPath());
  // The MAC is given in lower case and reported in upper case.
  EXPECT_EQ(port.ask("AT+QMAC=?\r"), okWith("0A1B2C3D4E5F"));
}

// The version decides the model and so the parameters the module carries.
TEST(ModsimModels, VersionChoosesParameterSet) {
  struct Case {
    const char* version;
    std::vector<const char*> carried;
    std::vector<const char*> missing;
  };
  const std::vector<Case> cases = {
      {"", {"SSID", "ATLT", "ATPT", "ESPC", "CHLL"}, {"WPSM", "BRDSSID", "PPPUSER", "AODCFG", "APSSID", "PORTM"}},
      {"H1.00.00.0001,F1.03.00", {"PPPUSER", "PPPPASS", "IGMPIP"}, {"AODCFG", "DDNS"}},
      {"H1.00.00.0001,F2.03.d4", {"AODCFG"}, {"PPPUSER"}},
      {"H1.00.00.0001,F1.03.e3", {"SSID", "ESPT"}, {"AODCFG", "BRDSSID"}},
      {"H1.00.00.0001,F1.05.10", {"BRDSSID", "DNS"}, {"WPSM", "APSSID"}},
      {"H1.00.00.0001,F6.10.02", {"WPSM", "APSSID", "APNIP", "ESPC"}, {"PORTM", "DDNS"}},
      {"H1.00.00.0001,F6.20.ab@x", {"PORTM", "APKEY"}, {"DDNS"}},
      {"H1.00.00.0001,F6.30.01", {"DDNS", "AOLM", "UPNP", "DNAME", "WREG", "WWPS", "PORTM"},
       {"ATPT", "CHLL", "WARC", "ESPC", "IOM", "CMDM", "APSSID"}},
      {"H1.00.00.0001,G1.05@x", {"APSSID", "WPSM", "CHLL"}, {"ATLT", "ATPT", "ESPC", "ESPT", "PORTM"}},
  };
  for (const Case& c : cases) {
    PtyModule m(quiet(c.version));
    Port port(m.portPath());
    // A case with an empty version skips the QVER check and keeps the default model's own report.
    if (*c.version) {
      EXPECT_EQ(port.ask("AT+QVER=?\r"), okWith(c.version));
    }
    for (const char* verb : c.carried)
      EXPECT_EQ(port.ask(std::string("AT+") + verb + "=?\r").substr(0, 4), "+OK=") << c.version << " " << verb;
    for (const char* verb : c.missing) {
      const std::string answer = port.ask(std::string("AT+") + verb + "=?\r");
      // Either code is accepted: err(2) for a verb the model does not carry, err(1) when the verb
      // is not recognised at all.
      EXPECT_TRUE(answer == err(2) || answer == err(1)) << c.version << " " << verb << " -> " << answer;
    }
  }
}

TEST(ModsimModels, ModelTypeRules) {
  // Each pair is a version string and the model type modelTypeForVersion must give. A trailing "x"
  // after "F1.03.00" drops to type 1, as does "GG.00" and the empty string, while "F6.30.00"
  // without the H part still gives 8.
  const std::vector<std::pair<const char*, int>> cases = {
      {"H1.00.00.0001,F1.03.00", 2}, {"H1,F2.03.00", 2},     {"H1,F1.03.d", 4},   {"H1,F1.03.e3", 5},
      {"H1,F6.10.00", 7},            {"H1,F3.01.5b", 7},     {"H1,F6.20.ab", 7},  {"H1,F2.05.00", 6},
      {"H1,F3.02.00", 6},            {"H1,F6.30.00", 8},     {"H1,G1.01.00", 9},  {"H1,G1.02.00", 10},
      {"H1,G1.05@x", 10},            {"H1,GF.00", 10},       {"H1,GG.00", 1},     {"H1,F1.03.00x", 1},
      {"", 1},                       {"F6.30.00", 8},
  };
  for (auto [version, type] : cases) EXPECT_EQ(modsim::modelTypeForVersion(version), type) << version;
}

// ------------------------------------------------------------------ saving

TEST(ModsimFlash, SaveRestartAndFactoryReset) {
  PtyModule m(quiet());
  Port port(m.portPath());
  // A plain write changes only the working copy; the "!" form also writes flash and counts one
  // save.
  EXPECT_EQ(port.ask("AT+SSID=\"temp\"\r"), kOk);    // working copy only
  EXPECT_EQ(port.ask("AT+ENCRY=!4\r"), kOk);         // working copy and flash
  EXPECT_EQ(m.saveCount(), 1);
  EXPECT_EQ(m.value("SSID"), "\"temp\"");
  EXPECT_EQ(m.flashValue("SSID"), "\"module\"");
  EXPECT_EQ(m.flashValue("ENCRY"), "4");

  // Restart answers first, then drops what was not saved.
  EXPECT_EQ(port.ask("AT+Z\r"), kOk);
  EXPECT_EQ(m.restartCount(), 1);
  EXPECT_EQ(port.ask("AT+SSID=?\r"), okWith("\"module\""));
  EXPECT_EQ(port.ask("AT+ENCRY=?\r"), okWith("4"));

  // PMTF writes the whole working copy.
  EXPECT_EQ(port.ask("AT+SSID=\"kept\"\r"), kOk);
  EXPECT_EQ(port.ask("AT+PMTF\r"), kOk);
  EXPECT_EQ(m.saveCount(), 2);
  EXPECT_EQ(port.ask("AT+Z\r"), kOk);
  EXPECT_EQ(port.ask("AT+SSID=?\r"), okWith("\"kept\""));

  // A refused value changes nothing and saves nothing.
  EXPECT_EQ(port.ask("AT+ENCRY=!12\r"), err(4));
  EXPECT_EQ(m.saveCount(), 2);
  EXPECT_EQ(m.flashValue("ENCRY"), "4");

  // Factory values in the working copy and in flash.
  EXPECT_EQ(port.ask("AT+RSTF\r"), kOk);
  EXPECT_EQ(port.ask("AT+SSID=?\r"), okWith("\"module\""));
  EXPECT_EQ(port.ask("AT+ENCRY=?\r"), okWith("0"));
  EXPECT_EQ(port.ask("AT+Z\r"), kOk);
  EXPECT_EQ(port.ask("AT+SSID=?\r"), okWith("\"module\""));
  EXPECT_EQ(m.saveCount(), 2);
}

TEST(ModsimFlash, RestartBringsEchoBack) {
  PtyModule m;
  Port port(m.portPath());
  // AT+E is still echoed because echo was on when it arrived; the restart below turns echo back
  // on.
  EXPECT_EQ(port.ask("AT+E\r"), "AT+E\r" + kOk);
  EXPECT_EQ(port.ask("AT+Z\r"), kOk);
  EXPECT_TRUE(m.echoOn());
  EXPECT_EQ(port.ask("AT+\r"), "AT+\r" + kOk);
}

TEST(ModsimFlash, TestHooksReadAndWriteTheStore) {
  PtyModule m(quiet());
  Port port(m.portPath());
  // setValue writes both copies, so the value survives AT+Z, and it can also change a read-only
  // parameter such as QVER.
  m.setValue("SSID", "\"lab\"");
  EXPECT_EQ(port.ask("AT+SSID=?\r"), okWith("\"lab\""));
  EXPECT_EQ(port.ask("AT+Z\r"), kOk);  // setValue stores it as if saved
  EXPECT_EQ(port.ask("AT+SSID=?\r"), okWith("\"lab\""));
  m.setValue("QVER", "H2.00.00.0002,F1.01.07");
  EXPECT_EQ(port.ask("AT+QVER=?\r"), okWith("H2.00.00.0002,F1.01.07"));
}

// ------------------------------------------------------------------ transparent mode

TEST(ModsimTransparent, EnterLeaveAndDataPassThrough) {
  PtyModule m(quiet());
  Port port(m.portPath());
  EXPECT_EQ(port.ask("AT+ENTM\r"), kOk);
  EXPECT_TRUE(m.inTransparentMode());
  // Data and anything that looks like a command is carried, not answered.
  port.send("payload+1++2\rAT+\r");
  EXPECT_EQ(port.readFor(200ms), "");
  // "+++" leaves, also when it arrives in pieces.
  port.send("+");
  port.send("++");
  EXPECT_EQ(port.readAnswer(), kOk);
  EXPECT_FALSE(m.inTransparentMode());
  // Only the bytes before the escape are kept; "+++" itself is not part of the data.
  EXPECT_EQ(m.transparentData(), "payload+1++2\rAT+\r");
  EXPECT_EQ(port.ask("AT+\r"), kOk);
}

TEST(ModsimTransparent, EscapeInCommandModeIsHarmless) {
  PtyModule m;
  Port port(m.portPath());
  // The search sends "+++" first; a module already in command mode answers
  // it without echo, then takes the presence test.
  port.send("+++");
  EXPECT_EQ(port.readAnswer(), kOk);
  EXPECT_EQ(port.ask("AT+\r"), "AT+\r" + kOk);
}

TEST(ModsimTransparent, StartsTransparentAndReturnsAfterRestart) {
  Options o = quiet();
  o.transparent = true;
  PtyModule m(o);
  Port port(m.portPath());
  EXPECT_TRUE(m.inTransparentMode());
  port.send("AT+\r");
  EXPECT_EQ(port.readFor(150ms), "");
  port.send("+++");
  EXPECT_EQ(port.readAnswer(), kOk);
  // The module is configured for automatic mode: a restart goes transparent again
  // until automatic mode is switched off and saved.
  EXPECT_EQ(port.ask("AT+ATM=?\r"), okWith("0"));
  EXPECT_EQ(port.ask("AT+Z\r"), kOk);
  EXPECT_TRUE(m.inTransparentMode());
  port.send("+++");
  EXPECT_EQ(port.readAnswer(), kOk);
  EXPECT_EQ(port.ask("AT+ATM=!1\r"), kOk);
  EXPECT_EQ(port.ask("AT+Z\r"), kOk);
  EXPECT_FALSE(m.inTransparentMode());
  EXPECT_EQ(port.ask("AT+\r"), kOk);
}

// ------------------------------------------------------------------ transcript

TEST(ModsimTranscript, RecordsEveryRequestRaw) {
  PtyModule m;
  Port port(m.portPath());
  port.ask("AT+\r");
  port.ask("AT+E\r");
  port.ask("AT+SSID=!\"x\"\r");
  port.ask("AT+NOPE\n");
  port.send("+++");
  port.readAnswer();
  port.ask("AT+ENTM\r");
  port.send("data");
  port.send("+++");
  port.readAnswer();
  // Each request is recorded raw as received, including a bare LF terminator and every "+++". The
  // "data" sent in transparent mode does not appear.
  const std::vector<std::string> expected = {"AT+\r", "AT+E\r", "AT+SSID=!\"x\"\r", "AT+NOPE\n",
                                             "+++",   "AT+ENTM\r", "+++"};
  EXPECT_EQ(m.transcript(), expected);
  // Clearing empties the list, and recording continues with the next request.
  m.clearTranscript();
  EXPECT_TRUE(m.transcript().empty());
  port.ask("AT+\r");
  EXPECT_EQ(m.transcript(), std::vector<std::string>{"AT+\r"});
}

TEST(ModsimTranscript, EscapesBytesCStyle) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"AT+SSID=!\"x\"\r", "AT+SSID=!\"x\"\\r"},
      {"a\\b\n\t", "a\\\\b\\n\\t"},
      {std::string("\x00\x7F\xFF", 3), "\\x00\\x7F\\xFF"},
      {"+++", "+++"},
  };
  for (const auto& [raw, escaped] : cases) EXPECT_EQ(modsim::escapeBytes(raw), escaped);
}

// ------------------------------------------------------------------ pacing

TEST(ModsimPacing, OutputTakesTenBitsPerByteAtTheBaudRate) {
  Options o = quiet();
  // At 10 bits a byte, 19200 bit/s is 1920 bytes a second.
  o.baud = 19200;  // 1920 bytes/s
  PtyModule m(o);
  Port port(m.portPath());
  // The fields are kind, delay in ms, size, count and skip. Size 500 gives a payload of 500 bytes,
  // plus 4 for "+OK=" and 4 for the terminator: 508 bytes.
  m.inject({Fault::Oversize, 0, 500, 1});
  port.send("AT+SSID=?\r");
  const auto start = Clock::now();
  auto chunks = port.readChunks([](const std::string& s) { return s.size() >= 508; }, 5000ms);
  const std::string all = Port::join(chunks);
  ASSERT_EQ(all.size(), 508u);
  // 508 bytes at 1920 bytes/s take about 265 ms; the first slice may leave at once.
  const auto elapsed = chunks.back().at - start;
  // 508 / 1920 s is about 265 ms; the 230 ms lower bound leaves room for a first slice that goes
  // out at once.
  EXPECT_GE(elapsed, 230ms);
  // It trickles in rather than arriving in one piece (however late a loaded
  // reader wakes, the first read cannot hold all of it).
  EXPECT_GT(chunks.size(), 1u);
}

TEST(ModsimPacing, SlowerBaudTakesLonger) {
  Options o = quiet();
  o.baud = 2400;  // 240 bytes/s
  PtyModule m(o);
  Port port(m.portPath());
  port.send("AT+NIP=?\r");
  const auto start = Clock::now();
  const std::string expected = okWith("0,\"192.168.1.100\",\"255.255.255.0\",\"192.168.1.1\",\"192.168.1.1\"");
  auto chunks = port.readChunks([&](const std::string& s) { return s.size() >= expected.size(); }, 5000ms);
  EXPECT_EQ(Port::join(chunks), expected);
  // 74 bytes at 240 bytes/s: about 308 ms.
  EXPECT_GE(chunks.back().at - start, 270ms);
}

TEST(ModsimPacing, WhatTheModuleHearsTakesItsLineTimeToo) {
  Options o = quiet();
  o.baud = 2400;  // 240 bytes/s
  PtyModule m(o);
  Port port(m.portPath());
  // 41 bytes written at once: the module has the whole request only after
  // about 171 ms of line time, so its answer cannot come sooner.
  const std::string ssid = "\"" + std::string(30, 'n') + "\"";
  const std::string request = "AT+SSID=" + ssid + "\r";
  ASSERT_EQ(request.size(), 41u);
  const auto start = Clock::now();
  port.send(request);
  EXPECT_EQ(port.readAnswer(5000ms), kOk);
  // 41 bytes at 240 bytes/s take about 171 ms; 165 ms allows for timer rounding.
  EXPECT_GE(Clock::now() - start, 165ms);
  EXPECT_EQ(m.value("SSID"), ssid);
}

// ------------------------------------------------------------------ faults

TEST(ModsimFaults, DelayHoldsTheAnswerButNotTheEcho) {
  PtyModule m;
  Port port(m.portPath());
  // The hold is long beside any scheduling stall of a loaded machine, so
  // that an answer within it shows it was not held.
  constexpr auto kHold = 4000ms;
  // Delay 4000 ms with count 1, so only one answer is held.
  m.inject({Fault::Delay, static_cast<int>(kHold.count()), 0, 1});
  port.send("AT+\r");
  const auto sent = Clock::now();
  // The read stops at 4 bytes or when the hold ends, so the echo must arrive while the answer is
  // still held and must not come in the same read as the answer.
  const auto echo = port.readChunks([](const std::string& got) { return got.size() >= 4; }, kHold);
  EXPECT_EQ(Port::join(echo), "AT+\r") << "the echo comes alone";
  EXPECT_EQ(port.readAnswer(2 * kHold), kOk);
  EXPECT_GE(Clock::now() - sent, kHold);
  // Count 1: the next answer is not held back.
  port.send("AT+\r");
  // The limit is shorter than the hold, so a second held answer would fail this check.
  EXPECT_EQ(port.readAnswer(kHold - 100ms), "AT+\r" + kOk);
}

TEST(ModsimFaults, SplitBytesWritesOneByteAtATime) {
  PtyModule m(quiet());
  Port port(m.portPath());
  m.setValue("SSID", "\"" + std::string(32, 's') + "\"");
  // Count 1 splits only this answer; the chunk count shows the bytes did not come in one write.
  m.inject({Fault::SplitBytes, 0, 0, 1});
  port.send("AT+SSID=?\r");
  const std::string expected = okWith("\"" + std::string(32, 's') + "\"");
  auto chunks = port.readChunks([&](const std::string& s) { return s.size() >= expected.size(); }, 3000ms);
  EXPECT_EQ(Port::join(chunks), expected);
  // 44 bytes a few milliseconds apart; a busy reader may merge many, never all.
  EXPECT_GE(chunks.size(), 2u);
}

TEST(ModsimFaults, TwoAnswersInOneWrite) {
  PtyModule m(quiet());
  Port port(m.portPath());
  m.inject({Fault::TwoAnswersInOneWrite, 0, 0, 1});
  port.send("AT+ENCRY=?\r");
  // The first answer is held back entirely until the next request arrives.
  EXPECT_EQ(port.readFor(200ms), "");
  port.send("AT+\r");
  auto chunks = port.readChunks([](const std::string& s) { return s.size() >= 14; }, 2000ms);
  ASSERT_FALSE(chunks.empty());
  // The first read must hold both answers, 9 + 7 = 16 bytes, which shows they left in one write.
  EXPECT_EQ(chunks.front().bytes, okWith("0") + kOk);
}

TEST(ModsimFaults, SkipAimsAFaultAtALaterAnswer) {
  PtyModule m(quiet());
  Port port(m.portPath());
  // Skip 1 lets one answer through, then count 1 silences the next.
  m.inject({Fault::Silence, 0, 0, 1, 1});  // the second answer from now
  EXPECT_EQ(port.ask("AT+\r"), kOk);
  port.send("AT+\r");
  EXPECT_EQ(port.readFor(200ms), "") << "the second answer is silenced";
  EXPECT_EQ(port.ask("AT+\r"), kOk) << "and only that one";
}

TEST(ModsimFaults, AfterNextRequestSendsTheLateAnswerFirst) {
  // Runs once without echo and once with it. With echo the held request is still echoed at once
  // (11 bytes), and the late answer comes before the echo of the next request.
  for (bool echo : {false, true}) {
    SCOPED_TRACE(echo ? "echo" : "no echo");
    Options o = quiet();
    o.echo = echo;
    PtyModule m(o);
    Port port(m.portPath());
    m.inject({Fault::AfterNextRequest, 0, 0, 1});
    port.send("AT+ENCRY=?\r");
    if (echo) {
      EXPECT_EQ(port.readBytes(11), "AT+ENCRY=?\r");
    }
    EXPECT_EQ(port.readFor(200ms), "") << "held until the next request";
    port.send("AT+\r");
    const std::string expected = okWith("0") + (echo ? "AT+\r" : "") + kOk;
    EXPECT_EQ(port.readBytes(expected.size(), 3000ms), expected);
  }
}

TEST(ModsimFaults, JunkBeforeTheAnswer) {
  PtyModule m(quiet());
  Port port(m.portPath());
  m.inject({Fault::Junk, 0, 0, 1});
  const std::string got = port.ask("AT+\r");
  // Everything in front of the proper answer is junk; it must hold no "+OK", "+ERR", CR or LF, so
  // it cannot be mistaken for an answer or a line.
  ASSERT_GT(got.size(), kOk.size());
  const std::string junk = got.substr(0, got.size() - kOk.size());
  EXPECT_EQ(got.substr(junk.size()), kOk);
  EXPECT_EQ(junk.find("+OK"), std::string::npos);
  EXPECT_EQ(junk.find("+ERR"), std::string::npos);
  EXPECT_EQ(junk.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(port.ask("AT+\r"), kOk);
}

TEST(ModsimFaults, NoTerminator) {
  PtyModule m(quiet());
  Port port(m.portPath());
  m.inject({Fault::NoTerminator, 0, 0, 1});
  port.send("AT+ENCRY=?\r");
  // 7 bytes are "+OK=0\r\n": the answer without its closing empty line.
  const auto got = port.readChunks([](const std::string& s) { return s.size() >= 7; }, 3000ms);
  EXPECT_EQ(Port::join(got), "+OK=0\r\n");
  EXPECT_EQ(port.readFor(300ms), "") << "the closing terminator never comes";
}

TEST(ModsimFaults, OversizeAnswers) {
  // Each size gets a fresh module; the answer is the size plus the 8 framing bytes, and a normal
  // answer follows.
  for (int size : {2100, 6200}) {
    PtyModule m(quiet());
    Port port(m.portPath());
    m.inject({Fault::Oversize, 0, size, 1});
    port.send("AT+SSID=?\r");
    const std::string got = port.readBytes(static_cast<size_t>(size) + 8);
    ASSERT_EQ(got.size(), static_cast<size_t>(size) + 8) << size;
    EXPECT_EQ(got.substr(0, 4), "+OK=");
    EXPECT_EQ(got.substr(got.size() - 4), "\r\n\r\n");
    EXPECT_EQ(got.find("\r\n\r\n"), got.size() - 4);  // no early terminator in the payload
    EXPECT_EQ(port.ask("AT+\r"), kOk);
  }
}

TEST(ModsimFaults, SilenceUntilCleared) {
  PtyModule m;
  Port port(m.portPath());
  m.inject({Fault::Silence});  // count -1: until cleared
  port.send("AT+\r");
  port.send("AT+QVER=?\r");
  EXPECT_EQ(port.readFor(300ms), "");
  // Silenced requests still reach the transcript.
  EXPECT_EQ(m.transcript().size(), 2u);  // still received
  m.clearFaults();
  EXPECT_EQ(port.ask("AT+\r"), "AT+\r" + kOk);
}

TEST(ModsimFaults, CountLimitsHowManyAnswersAreHit) {
  PtyModule m(quiet());
  Port port(m.portPath());
  // Count 2 silences the first two answers; the third goes through.
  m.inject({Fault::Silence, 0, 0, 2});
  port.send("AT+\r");
  port.send("AT+\r");
  EXPECT_EQ(port.readFor(200ms), "");
  EXPECT_EQ(port.ask("AT+\r"), kOk);
}

TEST(ModsimFaults, HangUpClosesTheTerminal) {
  // Held through a unique_ptr, so the test itself can destroy the module after the hang-up.
  auto m = std::make_unique<PtyModule>(quiet());
  Port port(m->portPath());
  m->inject({Fault::HangUp, 0, 0, 1});
  port.send("AT+\r");
  port.readFor(1000ms);
  EXPECT_TRUE(port.hangUpSeen());
  EXPECT_TRUE(m->hungUp());
  m.reset();  // destruction after a hang-up is clean
}

TEST(ModsimFaults, FixedAnswerReplacesTheModulesOwn) {
  PtyModule m(quiet());
  Port port(m.portPath());
  // A fixed answer replaces the request's effect as well as its text: saveCount stays 0.
  m.setAnswer("PMTF", err(7));
  EXPECT_EQ(port.ask("AT+PMTF\r"), err(7));
  EXPECT_EQ(m.saveCount(), 0);  // nothing was saved
  // Keys match case-insensitively here, and the empty key matches the bare "AT+" request.
  m.setAnswer("ssid", "\r\n+OK=\"forced\"\r\n\r\n");
  EXPECT_EQ(port.ask("AT+SSID=?\r"), "\r\n+OK=\"forced\"\r\n\r\n");
  m.setAnswer("", "garbage\r\n\r\n");
  EXPECT_EQ(port.ask("AT+\r"), "garbage\r\n\r\n");
  m.clearAnswer("PMTF");
  EXPECT_EQ(port.ask("AT+PMTF\r"), kOk);
  EXPECT_EQ(m.saveCount(), 1);
}

TEST(ModsimFaults, ClientReopeningThePortKeepsTheModule) {
  // The module keeps its working values when the client closes the port and opens it again.
  PtyModule m(quiet());
  {
    Port first(m.portPath());
    EXPECT_EQ(first.ask("AT+SSID=\"a\"\r"), kOk);
  }
  Port second(m.portPath());
  EXPECT_EQ(second.ask("AT+SSID=?\r"), okWith("\"a\""));
}

// ------------------------------------------------------------------ the program

std::string modsimBinary() {
  // TORVIX_BINARY_DIR names the build directory; without it the path is relative to the test's
  // working directory.
  const char* dir = std::getenv("TORVIX_BINARY_DIR");
  return std::string(dir ? dir : ".") + "/bin/modsim";
}

TEST(ModsimProgram, ServesOnALinkAndWritesTheTranscript) {
  const std::string dir = ::testing::TempDir();
  // The process id in the names keeps test runs that share the temporary directory apart.
  const std::string link = dir + "modsim_port_" + std::to_string(::getpid());
  const std::string transcript = dir + "modsim_transcript_" + std::to_string(::getpid());
  ::unlink(transcript.c_str());
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child's standard output goes to the pipe; if execl fails, _exit(127) ends it without
  // running the test process's exit handlers.
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::execl(modsimBinary().c_str(), "modsim", "--link", link.c_str(), "--transcript", transcript.c_str(),
            "--version", "H1.00.00.0001,F6.30.00", "--mac", "001122AABBCC", nullptr);
    _exit(127);
  }
  ::close(out[1]);
  std::string firstLine;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') firstLine += c;
  ::close(out[0]);
  // rfind with position 0 returns 0 only when firstLine starts with "/dev/pts/".
  EXPECT_EQ(firstLine.rfind("/dev/pts/", 0), 0u) << firstLine;

  char target[256] = {};
  // readlink does not write a terminating NUL; the zeroed buffer and the size minus one supply it.
  ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), firstLine);
  {
    Port port(link);
    ASSERT_TRUE(port.isOpen());
    EXPECT_EQ(port.ask("AT+\r"), "AT+\r" + kOk);
    EXPECT_EQ(port.ask("AT+E\r"), "AT+E\r" + kOk);
    // With echo off after AT+E, only the answer comes back.
    EXPECT_EQ(port.ask("AT+SSID=!\"x\"\r"), kOk);
    EXPECT_EQ(port.ask("AT+QMAC=?\r"), okWith("001122AABBCC"));
    EXPECT_EQ(port.ask("AT+DDNS=?\r"), okWith("0"));  // the F6.30 model carries it
  }
  // SIGTERM ends the program's sigwait; it removes the link and exits with 0.
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  struct stat st {};
  EXPECT_NE(::lstat(link.c_str(), &st), 0);  // the link is removed on exit

  std::ifstream in(transcript);
  std::stringstream text;
  text << in.rdbuf();
  // Every request appears once, in order, C-escaped with one line each.
  EXPECT_EQ(text.str(), "AT+\\r\nAT+E\\r\nAT+SSID=!\"x\"\\r\nAT+QMAC=?\\r\nAT+DDNS=?\\r\n");
  ::unlink(transcript.c_str());
}

TEST(ModsimProgram, HelpAndBadOptions) {
  const std::string bin = modsimBinary();
  // std::system returns a wait status, which is 0 when the program exits with 0.
  EXPECT_EQ(std::system((bin + " --help > /dev/null").c_str()), 0);
  // "fast" fails parseBaud and "12" is not twelve hex digits; both must exit with status 2.
  const int bad = std::system((bin + " --baud fast > /dev/null 2>&1").c_str());
  EXPECT_TRUE(WIFEXITED(bad) && WEXITSTATUS(bad) == 2);
  const int mac = std::system((bin + " --mac 12 > /dev/null 2>&1").c_str());
  EXPECT_TRUE(WIFEXITED(mac) && WEXITSTATUS(mac) == 2);
}

}  // namespace

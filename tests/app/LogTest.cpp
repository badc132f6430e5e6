// Logging: the one logger, what each line carries, and the bounded byte
// formatter.
#include <gtest/gtest.h>

#include <log4cplus/appender.h>
#include <log4cplus/spi/loggingevent.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Log.h"
#include "../support/TempDir.h"

namespace {

// One log event's fields, copied by value out of the log4cplus event so a test can inspect them
// after the logging call has returned.
struct Captured {
  std::string logger;
  int level;
  std::string message;
  std::string file;
  int line;
  std::string function;
};

// Appender that pushes every event it receives into a vector it holds by reference, so that vector
// must outlive the appender's registration on the logger.
class CapturingAppender : public log4cplus::Appender {
 public:
  explicit CapturingAppender(std::vector<Captured>& sink) : sink_(sink) {}
  // log4cplus appenders call destructorImpl from the derived destructor so the close runs while
  // the derived object still exists.
  ~CapturingAppender() override { destructorImpl(); }
  void close() override {}

 protected:
  void append(const log4cplus::spi::InternalLoggingEvent& event) override {
    sink_.push_back({event.getLoggerName(), event.getLogLevel(), event.getMessage(), event.getFile(),
                     event.getLine(), event.getFunction()});
  }

 private:
  std::vector<Captured>& sink_;
};

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // lines_ is declared before appender_, so the fixture destroys the appender before the vector
    // it writes into.
    appender_ = log4cplus::SharedAppenderPtr(new CapturingAppender(lines_));
    torvix::log::logger().addAppender(appender_);
    // TRACE lets every level through, whatever level an earlier test or configuration left on the
    // shared logger.
    torvix::log::logger().setLogLevel(log4cplus::TRACE_LOG_LEVEL);
  }
  void TearDown() override {
    // The logger outlives the fixture, so the appender is detached here; otherwise later tests
    // would push into a destroyed vector.
    torvix::log::logger().removeAppender(appender_);
    torvix::log::logger().setLogLevel(log4cplus::NOT_SET_LOG_LEVEL);
  }

  std::vector<Captured> lines_;
  log4cplus::SharedAppenderPtr appender_;
};

// A named function with a parameter, so the captured function field can be checked for the full
// signature rather than just the name.
void LogFromHere(int value) { TLOG_INFO("value " << value); }

TEST_F(LogTest, LinesCarryLevelMessageFileLineAndSignature) {
  LogFromHere(7);
  TLOG_DEBUG("test...");
  TLOG_FATAL("Exception occured...");
  ASSERT_EQ(lines_.size(), 3u);
  EXPECT_EQ(lines_[0].logger, "CVarnokDlg");
  EXPECT_EQ(lines_[0].level, log4cplus::INFO_LOG_LEVEL);
  EXPECT_EQ(lines_[0].message, "value 7");
  EXPECT_NE(lines_[0].file.find("LogTest.cpp"), std::string::npos);
  EXPECT_GT(lines_[0].line, 0);
  EXPECT_NE(lines_[0].function.find("LogFromHere(int)"), std::string::npos);  // full signature
  // Raw level numbers are compared here, unlike the named constant used for the first line.
  EXPECT_EQ(lines_[1].level, 10000);
  EXPECT_EQ(lines_[1].message, "test...");
  EXPECT_EQ(lines_[2].level, 50000);
}

TEST_F(LogTest, MessageIsNotBuiltWhenTheLevelIsOff) {
  torvix::log::logger().setLogLevel(log4cplus::FATAL_LOG_LEVEL);
  int evaluated = 0;
  // The macro tests the level before building the stream expression, so ++evaluated must never run
  // and the counter stays 0.
  TLOG_INFO("side effect " << ++evaluated);
  EXPECT_EQ(evaluated, 0);
  EXPECT_TRUE(lines_.empty());
  TLOG_FATAL("kept");
  EXPECT_EQ(lines_.size(), 1u);
}

TEST(LogConfig, ConfiguresFromAPropertiesFile) {
  const torvix::test::TempDir dir("torvix-log-test");
  const std::string path = dir.file("log4cplus.properties");
  const std::string output = dir.file("torvix.log");
  {
    std::ofstream properties(path);
    // %p is the level, %m the message, %b the source file's base name, %L the line and %M the
    // function.
    properties << "log4cplus.logger.CVarnokDlg=INFO, F\n"
               << "log4cplus.appender.F=log4cplus::FileAppender\n"
               << "log4cplus.appender.F.File=" << output << "\n"
               << "log4cplus.appender.F.layout=log4cplus::PatternLayout\n"
               << "log4cplus.appender.F.layout.ConversionPattern=%p|%m|%b|%L|%M%n\n";
  }
  ASSERT_TRUE(torvix::log::configureFromFile(path));
  TLOG_INFO("configured line");
  // Detaches the file appender before the file is read, so later logging in this process no longer
  // writes into the temporary file.
  torvix::log::logger().removeAllAppenders();
  std::ifstream in(output);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  // rfind with start position 0 works as a starts-with test.
  EXPECT_EQ(line.rfind("INFO|configured line|LogTest.cpp|", 0), 0u) << line;
  EXPECT_NE(line.find("TestBody()"), std::string::npos) << line;
  // A properties file that does not exist makes configuration report failure.
  EXPECT_FALSE(torvix::log::configureFromFile(dir.file("no-such-file.properties")));
}

// CR, LF and TAB become \r, \n and \t, a backslash is doubled, other bytes outside printable ASCII
// become \xHH in upper case, and past maxShown the rest is counted: "abcdef" with 3 gives "abc"
// plus "...(+3 bytes)", 6 minus 3.
TEST(LogFormat, BytesAreEscapedAndBounded) {
  using torvix::log::formatBytes;
  const struct {
    std::string bytes;
    std::size_t maxShown;
    std::string text;
  } cases[] = {
      {"AT+SSID=?\r", 512, "AT+SSID=?\\r"},
      {"+OK\r\n\r\n", 512, "+OK\\r\\n\\r\\n"},
      {std::string("\x00\xAA\xFF\t\\", 5), 512, "\\x00\\xAA\\xFF\\t\\\\"},
      {"abcdef", 3, "abc...(+3 bytes)"},
      {"", 512, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(formatBytes(c.bytes, c.maxShown), c.text);
  }
  // An unterminated heap buffer is read only up to its length.
  auto buffer = std::make_unique<char[]>(4);
  std::memcpy(buffer.get(), "ABCD", 4);
  // The pointer-and-length form reads exactly 4 bytes, with no terminating NUL needed; a null
  // pointer gives an empty string.
  EXPECT_EQ(formatBytes(buffer.get(), 4), "ABCD");
  EXPECT_EQ(formatBytes(nullptr, 10), "");
}

}  // namespace

// torvix-cli's action and status commands, its USB bridge options and its
// wireless link options, run as a program against simulated modules.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "../support/TempDir.h"
#include "modsim/AirService.h"
#include "modsim/AtModule.h"
#include "modsim/Module.h"

namespace {

// Runs the torvix-cli binary through the shell against simulated modules and checks each run's
// exit status, standard output and standard error. runCli builds one shell line that sends both
// streams to files in a fresh temporary folder, waits for it, and reads the files back with slurp
// into a CliRun. Each test first sets up a PtyModule or an AirService and shapes its answers or
// model, then passes --port or air options built from it to runCli. The simulated module outlives
// several runs, so what one command changes (an open socket, a new SSID) is what the next run
// sees.
struct CliRun {
  int status;
  std::string out;
  std::string err;
};

// Binary mode keeps the \r\n of raw replies intact; a file that cannot be opened gives an empty
// string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

CliRun runCli(const std::string& args) {
  // With TORVIX_BINARY_DIR unset, the tool is looked for under the current folder.
  const char* dir = std::getenv("TORVIX_BINARY_DIR");
  const torvix::test::TempDir output("torvix-cli-action");
  const std::string base = output.file("run");
  const std::string command =
      std::string(dir ? dir : ".") + "/bin/torvix-cli " + args + " >" + base + ".out 2>" + base + ".err";
  const int raw = std::system(command.c_str());
  // A run ended by a signal has no exit code and is reported as -1.
  return CliRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(base + ".out"), slurp(base + ".err")};
}

// Echo off keeps request echoes out of the replies; an empty version leaves the module's own
// version text.
modsim::Options quiet(std::string version = "") {
  modsim::Options o;
  o.echo = false;
  o.version = std::move(version);
  return o;
}

std::string port(const modsim::PtyModule& m) { return "--port " + m.portPath(); }

TEST(CliActions, VersionPrintsTheTextModelAndFamily) {
  modsim::PtyModule module(quiet("H1.00.00.0001,F6.20.ab"));
  const CliRun run = runCli(port(module) + " version");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "H1.00.00.0001,F6.20.ab\nmodel 7\nfamily 3\n");
}

TEST(CliActions, MacScanJoinLinkAndSockets) {
  modsim::PtyModule module(quiet());
  module.withModel([](modsim::AtModule& m) {
    // Each entry's fields come back as one comma-joined scan line, as the expected output below
    // shows.
    m.actions().setScanList({{"ACCF23AA0001", 0, 6, 3, "home", 60}, {"ACCF23AA0002", 0, 11, 0, "guest", 30}});
    m.setValue("SSID", "\"guest\"");
    m.setValue("QMAC", "ACCF23001234");
  });
  CliRun run = runCli(port(module) + " mac");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "ACCF23001234\n");
  run = runCli(port(module) + " scan");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "ACCF23AA0001,0,6,3,home,60\nACCF23AA0002,0,11,0,guest,30\n");
  // join prints the scan entry whose SSID matches the module's SSID: with SSID "guest" that is the
  // second entry, channel 11.
  run = runCli(port(module) + " join");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "ACCF23AA0002,0,11,0,guest,30\n");
  run = runCli(port(module) + " link");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "0,192.168.1.100,255.255.255.0,192.168.1.1,192.168.1.1\n");

  // The socket opened here is number 1, which the following sksnd, skrcv and skcls runs use
  // against the same module.
  run = runCli(port(module) + " skct 0 0 10.0.0.2 8899 0");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "1\n");
  run = runCli(port(module) + " sksnd 1 hello");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "5\n");
  // Data is queued between runs; skrcv prints it as received, with no newline added.
  module.withModel([](modsim::AtModule& m) { m.actions().pushSocketData(1, "reply"); });
  run = runCli(port(module) + " skrcv 1 100");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "reply");
  run = runCli(port(module) + " skcls 1");
  EXPECT_EQ(run.status, 0) << run.err;
  // Closing an already closed socket is the module's error 12, with its text on standard error.
  run = runCli(port(module) + " skcls 1");
  EXPECT_EQ(run.status, 12);
  EXPECT_EQ(run.err, "invalid socket number!\n");
  // Too few arguments for skct is a usage error (64), not a module error.
  run = runCli(port(module) + " skct 0 0 10.0.0.2");
  EXPECT_EQ(run.status, 64);
}

TEST(CliActions, ScanErrorIsTheModulesCode) {
  modsim::PtyModule module(quiet());
  // The module's -8 becomes exit status 8, and its text is given in the language --lang chose.
  module.setAnswer("WSCAN", "+ERR=-8\r\n\r\n");
  const CliRun run = runCli(port(module) + " --lang zh scan");
  EXPECT_EQ(run.status, 8);
  EXPECT_EQ(run.err, "正在扫描！\n");
}

TEST(CliActions, EscapeFromTransparentMode) {
  modsim::Options o = quiet();
  o.transparent = true;
  modsim::PtyModule module(o);
  const CliRun run = runCli(port(module) + " escape");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(module.inTransparentMode());
}

TEST(CliLinks, UsbWithoutABridgeSaysSo) {
  // The variable is put in front of the command so only the tool's process sees it; runCli has no
  // way to add it.
  const std::string ids = "TORVIX_USB_IDS=fffe:fffd ";
  // Whatever the machine has, an id list no device carries finds nothing.
  const torvix::test::TempDir output("torvix-cli-action");
  const std::string base = output.file("run");
  const char* dir = std::getenv("TORVIX_BINARY_DIR");
  const std::string cli = std::string(dir ? dir : ".") + "/bin/torvix-cli";
  int raw = std::system((ids + cli + " usb-list >" + base + ".out 2>" + base + ".err").c_str());
  EXPECT_EQ(WEXITSTATUS(raw), 203);
  EXPECT_EQ(slurp(base + ".err"), "torvix-cli: no USB bridge found\ninvalid handle!\n");
  raw = std::system((ids + cli + " --usb 0 version >" + base + ".out 2>" + base + ".err").c_str());
  EXPECT_EQ(WEXITSTATUS(raw), 203);
  EXPECT_EQ(slurp(base + ".err"), "invalid handle!\n");
  // A --usb index that is not a number is refused as a usage error.
  const CliRun run = runCli("--usb x version");
  EXPECT_EQ(run.status, 64);
}

TEST(CliLinks, ModulesOverTheAir) {
  // The process id in the path keeps concurrent test processes from sharing one socket.
  const std::string socket = "/tmp/torvix-cli-air-" + std::to_string(::getpid()) + ".sock";
  modsim::AirService service(socket);
  modsim::ModuleSettings settings;
  settings.version = "H1.00.00.0001,G1.01";
  service.addModule("ACCF23000011", 3, "abcdef", settings);
  service.addModule("ACCF23000012", 9, "abcdef");
  const std::string air = "--air-socket " + socket + " --air-pass abcdef";
  // Channel 11 has no module, so only the two modules on channels 3 and 9 are printed, each with
  // its channel.
  CliRun run = runCli(air + " search-air --channel 3 --channel 9 --channel 11");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "ACCF23000011 3\nACCF23000012 9\n");
  run = runCli(air + " --air ACCF23000011 version");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "H1.00.00.0001,G1.01\nmodel 9\nfamily 3\n");
  // A MAC that no module has cannot be opened (203); a MAC of the wrong length is a usage error
  // (64).
  run = runCli(air + " --air ACCF230000FF version");
  EXPECT_EQ(run.status, 203);
  run = runCli("--air-socket /tmp/torvix-no-service.sock search-air");
  EXPECT_EQ(run.status, 203);
  run = runCli("--air ACCF2300 version");
  EXPECT_EQ(run.status, 64);
}

// The parameter commands run each pass inside the wireless link's window,
// as the configuration page does.
TEST(CliLinks, ParameterCommandsOverTheAir) {
  const torvix::test::TempDir dir("torvix-cli-air");
  const std::string socket = dir.file("air.sock");
  modsim::AirService service(socket);
  service.addModule("ACCF23000012", 9, "abcdef");
  const std::string air = "--air-socket " + socket + " --air-pass abcdef --air ACCF23000012";
  CliRun run = runCli(air + " refresh");
  EXPECT_EQ(run.status, 0) << run.err;
  run = runCli(air + " modify SSID=air-net");
  EXPECT_EQ(run.status, 0) << run.err;
  run = runCli(air + " refresh");
  EXPECT_EQ(run.status, 0) << run.err;
  // The SSID written by modify is read back by a later, separate run.
  EXPECT_NE(run.out.find("air-net"), std::string::npos) << run.out;
  const std::string profile = dir.file("air.cfg");
  // The exported profile is imported back into the same module.
  run = runCli(air + " export " + profile);
  EXPECT_EQ(run.status, 0) << run.err;
  run = runCli(air + " import " + profile);
  EXPECT_EQ(run.status, 0) << run.err;
}

}  // namespace

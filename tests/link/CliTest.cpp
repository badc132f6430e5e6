// torvix-cli run as a program against a simulated module on a pseudo-terminal.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../support/TempDir.h"
#include "modsim/Module.h"

namespace {

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string cliPath() {
  const char* dir = std::getenv("TORVIX_BINARY_DIR");
  return std::string(dir ? dir : ".") + "/bin/torvix-cli";
}

// Runs torvix-cli with `args` (already shell-quoted where needed), in
// `workDir` when one is given. A run that does not end within a minute is
// stopped (status 124).
CliRun runCli(const std::string& args, const std::string& workDir = "") {
  // Output files of a folder of their own: cases run at once never share them.
  const torvix::test::TempDir output("torvix-cli-test");
  const std::string base = output.file("run");
  const std::string cd = workDir.empty() ? "" : "cd '" + workDir + "' && ";
  const std::string cli = std::filesystem::absolute(cliPath()).string();  // before any cd
  const std::string command = cd + "timeout 60 " + cli + " " + args + " >" + base + ".out 2>" + base + ".err";
  const int raw = std::system(command.c_str());
  return CliRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(base + ".out"), slurp(base + ".err")};
}

std::string port(const modsim::PtyModule& m) { return "--port " + m.portPath() + " --baud 115200"; }

TEST(Cli, GetPrintsTheValueEvenFromAnEchoingModule) {
  modsim::PtyModule module;  // echo on, as a module comes out of reset
  module.setValue("SSID", "\"lab-net\"");
  const CliRun run = runCli(port(module) + " get SSID");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "lab-net\n");
}

// A production line that sets up logging puts log4cplus.properties where
// the tool runs: the tool follows it and ends as usual.
TEST(Cli, LoggingSetUpFromThePropertiesFileInTheWorkingFolder) {
  modsim::PtyModule module;
  module.setValue("SSID", "\"lab-net\"");
  const torvix::test::TempDir work("torvix-cli-logging");
  {
    std::ofstream properties(work.file("log4cplus.properties"));
    properties << "log4cplus.logger.CVarnokDlg=INFO, F\n"
               << "log4cplus.appender.F=log4cplus::FileAppender\n"
               << "log4cplus.appender.F.File=" << work.file("torvix.log") << "\n"
               << "log4cplus.appender.F.layout=log4cplus::PatternLayout\n"
               << "log4cplus.appender.F.layout.ConversionPattern=%m%n\n";
  }
  const CliRun run = runCli(port(module) + " get SSID", work.path().string());
  ASSERT_NE(run.status, 124) << "the tool hung";
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "lab-net\n");
  EXPECT_NE(slurp(work.file("torvix.log")).find("AT+SSID=?"), std::string::npos) << "the request is logged";
}

TEST(Cli, GetPrintsEveryFieldSeparatedByCommas) {
  modsim::Options quiet;
  quiet.echo = false;
  modsim::PtyModule module(quiet);
  module.setAnswer("NIP", "+OK=1,\"10.0.0.2\",\"255.0.0.0\",\"10.0.0.1\",\"10.0.0.1\"\r\n\r\n");
  const CliRun run = runCli(port(module) + " get NIP");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "1,10.0.0.2,255.0.0.0,10.0.0.1,10.0.0.1\n");
}

TEST(Cli, SetWithSaveSendsTheSavedForm) {
  modsim::Options quiet;
  quiet.echo = false;
  modsim::PtyModule module(quiet);
  const int saves = module.saveCount();
  const CliRun run = runCli(port(module) + " set SSID x --save");
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_FALSE(module.transcript().empty());
  EXPECT_EQ(module.transcript().back(), "AT+SSID=!\"x\"\r");
  EXPECT_GT(module.saveCount(), saves);
  const CliRun channel = runCli(port(module) + " set CHL 1 6");
  EXPECT_EQ(channel.status, 0) << channel.err;
  EXPECT_EQ(module.transcript().back(), "AT+CHL=1,6\r");
}

TEST(Cli, ModuleErrorGivesItsCodeAndTextInTheChosenLanguage) {
  modsim::Options quiet;
  quiet.echo = false;
  modsim::PtyModule module(quiet);
  module.setAnswer("SSID", "+ERR=-4\r\n\r\n");
  const CliRun english = runCli(port(module) + " get SSID");
  EXPECT_EQ(english.status, 4);
  EXPECT_EQ(english.err, "parameters is invalid!\n");
  EXPECT_EQ(english.out, "");
  const CliRun chinese = runCli("--lang zh " + port(module) + " set SSID abc");
  EXPECT_EQ(chinese.status, 4);
  EXPECT_EQ(chinese.err, "参数无效！\n");
}

TEST(Cli, ModuleCodesBeyondAnExitStatusDoNotPassForSuccess) {
  modsim::Options quiet;
  quiet.echo = false;
  modsim::PtyModule module(quiet);
  module.setAnswer("ENCRY", "+ERR=-256\r\n\r\n");
  const CliRun run = runCli(port(module) + " get ENCRY");
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, "Error code is: 256 \n");
}

TEST(Cli, SilentModuleGives201AndMissingPortGives203) {
  modsim::Options quiet;
  quiet.echo = false;
  modsim::PtyModule module(quiet);
  module.inject({modsim::Fault::Silence, 0, 0, -1});
  const CliRun silent = runCli(port(module) + " get ENCRY");
  EXPECT_EQ(silent.status, 201);
  EXPECT_EQ(silent.err, "no response!\n");
  const CliRun missing = runCli("--port /dev/torvix-no-such-port get ENCRY");
  EXPECT_EQ(missing.status, 203);
  EXPECT_EQ(missing.err, "invalid handle!\n");
}

TEST(Cli, ProbeSwitchesAnEchoingModuleToNoEcho) {
  modsim::PtyModule module;
  ASSERT_TRUE(module.echoOn());
  const CliRun run = runCli(port(module) + " probe");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(module.echoOn());
  ASSERT_FALSE(module.transcript().empty());
  EXPECT_EQ(module.transcript().back(), "AT+E\r");
}

TEST(Cli, RawSendsTheTextAndPrintsTheReply) {
  modsim::Options quiet;
  quiet.echo = false;
  modsim::PtyModule module(quiet);
  module.setAnswer("QVER", "+OK=H1.00.00.0001,F1.03.00\r\n\r\n");
  const CliRun run = runCli(port(module) + " raw AT+QVER=?");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "+OK=H1.00.00.0001,F1.03.00\r\n\r\n");
  EXPECT_EQ(module.transcript().back(), "AT+QVER=?\r");
}

TEST(Cli, HelpListsTheCommandsAndBadCommandLinesAreRefused) {
  const CliRun help = runCli("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* command : {"probe", "get VERB", "set VERB VALUE... [--save]", "raw TEXT", "--port", "--lang"}) {
    EXPECT_NE(help.out.find(command), std::string::npos) << command;
  }
  EXPECT_EQ(runCli("--port /dev/null frobnicate").status, 64);
  EXPECT_EQ(runCli("--lang fr --help").status, 64);
  modsim::PtyModule module;
  EXPECT_EQ(runCli(port(module) + " get NOSUCHVERB").status, 64);
  EXPECT_EQ(runCli(port(module) + " set CHL 1 6 7").status, 64);
  EXPECT_EQ(runCli(port(module) + " set CHL one").status, 4);
}

// A file the command could not use is reported as the file's own error with
// the file exit status (65), never as a module's error code and text.
TEST(Cli, FileErrorsAreTheFilesOwnAndExit65) {
  modsim::Options quiet;
  quiet.echo = false;
  modsim::PtyModule module(quiet);
  const torvix::test::TempDir dir("torvix-cli-files");
  struct Case {
    std::string args;
    std::string expectedText;
  };
  const std::string missing = dir.file("missing.cfg");
  const Case cases[] = {
      {"import " + missing, missing + ": No such file or directory"},
      {"import " + dir.path().string(), dir.path().string() + ": Is a directory"},
      {"factory " + missing, missing + ": No such file or directory"},
      {"download " + missing, missing + ": No such file or directory"},
      {"download " + dir.path().string(), dir.path().string() + ": Is a directory"},
      {"export " + dir.file("no-folder/out.cfg"), "can't be written"},
  };
  for (const Case& c : cases) {
    const CliRun run = runCli(port(module) + " " + c.args);
    EXPECT_EQ(run.status, 65) << c.args << ": " << run.err;
    EXPECT_NE(run.err.find(c.expectedText), std::string::npos) << c.args << ": " << run.err;
    EXPECT_EQ(run.err.find("command is not available"), std::string::npos) << c.args << ": " << run.err;
    EXPECT_EQ(run.err.find("not mach"), std::string::npos) << c.args << ": " << run.err;
  }
}

TEST(Cli, ProfileOfAnotherModelIsRefusedAsAFileError) {
  modsim::Options quiet;
  quiet.echo = false;
  modsim::PtyModule source(quiet);
  quiet.version = "H1.00.00.0001,G1.05@x";
  modsim::PtyModule other(quiet);
  const torvix::test::TempDir dir("torvix-cli-files");
  const std::string profile = dir.file("line.cfg");
  ASSERT_EQ(runCli(port(source) + " export " + profile).status, 0);
  const CliRun run = runCli(port(other) + " import " + profile);
  EXPECT_EQ(run.status, 65) << run.err;
  EXPECT_EQ(run.err.find("command is not available"), std::string::npos) << run.err;
}

TEST(Cli, HelpListsEveryExitStatus) {
  const CliRun help = runCli("--help");
  for (const char* code : {"  0 ", "  64 ", "  65 ", "  66 ", "  200 ", "  201 ", "  203 ", "  204 ", "  241 ", "  250 ",
                           "  251 ", "  255 "}) {
    EXPECT_NE(help.out.find(code), std::string::npos) << code;
  }
}

// Several ports run at once: a silent module does not stop the others, and
// each port's result is in the summary with the exit status of a partial run.
TEST(Cli, SeveralPortsRunAtOnceAndASilentOneIsReported) {
  modsim::Options quiet;
  quiet.echo = false;
  quiet.mac = "ACCF23000011";
  modsim::PtyModule first(quiet);
  quiet.mac = "ACCF23000012";
  modsim::PtyModule silent(quiet);
  silent.inject({modsim::Fault::Silence, 0, 0, -1});
  first.setValue("SSID", "\"line\"");
  const CliRun run = runCli("--port " + first.portPath() + " --port " + silent.portPath() + " get SSID");
  EXPECT_EQ(run.status, 66) << run.err;
  EXPECT_NE(run.out.find("[" + first.portPath() + "] line\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(first.portPath() + "  ACCF23000011  ok"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(silent.portPath() + "  -             failed (201)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("1 of 2 ports succeeded"), std::string::npos) << run.out;

  silent.clearFaults();
  const CliRun both = runCli("--port " + first.portPath() + " --port " + silent.portPath() + " get SSID");
  EXPECT_EQ(both.status, 0) << both.out << both.err;
}

// refresh prints a value only for a parameter it read: a failed read, and
// every parameter after a pass that stopped, is marked without a value.
TEST(Cli, RefreshMarksWhatItDidNotRead) {
  modsim::Options quiet;
  quiet.echo = false;
  modsim::PtyModule refusing(quiet);
  refusing.setAnswer("ENCRY", "+ERR=-4\r\n\r\n");
  const CliRun refused = runCli(port(refusing) + " refresh");
  EXPECT_EQ(refused.status, 4) << refused.err;
  EXPECT_NE(refused.out.find("ENCRY (not read)\n"), std::string::npos) << refused.out;
  EXPECT_EQ(refused.out.find("ENCRY:"), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find("SSID: "), std::string::npos) << refused.out;

  modsim::PtyModule stopping(quiet);
  stopping.inject({modsim::Fault::Silence, 0, 0, -1, 3});  // version, SSID, ENCRY answered
  const CliRun stopped = runCli(port(stopping) + " refresh");
  EXPECT_EQ(stopped.status, 201) << stopped.err;
  EXPECT_NE(stopped.out.find("SSID: "), std::string::npos) << stopped.out;
  EXPECT_NE(stopped.out.find("ENCRY: "), std::string::npos) << stopped.out;
  EXPECT_EQ(stopped.out.find("ATLT:"), std::string::npos) << stopped.out;
  EXPECT_EQ(stopped.out.find("UART:"), std::string::npos) << stopped.out;
  EXPECT_NE(stopped.out.find("UART (not read)\n"), std::string::npos) << stopped.out;
}

// A modify that fails part way says which values the module now runs with,
// whether they reached flash, and which it did not take.
TEST(Cli, FailedModifySaysWhatIsLiveAndWhatIsInFlash) {
  modsim::Options quiet;
  quiet.echo = false;
  modsim::PtyModule module(quiet);
  // The version, the 20 reads of the refresh and the SSID write are answered;
  // the ATPT write is not.
  module.inject({modsim::Fault::Silence, 0, 0, 1, 22});
  const CliRun run = runCli(port(module) + " modify SSID=new ATPT=200");
  EXPECT_EQ(run.status, 201) << run.err;
  EXPECT_NE(run.err.find("live now: SSID\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("in flash too"), std::string::npos) << run.err;
  // The module heard the write but its answer was lost: it may have taken it.
  EXPECT_NE(run.err.find("no answer, the module may have taken it: ATPT\n"), std::string::npos) << run.err;
  EXPECT_EQ(module.flashValue("SSID"), "\"new\"");
}

}  // namespace

// Speed of the main window: start-up (construction and start-up sequence),
// the language switch (every caption, both combos, headings and tabs), and
// a search through the window against simulated modules on
// pseudo-terminals, from the click to the shown result.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "CVarnokDlg.h"
#include "modsim/Module.h"

namespace {

// The argument count and vector are static because QApplication keeps references to them for its
// whole life. The offscreen platform is set only when the caller has not chosen one, and it must
// be set before the function-local QApplication is built, since the platform is picked at
// construction. Each benchmark calls this first, so one application serves the whole process.
QApplication& application() {
  static int argc = 1;
  static char name[] = "bench_gui";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

// A quiet current directory: an empty logging configuration, no user.ini.
QTemporaryDir& workDirectory() {
  static QTemporaryDir dir;
  // The lambda runs once, on the first call. It writes the properties file and moves the current
  // directory into the temporary directory, so every later benchmark shares that directory and
  // pays nothing for it.
  static const bool ready = [] {
    QFile properties(dir.filePath("log4cplus.properties"));
    properties.open(QIODevice::WriteOnly);
    properties.write("log4cplus.rootLogger=FATAL\n");
    return QDir::setCurrent(dir.path());
  }();
  (void)ready;
  return dir;
}

// The port list is captured by value, so each call to listSerialPorts returns the same list. The
// link socket path points into the work directory, where the shown code creates no such file. Both
// message callbacks do nothing, and the second always answers true.
std::unique_ptr<CVarnokDlg> makeDialog(std::vector<std::string> ports) {
  torvix::app::DiscoveryEnvironment environment;
  environment.listSerialPorts = [ports] { return ports; };
  environment.airSocketPath = workDirectory().filePath("no-link-service.sock").toStdString();
  auto dialog = std::make_unique<CVarnokDlg>(std::move(environment));
  dialog->setMessageSink({[](const QString&) {}, [](const QString&) { return true; }});
  return dialog;
}

// The one-time application and directory setup happens before the loop, so only construction,
// OnInitDialog and the dialog's destruction at the end of each iteration are timed.
void BM_StartUp(benchmark::State& state) {
  application();
  workDirectory();
  for (auto _ : state) {
    auto dialog = makeDialog({});
    dialog->OnInitDialog();
    benchmark::DoNotOptimize(dialog.get());
  }
}
BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond);

void BM_LanguageSwitch(benchmark::State& state) {
  application();
  workDirectory();
  auto dialog = makeDialog({});
  dialog->OnInitDialog();
  dialog->show();
  int language = 0;
  for (auto _ : state) {
    // Toggling with XOR gives 1, 0, 1, and so on, so every iteration is a real switch and never a
    // repeat of the current language.
    language ^= 1;
    dialog->setLanguage(torvix::languageFromFlag(language));
  }
}
BENCHMARK(BM_LanguageSwitch)->Unit(benchmark::kMicrosecond);

void BM_SearchModules(benchmark::State& state) {
  application();
  workDirectory();
  std::vector<std::unique_ptr<modsim::PtyModule>> modules;
  std::vector<std::string> ports;
  // There is one paced module per argument value, each with its own MAC: i = 0 gives
  // "ACCF23000010" and i = 3 gives "ACCF23000013".
  for (int i = 0; i < state.range(0); ++i) {
    modsim::Options options;
    options.baud = 115200;  // paced like a real line
    options.mac = "ACCF230000" + std::to_string(10 + i);
    modules.push_back(std::make_unique<modsim::PtyModule>(options));
    ports.push_back(modules.back()->portPath());
  }
  auto dialog = makeDialog(ports);
  dialog->OnInitDialog();
  dialog->show();
  for (auto _ : state) {
    // A new spy each iteration starts with no recorded emissions. It exists before the click, so a
    // searchFinished emitted during OnBnClickedSearch is still caught. If wait sees nothing within
    // 60 s, it returns false and the run stops with an error.
    QSignalSpy finished(dialog.get(), &CVarnokDlg::searchFinished);
    dialog->OnBnClickedSearch();
    if (!finished.wait(60000)) {
      state.SkipWithError("search did not end");
      break;
    }
  }
  state.counters["modules"] = static_cast<double>(state.range(0));
}
// Real time is measured because the search waits on the event loop and paced modules, which the
// main thread's CPU time would not show.
BENCHMARK(BM_SearchModules)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// Torvix: the application object. Creates the main window, runs its start-up
// sequence and its modal loop; the program ends when the window closes.
//
// Options for scripted runs (demo, screenshots):
//   --search-on-start   start a search as soon as the window is shown
//   --screenshot FILE   after the first search, save a picture of the window
//                       to FILE (PNG) and close the window
//   --tab N             show the tab at index N before the picture is taken
#include <QApplication>
#include <QCommandLineParser>
#include <QPixmap>
#include <QTabWidget>
#include <QTimer>

#include "CVarnokDlg.h"

namespace {

struct RunOptions {
  bool searchOnStart = false;
  QString screenshot;
  int tab = -1;
};

RunOptions parseOptions(const QApplication& app) {
  QCommandLineParser parser;
  parser.setApplicationDescription("Finds serial-to-Wi-Fi modules and configures them.");
  parser.addHelpOption();
  const QCommandLineOption search("search-on-start", "Start a search as soon as the window is shown.");
  const QCommandLineOption shot("screenshot", "After the first search, save the window to <file> and quit.", "file");
  parser.addOption(search);
  const QCommandLineOption tab("tab", "Show the tab at <index> before the picture is taken.", "index");
  parser.addOption(shot);
  parser.addOption(tab);
  parser.process(app);
  return {parser.isSet(search) || parser.isSet(shot), parser.value(shot),
          parser.isSet(tab) ? parser.value(tab).toInt() : -1};
}

// Saves the window once the first search has ended (and the message it may
// show has been dismissed by the scripted message sink), then closes it.
void arrangeScreenshot(CVarnokDlg& dialog, const QString& path, int tab) {
  dialog.setMessageSink({[](const QString&) {}, [](const QString&) { return false; }});
  QObject::connect(&dialog, &CVarnokDlg::searchFinished, &dialog, [&dialog, path, tab] {
    if (tab >= 0) dialog.sheet()->setCurrentIndex(tab);
    // Let the window lay out and paint the final rows before grabbing.
    QTimer::singleShot(300, &dialog, [&dialog, path] {
      const bool saved = dialog.grab().save(path, "PNG");
      dialog.done(saved ? 0 : 1);
      QApplication::exit(saved ? 0 : 1);
    });
  });
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("torvix");
  // The settings themselves live in ./user.ini; this only names the tool.
  QApplication::setOrganizationName("Varnok");
  const RunOptions options = parseOptions(app);

  CVarnokDlg dialog;
  dialog.OnInitDialog();
  if (!options.screenshot.isEmpty()) arrangeScreenshot(dialog, options.screenshot, options.tab);
  if (options.searchOnStart) QTimer::singleShot(0, &dialog, &CVarnokDlg::OnBnClickedSearch);
  dialog.show();
  return app.exec();
}

// Saves a picture of an advanced settings dialog at its default size, filled
// with a typical record, for the documentation and for looking at the
// layout: advance-dialog-shot KIND LANGUAGE FILE, with KIND 0-5 (plain,
// mesh, access point, F6 family, G family, extended) and LANGUAGE zh or en.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CAdvanceDlg.h"

using namespace torvix::config;

namespace {

AdvanceConfig typicalRecord() {
  AdvanceConfig a;
  clearAdvance(a);
  a.channelList = 0x3FFF;
  a.UartType.baud = 115200;
  a.escapeTime = 5000;
  a.framePeriod = 300;
  a.frameLength = 512;
  a.escapeChar = 0x2B;
  a.retry = 255;
  a.web = {1, 80};
  std::memcpy(a.systemPassword, "000000", 7);
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 4 || std::atoi(argv[1]) < 0 || std::atoi(argv[1]) > 5) {
    std::fprintf(stderr, "usage: %s KIND(0-5) zh|en FILE\n", argv[0]);
    return 64;
  }
  const auto kind = static_cast<AdvanceKind>(std::atoi(argv[1]));
  const Language language = std::strcmp(argv[2], "en") == 0 ? kEnglish : kChinese;
  ui::CAdvanceDlg dialog(AdvancedDialogSetup{kind, typicalRecord(), 0, false}, language);
  dialog.show();
  const QString path = QString::fromLocal8Bit(argv[3]);
  // Let the dialog lay out and paint before grabbing it.
  QTimer::singleShot(300, &dialog, [&dialog, path] { QApplication::exit(dialog.grab().save(path, "PNG") ? 0 : 1); });
  return app.exec();
}

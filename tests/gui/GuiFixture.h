// Shared set-up of the window tests: one offscreen QApplication per process,
// a fresh temporary current directory per test (user.ini and
// log4cplus.properties are read from there), and a main window whose search
// sees only the ports a test hands it, with no USB bridges and no wireless
// link service.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "CVarnokDlg.h"

inline QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "gui_test";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Never destroyed: at exit Qt's own registries (input devices made lazily
  // by the first event loop) may already be gone, and an application
  // destroyed after them crashes in their destructors.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

class GuiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { TestApplication(); }

  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    previous_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
  }
  void TearDown() override {
    dialog_.reset();
    QDir::setCurrent(previous_);
  }

  void writeFile(const QString& name, const QByteArray& content) {
    QFile file(dir_.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
  }
  std::string pathOf(const QString& name) const { return dir_.filePath(name).toStdString(); }
  QByteArray readFile(const QString& name) {
    QFile file(dir_.filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // A main window over `ports`, started (OnInitDialog) and shown.
  // `airSocket` is the wireless link service's socket; by default none listens.
  CVarnokDlg& startDialog(std::vector<std::string> ports = {}, std::string airSocket = {}) {
    torvix::app::DiscoveryEnvironment environment;
    environment.listSerialPorts = [ports] { return ports; };
    environment.airSocketPath =
        airSocket.empty() ? dir_.filePath("no-link-service.sock").toStdString() : std::move(airSocket);
    dialog_ = std::make_unique<CVarnokDlg>(std::move(environment), pages_);
    dialog_->setMessageSink({[this](const QString& text) { notices_ << text; },
                             [this](const QString& text) {
                               questions_ << text;
                               return answerYes_;
                             }});
    dialog_->OnInitDialog();
    dialog_->show();
    return *dialog_;
  }

  // Clicks "Search" and waits for the search to end.
  void searchAndWait() {
    QSignalSpy finished(dialog_.get(), &CVarnokDlg::searchFinished);
    dialog_->OnBnClickedSearch();
    ASSERT_TRUE(finished.wait(30000));
  }

  QTemporaryDir dir_;
  QString previous_;
  std::unique_ptr<CVarnokDlg> dialog_;
  // The pages the next startDialog() gives the window.
  std::span<const torvix::ui::PageFactory> pages_ = torvix::ui::MainWindowPages();
  QStringList notices_;
  QStringList questions_;
  bool answerYes_ = true;
};

// The socket dialogs of the function-test page: create (CSocketSet), a
// socket number (CSocketRelative), send (CSocketSend) and receive
// (CSocketRecv, which calls the client itself). The checks are the pages
// core's (SocketInput.h); a refused entry is shown and the dialog stays open.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

#include "Language.h"
#include "SocketInput.h"
#include "staActions.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace torvix::pages {
class FunctionTestClient;
}

namespace torvix::pages::ui {

// How a dialog shows a refused entry (a message box unless replaced).
using NoticeFn = std::function<void(const QString&)>;

class CSocketSet : public QDialog {
  Q_OBJECT
 public:
  // Edits `record`; on OK record() holds the checked fields.
  CSocketSet(const link::SocketRecord& record, Language language, NoticeFn notice, QWidget* parent = nullptr);
  const link::SocketRecord& record() const { return record_; }

  QComboBox* protocolList() const { return protocol_; }
  QComboBox* roleList() const { return role_; }
  QLineEdit* addressEdit() const { return address_; }
  QLineEdit* timeoutEdit() const { return timeout_; }
  QLineEdit* portEdit() const { return port_; }
  QLineEdit* localPortEdit() const { return localPort_; }
  QLabel* portLabel() const { return portLabel_; }
  QPushButton* okButton() const { return ok_; }

 private:
  void applyStates();
  void onOk();

  Language language_;
  NoticeFn notice_;
  link::SocketRecord record_{};
  QComboBox* protocol_;
  QComboBox* role_;
  QLineEdit* address_;
  QLineEdit* timeout_;
  QLineEdit* port_;
  QLineEdit* localPort_;
  QLabel* portLabel_;
  QPushButton* ok_;
};

class CSocketRelative : public QDialog {
  Q_OBJECT
 public:
  CSocketRelative(Language language, NoticeFn notice, QWidget* parent = nullptr);
  int socket() const { return socket_; }
  QLineEdit* numberEdit() const { return number_; }
  QPushButton* okButton() const { return ok_; }

 private:
  Language language_;
  NoticeFn notice_;
  int socket_ = 0;
  QLineEdit* number_;
  QPushButton* ok_;
};

class CSocketSend : public QDialog {
  Q_OBJECT
 public:
  CSocketSend(Language language, NoticeFn notice, QWidget* parent = nullptr);
  int socket() const { return socket_; }
  const std::string& data() const { return data_; }
  QLineEdit* numberEdit() const { return number_; }
  QPlainTextEdit* dataEdit() const { return text_; }
  QCheckBox* hexBox() const { return hex_; }
  QPushButton* sendButton() const { return send_; }

 private:
  Language language_;
  NoticeFn notice_;
  int socket_ = 0;
  std::string data_;
  QLineEdit* number_;
  QPlainTextEdit* text_;
  QCheckBox* hex_;
  QPushButton* send_;
};

class CSocketRecv : public QDialog {
  Q_OBJECT
 public:
  CSocketRecv(FunctionTestClient& client, Language language, NoticeFn notice, QWidget* parent = nullptr);
  QLineEdit* numberEdit() const { return number_; }
  QLineEdit* countEdit() const { return count_; }
  QCheckBox* hexBox() const { return hex_; }
  QPlainTextEdit* output() const { return output_; }
  QPushButton* receiveButton() const { return receive_; }
  // The bytes of the last receive, as the module gave them.
  const std::string& received() const { return received_; }

 private:
  void onReceive();
  void showReceived();

  FunctionTestClient& client_;
  Language language_;
  NoticeFn notice_;
  std::string received_;
  QLineEdit* number_;
  QLineEdit* count_;
  QCheckBox* hex_;
  QPlainTextEdit* output_;
  QPushButton* receive_;
};

}  // namespace torvix::pages::ui

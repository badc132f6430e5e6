#include "CConfigPageWnd.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QThread>
#include <QVBoxLayout>

#include "CAdvanceDlg.h"
#include "CConfigForm.h"
#include "Messages.h"

namespace torvix::config::ui {

namespace {

QString qText(const std::string& text) { return QString::fromUtf8(text.c_str()); }

const QString kProfileFilter = QStringLiteral("Config.cfg(*.cfg)");

}  // namespace

CConfigPageWnd::CConfigPageWnd(ParamClient& client, DeviceList* devices, QWidget* parent)
    : QWidget(parent), core_(client, *this, devices) {
  setObjectName("ConfigPage");
  refresh_ = new QPushButton(this);
  modify_ = new QPushButton(this);
  recovery_ = new QPushButton(this);
  import_ = new QPushButton(this);
  export_ = new QPushButton(this);
  advance_ = new QPushButton(this);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* button : {refresh_, modify_, recovery_, import_, export_, advance_}) buttons->addWidget(button);
  buttons->addStretch(1);

  form_ = new CConfigForm;
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidget(form_);
  // Models without a page (type 3) keep the buttons but show no form.
  noPage_ = new QLabel(this);
  noPage_->setVisible(false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addLayout(buttons);
  layout->addWidget(scroll_, 1);
  layout->addWidget(noPage_, 1);

  connect(refresh_, &QPushButton::clicked, this, [this] { refresh(); });
  connect(modify_, &QPushButton::clicked, this, [this] { modify(); });
  connect(recovery_, &QPushButton::clicked, this, [this] { recovery(); });
  connect(import_, &QPushButton::clicked, this, [this] { importProfile(); });
  connect(export_, &QPushButton::clicked, this, [this] { exportProfile(); });
  connect(advance_, &QPushButton::clicked, this, [this] { openAdvanced(); });

  defaultPrompts();
  applyTexts();
  showModelPage();
}

CConfigPageWnd::~CConfigPageWnd() = default;

void CConfigPageWnd::defaultPrompts() {
  auto caption = [this] { return QString::fromUtf8(messageText(Msg::NotesCaption, language_)); };
  auto button = [this](Msg msg) { return QString::fromUtf8(messageText(msg, language_)); };
  prompts_.notice = [this, caption, button](const QString& text) {
    QMessageBox box(QMessageBox::Information, caption(), text, QMessageBox::Ok, this);
    box.button(QMessageBox::Ok)->setText(button(Msg::ButtonOk));
    box.exec();
  };
  prompts_.question = [this, caption, button](const QString& text) {
    QMessageBox box(QMessageBox::Question, caption(), text, QMessageBox::Ok | QMessageBox::Cancel, this);
    box.button(QMessageBox::Ok)->setText(button(Msg::ButtonOk));
    box.button(QMessageBox::Cancel)->setText(button(Msg::ButtonCancel));
    return box.exec() == QMessageBox::Ok;
  };
  prompts_.offerReset = [this, caption, button] {
    QMessageBox box(QMessageBox::Information, caption(), button(Msg::FixCompleteText), QMessageBox::NoButton, this);
    QPushButton* now = box.addButton(button(Msg::ResetNow), QMessageBox::AcceptRole);
    box.addButton(button(Msg::ResetLater), QMessageBox::RejectRole);
    box.exec();
    return box.clickedButton() == now;
  };
  prompts_.openProfile = [this] {
    return QFileDialog::getOpenFileName(this, import_->text(), QString(), kProfileFilter);
  };
  prompts_.saveProfile = [this] {
    QString path = QFileDialog::getSaveFileName(this, export_->text(), QString(), kProfileFilter);
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty()) path += ".cfg";
    return path;
  };
  prompts_.runAdvanced = [](CAdvanceDlg& dialog) { return dialog.exec() == QDialog::Accepted; };
}

void CConfigPageWnd::setPrompts(ConfigPrompts prompts) {
  // Hooks left empty keep their defaults.
  if (prompts.notice) prompts_.notice = std::move(prompts.notice);
  if (prompts.question) prompts_.question = std::move(prompts.question);
  if (prompts.offerReset) prompts_.offerReset = std::move(prompts.offerReset);
  if (prompts.openProfile) prompts_.openProfile = std::move(prompts.openProfile);
  if (prompts.saveProfile) prompts_.saveProfile = std::move(prompts.saveProfile);
  if (prompts.runAdvanced) prompts_.runAdvanced = std::move(prompts.runAdvanced);
}

void CConfigPageWnd::setModule(ModelType type, bool portModeFirmware) {
  core_.setModelType(type);
  core_.setPortModeFirmware(portModeFirmware);
  showModelPage();
}

void CConfigPageWnd::setLanguage(Language language) {
  language_ = language;
  core_.setLanguage(language);
  applyTexts();
}

void CConfigPageWnd::resetSearchRecord() {
  core_.resetSearchRecord();
  if (BaseConfig* page = core_.currentPage()) showPage(pageFormFrom(page->kind(), core_.searchRecord()));
}

void CConfigPageWnd::applyTexts() {
  auto label = [this](Msg msg) { return QString::fromUtf8(messageText(msg, language_)); };
  refresh_->setText(label(Msg::ButtonRefresh));
  modify_->setText(label(Msg::ButtonModify));
  recovery_->setText(label(Msg::ButtonRecovery));
  import_->setText(label(Msg::ButtonImport));
  export_->setText(label(Msg::ButtonExport));
  advance_->setText(label(Msg::ButtonAdvance));
  form_->setLanguage(language_);
}

int CConfigPageWnd::pageNetType() {
  BaseConfig* page = core_.currentPage();
  return page ? page->advancedCopy().netType : 0;
}

void CConfigPageWnd::showModelPage() {
  BaseConfig* page = core_.currentPage();
  scroll_->setVisible(page != nullptr);
  noPage_->setVisible(page == nullptr);
  if (page) form_->setPage(page->kind(), pageNetType());
}

Outcome CConfigPageWnd::run(const std::function<Outcome()>& action) {
  const QList<QPushButton*> all = {refresh_, modify_, recovery_, import_, export_, advance_};
  for (QPushButton* b : all) b->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const Outcome outcome = action();
  QApplication::restoreOverrideCursor();
  for (QPushButton* b : all) b->setEnabled(true);
  return outcome;
}

Outcome CConfigPageWnd::refresh() {
  return run([this] {
    showModelPage();
    return core_.refresh();
  });
}

Outcome CConfigPageWnd::modify() {
  return run([this] { return core_.modify(); });
}

Outcome CConfigPageWnd::recovery() {
  return run([this] { return core_.recovery(); });
}

Outcome CConfigPageWnd::importProfile() {
  const QString path = prompts_.openProfile();
  if (path.isEmpty()) return Outcome::Cancelled;
  return run([this, &path] { return core_.importProfile(path.toStdString()); });
}

Outcome CConfigPageWnd::exportProfile() {
  // The page's checks come first: a refused form asks for no file.
  if (BaseConfig* page = core_.currentPage()) {
    ModuleConfig collected{};
    if (auto failure = collectPage(page->kind(), form_->form(), core_.advancedRecord(), collected)) {
      notice(messageText(*failure, language_));
      return Outcome::CheckFailed;
    }
  }
  const QString path = prompts_.saveProfile();
  if (path.isEmpty()) return Outcome::Cancelled;
  return run([this, &path] { return core_.exportProfile(path.toStdString()); });
}

bool CConfigPageWnd::openAdvanced() {
  AdvancedDialogSetup setup = core_.openAdvanced();
  CAdvanceDlg dialog(setup, language_, this);
  const bool ok = prompts_.runAdvanced(dialog);
  if (ok) setup.record = dialog.record();
  if (core_.closeAdvanced(setup, ok) && core_.currentPage()) {
    // The network type may have changed: the security list follows it.
    const PageForm shown = form_->form();
    form_->setPage(core_.currentPage()->kind(), pageNetType());
    form_->showValues(shown);
  }
  return ok;
}

bool CConfigPageWnd::question(const std::string& text) { return prompts_.question(qText(text)); }

void CConfigPageWnd::notice(const std::string& text) { prompts_.notice(qText(text)); }

bool CConfigPageWnd::offerReset() { return prompts_.offerReset(); }

PageForm CConfigPageWnd::pageForm() { return form_->form(); }

void CConfigPageWnd::showPage(const PageForm& form) {
  if (BaseConfig* page = core_.currentPage()) form_->setPage(page->kind(), pageNetType());
  form_->showValues(form);
}

void CConfigPageWnd::wait(std::chrono::milliseconds duration) {
  QThread::msleep(static_cast<unsigned long>(duration.count()));
}

}  // namespace torvix::config::ui

/*
 * Runs the configuration tab's actions on a worker thread and answers the core's ConfigUi requests
 * on the window's thread. run() disables the buttons, starts the worker and spins a local event
 * loop until the worker posts quit, then joins it and reopens the client and WindowCalls for the
 * next action. While the worker runs, question, notice, offerReset, pageForm and showPage go
 * through onWindowThread: on the window's thread they are called at once, and from the worker they
 * are queued through WindowCalls and waited for. stop() sets stopping_, stops the client and
 * closes calls_, which releases blocked workers and shortens their pauses. saved_ and
 * importPending_ hold what hasUnsavedEdits compares against.
 */
#include "CConfigPageWnd.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QThread>
#include <QVBoxLayout>

#include <chrono>

#include "CAdvanceDlg.h"
#include "CConfigForm.h"
#include "Messages.h"

namespace torvix::config::ui {

namespace {

// The core's texts are UTF-8, so they are converted to QString with that encoding.
QString qText(const std::string& text) { return QString::fromUtf8(text.c_str()); }

// Both file dialogs use this filter; saveProfile also appends ".cfg" to a name that has no suffix.
const QString kProfileFilter = QStringLiteral("Config.cfg(*.cfg)");

// The slice in which a worker's pause looks for stop().
constexpr std::chrono::milliseconds kPauseSlice{10};

}  // namespace

bool WindowCalls::run(QObject* context, const std::function<void()>& call) {
  // Pending is shared with the queued lambda, so that lambda can still read and write its flags
  // after run() has returned false and left.
  auto pending = std::make_shared<Pending>();
  {
    std::lock_guard lock(mutex_);
    // A closed window queues nothing, so the call never runs and the caller reads the refusal.
    if (closed_) return false;
  }
  QMetaObject::invokeMethod(
      context,
      [this, pending, call] {
        {
          std::lock_guard lock(mutex_);
          // When run() has already given up (abandoned) or the window was closed, the call is
          // skipped, because it may refer to the waiter's locals, which no longer exist.
          if (closed_ || pending->abandoned) return;
          // While running is set, close() does not release the waiter, so the waiter stays until
          // call() returns.
          pending->running = true;
        }
        call();
        {
          std::lock_guard lock(mutex_);
          pending->running = false;
          pending->done = true;
        }
        // All waiters share one condition variable, so each one is woken and each re-checks only
        // its own Pending.
        changed_.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(mutex_);
  // A call already running finishes even when closed meanwhile: it may use
  // what the waiter's caller owns.
  changed_.wait(lock, [&] { return pending->done || (closed_ && !pending->running); });
  // Example: close() comes before the queued lambda runs, so done and running are both false. The
  // waiter wakes, marks the call abandoned and returns false, and the lambda later returns without
  // calling.
  if (pending->done) return true;
  pending->abandoned = true;
  return false;
}

// Queued lambdas are not removed; each one that runs later sees closed_ and returns without
// calling.
void WindowCalls::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

// Called by run() only after the worker has been joined, so no waiter is left from the action that
// was stopped.
void WindowCalls::open() {
  std::lock_guard lock(mutex_);
  closed_ = false;
}

// client_ is declared before core_, so the stoppable client already exists when core_ receives it,
// and *this serves as the core's ConfigUi.
CConfigPageWnd::CConfigPageWnd(ParamClient& client, DeviceList* devices, QWidget* parent)
    : QWidget(parent), client_(client), core_(client_, *this, devices) {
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

  // The form is created without a parent; setWidget gives it to the scroll area, which then owns
  // it.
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

  // Order matters: applyTexts needs the buttons and form, showModelPage picks the form for the
  // model, and markSaved then records that first form, so a new tab has no unsaved edits.
  defaultPrompts();
  applyTexts();
  showModelPage();
  markSaved();
}

CConfigPageWnd::~CConfigPageWnd() {
  // stop() first releases a worker blocked on a window call, since this thread cannot serve that
  // call while it waits in join().
  stop();
  if (worker_.joinable()) worker_.join();
}

void CConfigPageWnd::defaultPrompts() {
  // caption and button read language_ each time they are called, so the boxes follow later
  // setLanguage calls.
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
    // Only a click on Reset Now gives true; Reset Later, or closing the box any other way, gives
    // false.
    return box.clickedButton() == now;
  };
  prompts_.openProfile = [this] {
    return QFileDialog::getOpenFileName(this, import_->text(), QString(), kProfileFilter);
  };
  prompts_.saveProfile = [this] {
    QString path = QFileDialog::getSaveFileName(this, export_->text(), QString(), kProfileFilter);
    // Example: "profile" becomes "profile.cfg", while "profile.txt" is kept as typed.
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
  // The core must know the model before showModelPage asks it for the current page.
  core_.setModelType(type);
  core_.setPortModeFirmware(portModeFirmware);
  showModelPage();
  // Another module: what the form held belongs to the one before.
  markSaved();
}

void CConfigPageWnd::setLanguage(Language language) {
  language_ = language;
  core_.setLanguage(language);
  applyTexts();
}

void CConfigPageWnd::resetSearchRecord() {
  core_.resetSearchRecord();
  // showPage also resets saved_, so the emptied form counts as saved.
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
  // 0 when the model has no page.
  return page ? page->advancedCopy().netType : 0;
}

void CConfigPageWnd::showModelPage() {
  BaseConfig* page = core_.currentPage();
  scroll_->setVisible(page != nullptr);
  noPage_->setVisible(page == nullptr);
  if (page) form_->setPage(page->kind(), pageNetType());
}

// The override cursor is a stack: each setBusy(true) must be paired with setBusy(false), as run()
// and modifyAll() do.
void CConfigPageWnd::setBusy(bool busy) {
  busy_ = busy;
  for (QPushButton* button : {refresh_, modify_, recovery_, import_, export_, advance_}) button->setEnabled(!busy);
  if (busy) {
    QApplication::setOverrideCursor(Qt::BusyCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
  emit busyChanged(busy);
}

Outcome CConfigPageWnd::run(const std::function<Outcome()>& action) {
  // A second action while one is running returns Nothing and starts no thread.
  if (busy_) return Outcome::Nothing;
  setBusy(true);
  Outcome outcome = Outcome::Nothing;
  QEventLoop loop;
  // The worker writes outcome and posts quit to loop, both locals of this frame; loop.exec()
  // returns only after that quit, and join() comes before they go out of scope.
  worker_ = std::thread([&] {
    outcome = action();
    // Quit is posted rather than called, so a worker that finishes before loop.exec() starts still
    // ends the loop when exec() processes the event.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker_.join();
  // The next action starts with a client and prompts that work again.
  stopping_ = false;
  client_.resume();
  calls_.open();
  setBusy(false);
  return outcome;
}

void CConfigPageWnd::stop() {
  // Only acts while an action runs, and it does not wait for that action to end.
  if (!busy_) return;
  stopping_ = true;
  client_.stop();
  calls_.close();
}

bool CConfigPageWnd::onWindowThread(const std::function<void()>& call) {
  // On the window's thread the call runs at once, for example a notice from exportProfile's checks
  // before any worker starts.
  if (QThread::currentThread() == thread()) {
    call();
    return true;
  }
  return calls_.run(this, call);
}

void CConfigPageWnd::markSaved() {
  // Records the form exactly as it reads back now; hasUnsavedEdits compares the form against this.
  saved_ = form_->form();
  importPending_ = false;
}

bool CConfigPageWnd::hasUnsavedEdits() const {
  // An import counts as unsaved even when the form equals saved_; a model with no page never has
  // unsaved edits.
  if (importPending_) return true;
  return modelEntry(core_.modelType()).page != PageKind::None && form_->form() != saved_;
}

Outcome CConfigPageWnd::refresh() {
  if (busy_) return Outcome::Nothing;
  // The form is switched to the model's page before the core reads the module into it.
  showModelPage();
  const Outcome outcome = run([this] { return core_.refresh(); });
  // The module's values replace any imported ones, so nothing is pending any more.
  importPending_ = false;
  return outcome;
}

Outcome CConfigPageWnd::modify() {
  // Batch mode with a runner set goes to modifyAll; otherwise only the open module is written.
  if (core_.batch() && batchRunner_) return modifyAll();
  const Outcome outcome = run([this] { return core_.modify(); });
  // Example: a failed check keeps the old saved_, so the edits still count as unsaved.
  if (outcome == Outcome::Done || outcome == Outcome::Nothing) markSaved();
  return outcome;
}

Outcome CConfigPageWnd::modifyAll() {
  if (busy_) return Outcome::Nothing;
  // The confirmation is asked on this thread; Cancel returns before anything is changed.
  if (!question(messageText(Msg::ConfirmModifyAll, language_))) return Outcome::Cancelled;
  BaseConfig* page = core_.currentPage();
  // The page's advanced values are used when there is a page, otherwise the core's advanced
  // record.
  const AdvanceConfig advance = page ? page->advancedCopy() : core_.advancedRecord();
  setBusy(true);
  // The batch runs on the window's thread, not on a worker; setBusy only disables the buttons and
  // shows the busy cursor around it.
  const Outcome outcome = batchRunner_(form_->form(), advance);
  setBusy(false);
  // The window has reopened the module shown before: its values now.
  if (outcome != Outcome::Cancelled) refresh();
  return outcome;
}

Outcome CConfigPageWnd::recovery() {
  return run([this] { return core_.recovery(); });
}

Outcome CConfigPageWnd::importProfile() {
  const QString path = prompts_.openProfile();
  if (path.isEmpty()) return Outcome::Cancelled;
  // path is captured by reference; it lives until run() returns, after the worker has been joined.
  const Outcome outcome = run([this, &path] { return core_.importProfile(path.toStdString()); });
  // The imported values are on the form, not in the module.
  if (outcome == Outcome::Done) importPending_ = true;
  return outcome;
}

Outcome CConfigPageWnd::exportProfile() {
  // The page's checks come first: a refused form asks for no file.
  if (BaseConfig* page = core_.currentPage()) {
    ModuleConfig collected{};
    // collectPage runs only for its check; collected is thrown away.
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
  // Only an OK result replaces the record, and closeAdvanced is told which way the dialog ended.
  if (ok) setup.record = dialog.record();
  if (core_.closeAdvanced(setup, ok) && core_.currentPage()) {
    // The network type may have changed: the security list follows it.
    const PageForm shown = form_->form();
    form_->setPage(core_.currentPage()->kind(), pageNetType());
    form_->showValues(shown);
  }
  return ok;
}

bool CConfigPageWnd::question(const std::string& text) {
  // yes stays false when the call was refused, so a stopped action reads the question as Cancel.
  bool yes = false;
  onWindowThread([&] { yes = prompts_.question(qText(text)); });
  return yes;
}

void CConfigPageWnd::notice(const std::string& text) {
  onWindowThread([&] { prompts_.notice(qText(text)); });
}

bool CConfigPageWnd::offerReset() {
  bool now = false;
  onWindowThread([&] { now = prompts_.offerReset(); });
  return now;
}

PageForm CConfigPageWnd::pageForm() {
  // saved_ is the answer when the call is refused because the action was stopped.
  PageForm form = saved_;
  onWindowThread([&] { form = form_->form(); });
  return form;
}

void CConfigPageWnd::showPage(const PageForm& form) {
  onWindowThread([&] {
    if (BaseConfig* page = core_.currentPage()) form_->setPage(page->kind(), pageNetType());
    form_->showValues(form);
    // The values just shown become the saved state, so hasUnsavedEdits reports false until the
    // user edits them.
    saved_ = form_->form();
  });
}

void CConfigPageWnd::wait(std::chrono::milliseconds duration) {
  // On the window's thread the whole duration is slept at once, and no events are handled
  // meanwhile.
  if (QThread::currentThread() == thread()) {
    QThread::msleep(static_cast<unsigned long>(duration.count()));
    return;
  }
  // A worker sleeps in slices and checks stopping_ between them; example: 25 ms is slept as 10, 10
  // and 5 ms, unless a stop ends it early.
  for (auto waited = std::chrono::milliseconds{0}; waited < duration && !stopping_; waited += kPauseSlice) {
    std::this_thread::sleep_for(std::min(kPauseSlice, duration - waited));
  }
}

}  // namespace torvix::config::ui

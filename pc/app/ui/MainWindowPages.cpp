// The main window's pages, in tab order, and how each is made from the
// window's page context.
#include <QKeyEvent>
#include <QPointer>
#include <QString>
#include <QTabBar>
#include <QTabWidget>

#include <vector>

#include "CConfigPageWnd.h"
#include "CFwPage.h"
#include "CInfoPage.h"
#include "CSetPage.h"
#include "CSmartConfigDlg.h"
#include "PageFactory.h"
#include "Settings.h"
#include "UiText.h"
#include "staActions.h"

namespace torvix::ui {

namespace {

// Modules of this model are configured over the air only: they get the
// smart-configuration page in place of the configuration and test pages.
constexpr int kSmartConfigModel = 9;
// The firmware whose modules take the port mode's extra fields.
constexpr const char* kPortModeFirmware = "F6.20";

class ConfigurationTab final : public TabPage {
 public:
  explicit ConfigurationTab(const PageContext& context)
      : page_(new config::ui::CConfigPageWnd(context.params, &context.devices, context.parent)) {
    page_->hide();
  }

  QWidget* widget() const override { return page_; }
  void setLanguage(Language language) override {
    page_->setLanguage(language);
  }
  void searchStarted() override { page_->resetSearchRecord(); }
  // The tab reads the opened module's parameters at once.
  void moduleOpened(const app::OpenResult& opened) override {
    page_->setModule(opened.modelType, link::FirmwarePart(opened.version) == kPortModeFirmware);
    page_->refresh();
  }
  void setBatch(bool on) override { page_->setBatch(on); }
  void setMessageSink(const MessageSink& sink) override {
    config::ui::ConfigPrompts prompts;
    prompts.notice = sink.notice;
    prompts.question = sink.question;
    page_->setPrompts(std::move(prompts));
  }

 private:
  config::ui::CConfigPageWnd* page_;
};

class FunctionTestTab final : public TabPage {
 public:
  explicit FunctionTestTab(const PageContext& context)
      : page_(new pages::ui::CSetPage(context.functionTest, context.parent)) {
    page_->hide();
  }

  QWidget* widget() const override { return page_; }
  void setLanguage(Language language) override { page_->setLanguage(language); }
  void setMessageSink(const MessageSink& sink) override { page_->setNotice(sink.notice); }

 private:
  pages::ui::CSetPage* page_;
};

// Locks everything of the window around one page: the page's siblings at
// every level up to the window, the tab bar of the sheet holding it, and the
// window's close command and Escape key, so no other command reaches the
// module and the window stays open while the page's run goes.
class WindowLock final : public QObject {
 public:
  void lock(QWidget* page) {
    unlock();
    window_ = page->window();
    window_->installEventFilter(this);
    for (QWidget* inner = page; inner && !inner->isWindow(); inner = inner->parentWidget()) {
      QWidget* outer = inner->parentWidget();
      if (auto* sheet = qobject_cast<QTabWidget*>(outer)) disable(sheet->tabBar());
      if (!outer) break;
      for (QWidget* sibling : outer->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (sibling != inner && !qobject_cast<QTabBar*>(sibling)) disable(sibling);
      }
    }
  }
  void unlock() {
    if (window_) window_->removeEventFilter(this);
    window_ = nullptr;
    for (const QPointer<QWidget>& widget : locked_) {
      if (widget) widget->setEnabled(true);
    }
    locked_.clear();
  }

 private:
  void disable(QWidget* widget) {
    if (!widget->isEnabled() || widget->isHidden()) return;
    widget->setEnabled(false);
    locked_.emplace_back(widget);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close) {
      event->ignore();
      return true;
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) return true;
    return QObject::eventFilter(watched, event);
  }

  QPointer<QWidget> window_;
  std::vector<QPointer<QWidget>> locked_;
};

// The System Info tab: the module's identity, read each time the tab is
// shown, above the firmware and factory-parameter download.
class SystemInfoTab final : public TabPage {
 public:
  explicit SystemInfoTab(const PageContext& context)
      : page_(new CFwPage(context.firmware, context.params, context.parent)),
        manufacturer_(app::LoadSettings().firmwareDownload != 0) {
    page_->hide();
    page_->setModule(0, manufacturer_);
    QObject::connect(page_, &CFwPage::lockRequested, page_, [this](bool locked) {
      if (locked) {
        lock_.lock(page_);
      } else {
        lock_.unlock();
      }
    });
  }

  QWidget* widget() const override { return page_; }
  void setLanguage(Language language) override { page_->setLanguage(language); }
  void searchStarted() override { page_->info()->clear(); }
  void moduleOpened(const app::OpenResult& opened) override {
    page_->setModule(opened.modelType, manufacturer_);
    if (page_->isVisible()) page_->info()->refresh();
  }
  void setMessageSink(const MessageSink& sink) override { page_->setNotice(sink.notice); }

 private:
  CFwPage* page_;
  bool manufacturer_;  // the settings' "Fw Down": the second mode is offered to every model
  WindowLock lock_;
};

// The PC's own Wi-Fi adapter, through whichever Wi-Fi service answers; the
// page says so when none does.
class SmartConfigTab final : public TabPage {
 public:
  explicit SmartConfigTab(const PageContext& context) : page_(new CSmartConfigDlg(openSession(), context.parent)) {
    page_->hide();
  }

  QWidget* widget() const override { return page_; }
  void setLanguage(Language language) override { page_->setLanguage(language); }
  void moduleOpened(const app::OpenResult& /*opened*/) override { page_->refreshConnection(); }
  void setMessageSink(const MessageSink& sink) override { page_->setNotice(sink.notice); }

 private:
  static std::unique_ptr<smartcfg::SmartConfigSession> openSession() {
    std::string error;
    return std::make_unique<smartcfg::SmartConfigSession>(
        smartcfg::makeWifiBackend(smartcfg::BackendChoice::Auto, error), std::make_unique<smartcfg::SteadyPause>());
  }

  CSmartConfigDlg* page_;
};

template <class Tab>
std::unique_ptr<TabPage> make(const PageContext& context) {
  return std::make_unique<Tab>(context);
}

constexpr PageFactory kPages[] = {
    {app::TextId::TabSmartConfig, ModelSet::only(kSmartConfigModel), make<SmartConfigTab>},
    {app::TextId::TabConfiguration, ModelSet::allBut(kSmartConfigModel), make<ConfigurationTab>},
    {app::TextId::TabFunctionTest, ModelSet::allBut(kSmartConfigModel), make<FunctionTestTab>},
    {app::TextId::TabSystemInfo, ModelSet::all(), make<SystemInfoTab>},
};

}  // namespace

std::span<const PageFactory> MainWindowPages() { return kPages; }

}  // namespace torvix::ui

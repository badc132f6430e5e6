// The main window's pages, in tab order, and how each is made from the
// window's page context.
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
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

// The module's network mode as the page read it: its work type where the
// model has one, else the network type of its advanced settings.
int networkModeOf(const config::BaseConfig& page) {
  const std::vector<config::Verb> verbs = page.passVerbs();
  const bool workType = std::find(verbs.begin(), verbs.end(), config::Verb::WorkType) != verbs.end();
  const config::ModuleConfig& values = page.deviceValues();
  return workType ? values.workType : values.m_advance.netType;
}

class ConfigurationTab final : public TabPage {
 public:
  explicit ConfigurationTab(const PageContext& context)
      : page_(new config::ui::CConfigPageWnd(context.params, &context.devices, context.parent)),
        device_(context.device) {
    page_->hide();
    page_->setBatchRunner([this, &window = context.window](const config::PageForm& form,
                                                         const config::AdvanceConfig& advance) {
      app::BatchRequest request;
      request.modelType = page_->core().modelType();
      request.form = form;
      request.advance = advance;
      request.language = page_->core().language();
      return window.runBatch(request);
    });
    // What the tab read or wrote last is the device record's network mode.
    QObject::connect(page_, &config::ui::CConfigPageWnd::busyChanged, page_, [this, &window = context.window](bool busy) {
      window.pageActionRunning(busy);
      if (busy) return;
      if (const config::BaseConfig* page = page_->core().currentPage()) device_.networkMode = networkModeOf(*page);
    });
  }

  QWidget* widget() const override { return page_; }
  void setLanguage(Language language) override {
    page_->setLanguage(language);
  }
  void searchStarted() override {
    page_->resetSearchRecord();
    device_.networkMode = 0;
  }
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
  bool busy() const override { return page_->busy(); }
  void stop() override { page_->stop(); }
  bool hasUnsavedEdits() const override { return page_->hasUnsavedEdits(); }

 private:
  config::ui::CConfigPageWnd* page_;
  DeviceRecord& device_;
};

class FunctionTestTab final : public TabPage {
 public:
  explicit FunctionTestTab(const PageContext& context)
      : page_(new pages::ui::CSetPage(context.functionTest, context.parent)) {
    page_->hide();
    // Each command reads the current device's network mode.
    page_->setNetworkModeSource([&device = context.device] { return device.networkMode; });
    // While a command runs nothing else may reach the module.
    QObject::connect(page_, &pages::ui::CSetPage::busyChanged, page_,
                     [&window = context.window](bool busy) { window.pageActionRunning(busy); });
  }

  QWidget* widget() const override { return page_; }
  void setLanguage(Language language) override { page_->setLanguage(language); }
  void setMessageSink(const MessageSink& sink) override { page_->setNotice(sink.notice); }
  bool busy() const override { return page_->busy(); }
  void stop() override { page_->stop(); }

 private:
  pages::ui::CSetPage* page_;
};

// Locks everything of the window around one page: the page's siblings at
// every level up to the window and the tab bar of the sheet holding it, so
// no other command reaches the module while the page's run goes. Closing
// the window stays possible: the window stops the run first.
class WindowLock final {
 public:
  void lock(QWidget* page) {
    unlock();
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
    // The identity's queries lock the window as the other tabs' actions do,
    // and the tab's own start: a download must not meet them on the link.
    QObject::connect(page_->info(), &CInfoPage::busyChanged, page_, [this, &window = context.window](bool busy) {
      page_->startButton()->setEnabled(!busy);
      window.pageActionRunning(busy);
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
  bool busy() const override { return page_->running() || page_->info()->refreshing(); }
  // The start button stops a run that goes.
  void stop() override {
    page_->info()->stop();
    if (page_->running()) page_->onStartClicked();
  }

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

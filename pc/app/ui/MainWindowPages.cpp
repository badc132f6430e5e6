// The main window's pages, in tab order, and how each is made from the
// window's page context. Pages not built yet are placeholders that show
// their title, so the tab set of every model is complete.
#include <QString>

#include "CConfigPageWnd.h"
#include "CSetPage.h"
#include "PageFactory.h"
#include "PlaceholderPage.h"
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

class PlaceholderTab final : public TabPage {
 public:
  explicit PlaceholderTab(const PageContext& context) : title_(context.title), page_(new PlaceholderPage(context.parent)) {
    page_->hide();
  }

  QWidget* widget() const override { return page_; }
  void setLanguage(Language language) override { page_->setTitle(uiText(title_, language)); }

 private:
  app::TextId title_;
  PlaceholderPage* page_;
};

template <class Tab>
std::unique_ptr<TabPage> make(const PageContext& context) {
  return std::make_unique<Tab>(context);
}

constexpr PageFactory kPages[] = {
    {app::TextId::TabSmartConfig, ModelSet::only(kSmartConfigModel), make<PlaceholderTab>},
    {app::TextId::TabConfiguration, ModelSet::allBut(kSmartConfigModel), make<ConfigurationTab>},
    {app::TextId::TabFunctionTest, ModelSet::allBut(kSmartConfigModel), make<FunctionTestTab>},
    {app::TextId::TabSystemInfo, ModelSet::all(), make<PlaceholderTab>},
};

}  // namespace

std::span<const PageFactory> MainWindowPages() { return kPages; }

}  // namespace torvix::ui

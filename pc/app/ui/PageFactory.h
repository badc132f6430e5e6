// The seam between the main window and its tab pages. The window holds a list
// of page factories; each names its tab (both languages, through the text
// table), the model types it is shown for, and how to create the page from a
// PageContext. The window creates every page once and shows, for the opened
// module's model type, the pages whose factories take that model, in list
// order. A page sees only the narrow clients of the context, never the
// command client itself, so it can be tested against fakes; a new page is a
// new factory in MainWindowPages() and no change to the window.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <span>

#include "BatchModify.h"
#include "ConfigPage.h"
#include "Discovery.h"
#include "Texts.h"

class QWidget;

namespace torvix::config {
class DeviceList;
class ParamClient;
}  // namespace torvix::config
namespace torvix::pages {
class SystemInfoClient;
class FirmwareClient;
class FunctionTestClient;
}  // namespace torvix::pages

// How the window shows messages and asks questions. The default uses modal
// message boxes; tests and scripted runs replace it.
struct MessageSink {
  std::function<void(const QString& text)> notice;
  std::function<bool(const QString& text)> question;  // true for Yes
};

namespace torvix::ui {

// The main window's record of the current device, as pages read it.
struct DeviceRecord {
  int networkMode = 0;  // 0 station, 1 ad hoc, 2 access point (the module's WPRT as last read)
};

// What a page asks of the main window.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // "Modify All": runs the batch over every found module with its
  // per-module progress, tells the user how it ended and reopens the module
  // shown before.
  virtual config::Outcome runBatch(const app::BatchRequest& request) = 0;
  // A page's action on the open module started (true) or ended: meanwhile
  // nothing else may reach the module (search, switch, other tabs), while
  // the window stays responsive.
  virtual void pageActionRunning(bool running) = 0;
};

// What a page is given when it is created. Every reference lives as long as
// the main window; each client works on whatever link is open at the time of
// the call.
struct PageContext {
  app::TextId title;                       // the page's tab title
  config::ParamClient& params;             // parameter operations, save, reset, restart
  config::DeviceList& devices;             // the found modules ("Modify All")
  pages::SystemInfoClient& systemInfo;     // MAC and version of the open module
  pages::FirmwareClient& firmware;         // firmware and factory-parameter download
  pages::FunctionTestClient& functionTest; // join, scan, sockets, raw commands
  DeviceRecord& device;                    // the current device's record
  WindowHost& window;                       // "Modify All", the window's lock
  QWidget* parent;                         // owner of the page's widget
};

// A page as the main window drives it. The widget belongs to the window,
// which deletes it before the context's clients end; the window tells every
// page about the language, a new search, "Modify All" and its message sink,
// and the pages of the shown set about an opened module.
class TabPage {
 public:
  virtual ~TabPage() = default;
  virtual QWidget* widget() const = 0;
  virtual void setLanguage(Language language) = 0;
  // A search starts: what the page shows of the last module is stale.
  virtual void searchStarted() {}
  // The module of the shown set was opened and its model read.
  virtual void moduleOpened(const app::OpenResult& /*opened*/) {}
  // "Modify All" was checked or cleared.
  virtual void setBatch(bool /*on*/) {}
  // The window's notices and questions replace the page's own message boxes.
  virtual void setMessageSink(const MessageSink& /*sink*/) {}
  // A long action of the page runs; stop() asks it to end soon (the window
  // closes once none runs).
  virtual bool busy() const { return false; }
  virtual void stop() {}
  // The page holds edits that closing the window would lose.
  virtual bool hasUnsavedEdits() const { return false; }
};

// The model types a page is shown for.
class ModelSet {
 public:
  static constexpr ModelSet all() { return ModelSet(Rule::All, 0); }
  static constexpr ModelSet only(int modelType) { return ModelSet(Rule::Only, modelType); }
  static constexpr ModelSet allBut(int modelType) { return ModelSet(Rule::AllBut, modelType); }

  constexpr bool contains(int modelType) const {
    switch (rule_) {
      case Rule::Only:
        return modelType == model_;
      case Rule::AllBut:
        return modelType != model_;
      case Rule::All:
        break;
    }
    return true;
  }

 private:
  enum class Rule { All, Only, AllBut };
  constexpr ModelSet(Rule rule, int model) : rule_(rule), model_(model) {}
  Rule rule_;
  int model_;
};

struct PageFactory {
  app::TextId title;  // the tab title, both languages
  ModelSet models;
  std::unique_ptr<TabPage> (*create)(const PageContext& context);
};

// The pages of the main window, in tab order.
std::span<const PageFactory> MainWindowPages();

}  // namespace torvix::ui

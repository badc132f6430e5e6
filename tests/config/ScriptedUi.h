// Questions answered from a script, notices collected, page controls
// taken from the shown values with an edit applied.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ConfigPage.h"

namespace torvix::config::testing {

class ScriptedUi : public ConfigUi {
 public:
  std::deque<bool> answers;  // questions answered in order; OK when empty
  bool resetNow = false;
  std::vector<std::string> notices;
  std::vector<std::string> questions;
  std::function<void(PageForm&)> edit = [](PageForm&) {};
  PageForm shown;
  int offers = 0;
  std::vector<std::string>* log = nullptr;

  bool question(const std::string& text) override {
    questions.push_back(text);
    if (answers.empty()) return true;
    bool a = answers.front();
    answers.pop_front();
    return a;
  }
  void notice(const std::string& text) override { notices.push_back(text); }
  bool offerReset() override {
    ++offers;
    return resetNow;
  }
  PageForm pageForm() override {
    PageForm f = shown;
    edit(f);
    return f;
  }
  void showPage(const PageForm& form) override { shown = form; }
  void wait(std::chrono::milliseconds d) override {
    if (log) log->push_back("wait" + std::to_string(d.count()));
  }
};

}  // namespace torvix::config::testing

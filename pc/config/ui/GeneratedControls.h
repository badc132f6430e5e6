// The controls a page or dialog generates for the parameter rows that name
// it (Forms.h, generatedControls()): a spin box, line edit, check box or
// list per row, labelled in the window's language, bounded by the row, and
// bound to the form's control texts by verb.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ParamTable.h"

class QFormLayout;
class QWidget;

namespace torvix::config::ui {

class GeneratedControls {
 public:
  // Adds a labelled control per row to `layout`.
  void add(QFormLayout* layout, const std::vector<const ParamRow*>& rows, Language language);
  // Removes every control added (and its label).
  void clear();
  bool empty() const { return bindings_.empty(); }

  void show(const std::map<Verb, std::string>& texts) const;
  void collect(std::map<Verb, std::string>& texts) const;
  // The control of a verb; nullptr when none was generated for it.
  QWidget* control(Verb verb) const;

 private:
  struct Binding {
    const ParamRow* row;
    QFormLayout* layout;
    QWidget* widget;
  };
  std::vector<Binding> bindings_;
};

}  // namespace torvix::config::ui

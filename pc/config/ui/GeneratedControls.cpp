/*
 * Builds one control for each parameter row according to the row's widget kind, and records each
 * one as a binding of row, layout and widget. show() fills the controls from a verb-keyed text
 * map, and collect() writes them back to it; both choose the conversion from the control's actual
 * class. clear() removes each bound row from the layout it was added to, and control() finds a
 * widget by verb.
 */
#include "GeneratedControls.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>

#include "Catalogue.h"

namespace torvix::config::ui {

namespace {

// Spin-box display, show() and collect() all use this base, so they agree; example: a hex row
// shows "1F" and reads it back as 31.
int baseOf(const ParamRow& row) { return row.intRule.wire.text == link::IntText::Decimal ? 10 : 16; }

QWidget* makeControl(const ParamRow& row, Language language, QWidget* parent) {
  switch (row.widget.kind) {
    case WidgetKind::SpinBox: {
      auto* spin = new QSpinBox(parent);
      spin->setRange(static_cast<int>(row.intRule.low), static_cast<int>(row.intRule.high));
      spin->setDisplayIntegerBase(baseOf(row));
      return spin;
    }
    case WidgetKind::LineEdit: {
      auto* edit = new QLineEdit(parent);
      // Example: a capacity of 33 allows 32 typed characters.
      if (row.kind == ValueKind::Text) edit->setMaxLength(static_cast<int>(row.textRule.capacity) - 1);
      return edit;
    }
    case WidgetKind::CheckBox:
      return new QCheckBox(parent);
    case WidgetKind::ChoiceList: {
      auto* combo = new QComboBox(parent);
      for (const std::string& entry : choices(row.widget.list, language)) combo->addItem(QString::fromStdString(entry));
      // The list starts with nothing selected until show() sets an entry.
      combo->setCurrentIndex(-1);
      return combo;
    }
    case WidgetKind::None:
      break;
  }
  // A row of kind None gets no control, and add() skips it.
  return nullptr;
}

}  // namespace

void GeneratedControls::add(QFormLayout* layout, const std::vector<const ParamRow*>& rows, Language language) {
  for (const ParamRow* row : rows) {
    QWidget* widget = makeControl(*row, language, layout->parentWidget());
    if (!widget) continue;
    widget->setObjectName(QString("generated_") + row->text);
    layout->addRow(QString::fromUtf8(row->widget.label.in(language)), widget);
    bindings_.push_back({row, layout, widget});
  }
}

void GeneratedControls::clear() {
  // QFormLayout::removeRow deletes the widget together with its label.
  for (const Binding& b : bindings_) b.layout->removeRow(b.widget);
  bindings_.clear();
}

void GeneratedControls::show(const std::map<Verb, std::string>& texts) const {
  for (const Binding& b : bindings_) {
    const auto found = texts.find(b.row->verb);
    const QString text = found == texts.end() ? QString() : QString::fromStdString(found->second);
    if (auto* spin = qobject_cast<QSpinBox*>(b.widget)) {
      // A verb missing from the map gives empty text, which reads as 0; setValue then keeps it
      // within the row's range.
      spin->setValue(text.toInt(nullptr, baseOf(*b.row)));
    } else if (auto* edit = qobject_cast<QLineEdit*>(b.widget)) {
      edit->setText(text);
    } else if (auto* check = qobject_cast<QCheckBox*>(b.widget)) {
      check->setChecked(text.toInt() != 0);
    } else if (auto* combo = qobject_cast<QComboBox*>(b.widget)) {
      bool number = false;
      const int position = text.toInt(&number);
      // Example: "2" with three entries selects the third, while "5" or a non-number leaves
      // nothing selected.
      combo->setCurrentIndex(number && position < combo->count() ? position : -1);
    }
  }
}

void GeneratedControls::collect(std::map<Verb, std::string>& texts) const {
  for (const Binding& b : bindings_) {
    // operator[] creates an entry for each bound verb, even one the map did not hold before.
    std::string& text = texts[b.row->verb];
    if (auto* spin = qobject_cast<QSpinBox*>(b.widget)) {
      text = QString::number(spin->value(), baseOf(*b.row)).toStdString();
    } else if (auto* edit = qobject_cast<QLineEdit*>(b.widget)) {
      text = edit->text().toStdString();
    } else if (auto* check = qobject_cast<QCheckBox*>(b.widget)) {
      text = std::to_string(check->isChecked() ? 1 : 0);
    } else if (auto* combo = qobject_cast<QComboBox*>(b.widget)) {
      // A list with nothing selected is collected as "0".
      text = std::to_string(std::max(combo->currentIndex(), 0));
    }
  }
}

QWidget* GeneratedControls::control(Verb verb) const {
  for (const Binding& b : bindings_)
    if (b.row->verb == verb) return b.widget;
  return nullptr;
}

}  // namespace torvix::config::ui

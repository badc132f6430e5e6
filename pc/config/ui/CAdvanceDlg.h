// The advanced settings dialog of a model, over the core's AdvanceForm: one
// dialog class for the whole family, showing the groups the model's dialog
// has (mesh parameters, work-type extras, the extended settings of model 8).
// OK runs the core's checks in the dialog's order; a failing check shows its
// message and keeps the dialog open with everything as typed. Values the
// dialog does not show travel through unchanged.
//
// The transparent-mode timing boxes have sliders: moving one writes its box,
// a box that loses the focus (not to Cancel) moves its slider. Enter in a
// timing box only moves the focus to OK; a second Enter runs the checks.
#pragma once

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

#include "ConfigPage.h"
#include "Forms.h"
#include "GeneratedControls.h"
#include "Labels.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSlider;

namespace torvix::config::ui {

class CAdvanceDlg : public QDialog {
  Q_OBJECT
 public:
  // `showMessage` shows a failed check's text (a modal notice by default).
  CAdvanceDlg(const AdvancedDialogSetup& setup, Language language, QWidget* parent = nullptr);

  void setMessageHandler(std::function<void(const QString&)> showMessage) { showMessage_ = std::move(showMessage); }
  // The record as OK confirmed it (the setup's record until then).
  const AdvanceConfig& record() const { return record_; }
  // The controls' values now.
  AdvanceForm form() const;

  // Runs the checks; on success stores the record and accepts.
  void accept() override;

  // A box of the dialog by field, for tests and scripted runs.
  QLineEdit* edit(std::string AdvanceForm::*field) const;
  QComboBox* combo(int AdvanceForm::*field) const;
  // The generated control of a parameter row (generatedControls()); nullptr
  // when the dialog does not show it. plainCombo: the same, as a list.
  QWidget* generatedControl(Verb verb) const { return generated_.control(verb); }
  QComboBox* plainCombo(Verb verb) const;
  // The slider beside a timing box; nullptr when the dialog has none.
  QSlider* slider(std::string AdvanceForm::*box) const;
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct ComboBinding {
    QComboBox* combo;
    int AdvanceForm::*field;
    ChoiceList list;
  };
  struct EditBinding {
    QLineEdit* edit;
    std::string AdvanceForm::*field;
  };
  struct CheckBinding {
    QCheckBox* check;
    bool AdvanceForm::*field;
  };
  struct SliderBinding {
    QSlider* slider;
    QLineEdit* edit;
    const TimingSlider* rule;
  };

  QGroupBox* addGroup(const QString& title, QFormLayout*& layout);
  QComboBox* addCombo(QFormLayout* layout, const QString& label, int AdvanceForm::*field, ChoiceList list);
  QLineEdit* addEdit(QFormLayout* layout, const QString& label, std::string AdvanceForm::*field, int maxLength);
  QCheckBox* addCheck(QFormLayout* layout, const QString& label, bool AdvanceForm::*field);
  void addGeneratedControls(QFormLayout* layout, AdvanceGroup group);
  void addTimingBox(QFormLayout* layout, const QString& label, std::string AdvanceForm::*field, int maxLength);
  void buildButtons();
  const SliderBinding* timingBoxWithFocus() const;
  void placeSliders();
  void focusBoxOf(Msg failure);
  void buildWireless();
  void buildSerial();
  void buildTransparent();
  void buildOther();
  void buildModelGroups();
  void fillRates(int selection);
  void updateEnables();
  void showValues(const AdvanceForm& form);
  QString text(Label label) const { return QString::fromUtf8(labelText(label, language_)); }

  AdvancedDialogSetup setup_;
  AdvanceConfig record_;
  Language language_;
  std::function<void(const QString&)> showMessage_;
  QWidget* body_ = nullptr;
  std::vector<ComboBinding> combos_;
  std::vector<EditBinding> edits_;
  std::vector<CheckBinding> checks_;
  std::vector<SliderBinding> sliders_;
  GeneratedControls generated_;
  std::vector<QCheckBox*> channelBoxes_;
  QComboBox* bgMode_ = nullptr;
  QComboBox* maxRate_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace torvix::config::ui

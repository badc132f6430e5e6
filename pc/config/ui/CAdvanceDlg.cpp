/*
 * Builds the advanced settings dialog, whose groups and rows depend on the AdvanceKind of the
 * setup. Every hand-made control is bound to an AdvanceForm member through a pointer-to-member
 * binding, and table-generated controls hold the form's plain values. showValues pushes a form
 * into the controls, and form() reads them back over the record's own form. updateEnables
 * recomputes which controls are enabled after each combo activation or check toggle. accept checks
 * the form into a copy of the record and commits it only when the check passes. Each timing box is
 * paired with a slider; the two are kept in step by a signal in one direction and an event filter
 * in the other.
 */
#include "CAdvanceDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "Messages.h"

namespace torvix::config::ui {

namespace {

// The number of channel check boxes; box i stands for bit i of channelBits.
constexpr int kChannelCount = 14;

bool hasWorkType(AdvanceKind kind) {
  return kind == AdvanceKind::CAdvanceAP || kind == AdvanceKind::CAdvanceMorv || kind == AdvanceKind::CAdvanceMorvB ||
         kind == AdvanceKind::CAdvanceTesk;
}

bool isMorv(AdvanceKind kind) { return kind == AdvanceKind::CAdvanceMorv || kind == AdvanceKind::CAdvanceMorvB; }

// The rate list that belongs to a position of the BG mode list.
ChoiceList rateList(int bgMode) {
  // Positions of the BG mode list: 1 picks the B-only rates, 2 the BGN mixed rates, and any other
  // position the BG mixed rates.
  switch (bgMode) {
    case 1: return ChoiceList::RateOnlyB;
    case 2: return ChoiceList::RateBgnMixed;
    default: return ChoiceList::RateBgMixed;
  }
}

void fill(QComboBox* combo, ChoiceList list, Language language, int selection) {
  combo->clear();
  for (const std::string& entry : choices(list, language)) combo->addItem(QString::fromStdString(entry));
  // A selection outside the new list, such as the -1 passed while building, leaves the combo with
  // nothing selected.
  combo->setCurrentIndex(selection >= 0 && selection < combo->count() ? selection : -1);
}

}  // namespace

CAdvanceDlg::CAdvanceDlg(const AdvancedDialogSetup& setup, Language language, QWidget* parent)
    : QDialog(parent), setup_(setup), record_(setup.record), language_(language) {
  // The object name comes from the dialog kind, so each kind of dialog can be told apart.
  setObjectName(advanceClassName(setup.dialog));
  setWindowTitle(text(Label::AdvanceCaption));
  showMessage_ = [this](const QString& message) {
    QMessageBox box(QMessageBox::Information, QString::fromUtf8(messageText(Msg::NotesCaption, language_)), message,
                    QMessageBox::Ok, this);
    box.button(QMessageBox::Ok)->setText(QString::fromUtf8(messageText(Msg::ButtonOk, language_)));
    box.exec();
  };

  body_ = new QWidget(this);
  auto* columns = new QHBoxLayout(body_);
  columns->setContentsMargins(0, 0, 0, 0);
  auto* left = new QVBoxLayout;
  auto* right = new QVBoxLayout;
  columns->addLayout(left, 1);
  columns->addLayout(right, 1);

  buildWireless();
  buildSerial();
  buildTransparent();
  buildOther();
  // The build calls create the group boxes as direct children of body_, and their order decides
  // the columns below.
  buildModelGroups();
  // The first two groups go left, the rest right.
  const QList<QGroupBox*> groups = body_->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly);
  // With Wireless and Serial created first, those two fill the left column and every later group
  // goes to the right.
  for (int i = 0; i < groups.size(); ++i) (i < 2 ? left : right)->addWidget(groups[i]);
  left->addStretch(1);
  right->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(body_, 1);
  // buildButtons adds to layout(), so the dialog's layout must already exist.
  buildButtons();
  // The dialog opens at the size its content needs: every row shows whole,
  // nothing to scroll.
  layout->setSizeConstraint(QLayout::SetMinimumSize);

  // Values are shown after every control exists, because showValues ends in updateEnables, which
  // reads all of them through form().
  showValues(advanceFormFrom(setup_.dialog, setup_.record));
  adjustSize();
}

void CAdvanceDlg::buildButtons() {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  cancel_ = buttons->button(QDialogButtonBox::Cancel);
  ok_->setText(text(Label::Ok));
  cancel_->setText(text(Label::Cancel));
  // accept catches an Enter pressed in a timing box and only moves the focus, so typing there does
  // not close the dialog.
  ok_->setDefault(true);  // Enter in a box triggers OK (see accept)
  connect(buttons, &QDialogButtonBox::accepted, this, &CAdvanceDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CAdvanceDlg::reject);
  layout()->addWidget(buttons);
}

QGroupBox* CAdvanceDlg::addGroup(const QString& title, QFormLayout*& layout) {
  auto* group = new QGroupBox(title, body_);
  layout = new QFormLayout(group);
  return group;
}

QComboBox* CAdvanceDlg::addCombo(QFormLayout* layout, const QString& label, int AdvanceForm::*field, ChoiceList list) {
  auto* combo = new QComboBox(layout->parentWidget());
  fill(combo, list, language_, -1);
  layout->addRow(label, combo);
  combos_.push_back({combo, field, list});
  // activated fires only on a user's choice, not on setCurrentIndex, so showValues calls
  // updateEnables itself.
  connect(combo, &QComboBox::activated, this, [this] { updateEnables(); });
  return combo;
}

QLineEdit* CAdvanceDlg::addEdit(QFormLayout* layout, const QString& label, std::string AdvanceForm::*field,
                                int maxLength) {
  auto* edit = new QLineEdit(layout->parentWidget());
  edit->setMaxLength(maxLength);
  layout->addRow(label, edit);
  edits_.push_back({edit, field});
  return edit;
}

QCheckBox* CAdvanceDlg::addCheck(QFormLayout* layout, const QString& label, bool AdvanceForm::*field) {
  auto* check = new QCheckBox(label, layout->parentWidget());
  layout->addRow(check);
  checks_.push_back({check, field});
  // toggled also fires on setChecked, so enables are recomputed while showValues fills the checks.
  connect(check, &QCheckBox::toggled, this, [this] { updateEnables(); });
  return check;
}

void CAdvanceDlg::buildWireless() {
  const AdvanceKind kind = setup_.dialog;
  QFormLayout* form = nullptr;
  addGroup(QString::fromUtf8(labelText(Label::WirelessSetting, language_)), form);
  // Dialogs with a work type take the network type from the page.
  if (!hasWorkType(kind)) addCombo(form, text(Label::NetMode), &AdvanceForm::netType, ChoiceList::NetworkType);
  addCheck(form, text(Label::CreateWhenMissing), &AdvanceForm::autoCreate);
  bgMode_ = addCombo(form, text(Label::BgMode), &AdvanceForm::bgMode,
                     kind == AdvanceKind::CAdvanceMorvB ? ChoiceList::BgModeWithN : ChoiceList::BgMode);
  // A new BG mode brings its own rates, at the fastest common one.
  connect(bgMode_, &QComboBox::activated, this, [this](int mode) { fillRates(mode == 1 ? 3 : 11); });
  maxRate_ = new QComboBox(form->parentWidget());
  form->addRow(text(Label::MaxRate), maxRate_);
  addCombo(form, text(Label::Bssid), &AdvanceForm::bssidMode, ChoiceList::AutoFixed);
  addEdit(form, QString(), &AdvanceForm::bssid, 12);
  addCombo(form, text(Label::Channel), &AdvanceForm::channelMode, ChoiceList::AutoFixed);
  QComboBox* channel = addCombo(form, text(Label::Channel), &AdvanceForm::channelPosition, ChoiceList::Channel);
  // combo() finds the channel mode combo added just above, so that row must be added first.
  // Choosing fixed (1) resets the channel to the first entry.
  connect(combo(&AdvanceForm::channelMode), &QComboBox::activated, channel, [channel](int mode) {
    if (mode == 1) channel->setCurrentIndex(0);
  });
  // Tesk and MorvB have no retry rows; updateEnables then finds no count box and skips it.
  if (kind != AdvanceKind::CAdvanceTesk && kind != AdvanceKind::CAdvanceMorvB) {
    addCombo(form, text(Label::AutoRetry), &AdvanceForm::retryMode, ChoiceList::AutoRetry);
    QLineEdit* count = addEdit(form, QString(), &AdvanceForm::retryCount, 3);
    connect(combo(&AdvanceForm::retryMode), &QComboBox::activated, count, [count](int mode) {
      // Mode 2 empties the retry count box.
      if (mode == 2) count->clear();
    });
  }
  addCombo(form, text(Label::Roaming), &AdvanceForm::roaming, ChoiceList::OnOff);
  if (kind != AdvanceKind::CAdvanceTesk) {
    auto* boxes = new QWidget(form->parentWidget());
    auto* grid = new QGridLayout(boxes);
    grid->setContentsMargins(0, 0, 0, 0);
    // The boxes fill two rows of seven: box i sits at row i / 7, column i % 7, so channel 9 (i =
    // 8) is at row 1, column 1.
    for (int i = 0; i < kChannelCount; ++i) {
      auto* box = new QCheckBox(QString::number(i + 1), boxes);
      grid->addWidget(box, i / 7, i % 7);
      channelBoxes_.push_back(box);
    }
    form->addRow(text(Label::ChannelList), boxes);
  }
  addGeneratedControls(form, AdvanceGroup::Wireless);
}

void CAdvanceDlg::buildSerial() {
  QFormLayout* form = nullptr;
  addGroup(text(Label::SerialSetting), form);
  addCombo(form, text(Label::BaudRate), &AdvanceForm::baudPosition, ChoiceList::BaudRate);
  addCombo(form, text(Label::ParityBit), &AdvanceForm::parity, ChoiceList::Parity);
  addCombo(form, text(Label::DataBit), &AdvanceForm::dataBits,
           setup_.dialog == AdvanceKind::CAdvanceTesk ? ChoiceList::DataBitsTesk : ChoiceList::DataBits);
  addCombo(form, text(Label::StopBit), &AdvanceForm::stopBitsPosition, ChoiceList::StopBits);
  addGeneratedControls(form, AdvanceGroup::Serial);
}

void CAdvanceDlg::buildTransparent() {
  const AdvanceKind kind = setup_.dialog;
  // MorvB has no transparent group at all, so it shows one group fewer on the right.
  if (kind == AdvanceKind::CAdvanceMorvB) return;
  QFormLayout* form = nullptr;
  addGroup(text(Label::TransparentSetting), form);
  if (kind != AdvanceKind::CAdvanceTesk) addTimingBox(form, text(Label::FramingPeriod), &AdvanceForm::framePeriod, 5);
  addTimingBox(form, text(Label::FramingLength), &AdvanceForm::frameLength, 4);
  if (kind != AdvanceKind::CAdvanceTesk) {
    addTimingBox(form, text(Label::EscapeTime), &AdvanceForm::escapeTime, 5);
    addEdit(form, text(Label::EscapeCharacter), &AdvanceForm::escapeChar, 2);
  }
  addGeneratedControls(form, AdvanceGroup::Transparent);
}

// A timing box with its slider on one row: the slider fills the row, the
// box keeps room for its longest value.
void CAdvanceDlg::addTimingBox(QFormLayout* layout, const QString& label, std::string AdvanceForm::*field,
                               int maxLength) {
  const TimingSlider* rule = nullptr;
  for (int i = 0; i < kTimingSliderCount; ++i)
    if (timingSliders()[i].box == field) rule = &timingSliders()[i];
  auto* row = new QWidget(layout->parentWidget());
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  auto* slider = new QSlider(Qt::Horizontal, row);
  slider->setRange(rule->low, rule->high);
  // On a small screen the dialog opens at its minimum size; the slider must
  // stay long enough to be dragged.
  slider->setMinimumWidth(slider->sizeHint().width());
  auto* edit = new QLineEdit(row);
  edit->setMaxLength(maxLength);
  // The box is as wide as maxLength + 1 zeros plus 12 pixels; with a maxLength of 5, that is the
  // width of "000000" plus 12.
  edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QString(maxLength + 1, QChar('0'))) + 12);
  line->addWidget(slider, 1);
  line->addWidget(edit);
  layout->addRow(label, row);
  edits_.push_back({edit, field});
  sliders_.push_back({slider, edit, rule});
  // Dragging the slider rewrites the box with the rule's text for that position. The other
  // direction runs through eventFilter.
  connect(slider, &QSlider::valueChanged, edit,
          [edit, rule](int position) { edit->setText(QString::fromStdString(boxTextFor(*rule, position))); });
  edit->installEventFilter(this);
}

QSlider* CAdvanceDlg::slider(std::string AdvanceForm::*box) const {
  for (const SliderBinding& b : sliders_)
    if (b.rule->box == box) return b.slider;
  return nullptr;
}

// A timing box that loses the focus moves its slider, unless the focus goes
// to Cancel (the user is leaving; nothing is taken from the box).
bool CAdvanceDlg::eventFilter(QObject* watched, QEvent* event) {
  // Typed text reaches the slider only when the box loses focus. Going to Cancel skips this, so
  // the slider keeps its place.
  if (event->type() == QEvent::FocusOut && QApplication::focusWidget() != cancel_) {
    for (const SliderBinding& b : sliders_) {
      if (b.edit != watched) continue;
      const int position = sliderPositionFor(*b.rule, b.edit->text().toStdString());
      // A text for which sliderPositionFor gives a negative position leaves the slider where it
      // was.
      if (position >= 0) {
        const QSignalBlocker quiet(b.slider);  // the box keeps the value as typed
        b.slider->setValue(position);
      }
    }
  }
  // The event is passed on, so the box still handles its own focus change.
  return QDialog::eventFilter(watched, event);
}

// Sliders at the record's values, without rewriting the boxes.
void CAdvanceDlg::placeSliders() {
  for (const SliderBinding& b : sliders_) {
    const QSignalBlocker quiet(b.slider);
    // The slider position is the box's number divided by the rule's scale, with the fraction
    // dropped; a box reading 250 with scale 10 puts the slider at 25.
    b.slider->setValue(static_cast<int>(readNumber(b.edit->text().toStdString()) / b.rule->scale));
  }
}

const CAdvanceDlg::SliderBinding* CAdvanceDlg::timingBoxWithFocus() const {
  for (const SliderBinding& b : sliders_)
    if (b.edit->hasFocus()) return &b;
  return nullptr;
}

// A failed timing check puts the focus into the box it is about.
void CAdvanceDlg::focusBoxOf(Msg failure) {
  const Msg periodMessage = Msg::FramePeriodRange;
  for (const SliderBinding& b : sliders_) {
    const bool periodBox = b.rule->rangeMessage == periodMessage;
    // The check that the frame period must not be below the escape time also sends the focus to
    // the frame-period box; every matching box gets the focus in turn.
    if (b.rule->rangeMessage == failure || (periodBox && failure == Msg::FramePeriodNotBelowEscape)) {
      b.edit->setFocus();
      b.edit->selectAll();
    }
  }
}

void CAdvanceDlg::buildOther() {
  const AdvanceKind kind = setup_.dialog;
  QFormLayout* form = nullptr;
  addGroup(text(Label::OtherSettings), form);
  if (kind != AdvanceKind::CAdvanceTesk) {
    addCheck(form, text(Label::EnableWebServer), &AdvanceForm::web);
    addEdit(form, text(Label::WebPort), &AdvanceForm::webPort, 5);
    addCombo(form, text(Label::Command), &AdvanceForm::commandMode, ChoiceList::CommandMode);
  }
  // The generated rows of this group come before the password row.
  addGeneratedControls(form, AdvanceGroup::Other);
  addEdit(form, text(Label::Password), &AdvanceForm::password, 6);
  if (hasWorkType(kind)) addCheck(form, text(Label::EnableSsidBroadcast), &AdvanceForm::ssidBroadcast);
  if (isMorv(kind) || kind == AdvanceKind::CAdvanceTesk) {
    addCombo(form, text(Label::PowerSave), &AdvanceForm::powerSave, ChoiceList::OnOff);
    addCombo(form, text(Label::PortMode), &AdvanceForm::portMode, ChoiceList::InterfaceMode);
  }
}

void CAdvanceDlg::buildModelGroups() {
  const AdvanceKind kind = setup_.dialog;
  QFormLayout* form = nullptr;
  // Only the AODV dialog gets the AODV group. Its signal range is shown both as a tooltip and as a
  // row beneath the box.
  if (kind == AdvanceKind::CAdvanceAODV) {
    addGroup(text(Label::AodvGroup), form);
    addCheck(form, "Gateway", &AdvanceForm::gateway);
    addCheck(form, "Gratuitous", &AdvanceForm::gratuitous);
    addCheck(form, "Dest Only", &AdvanceForm::destOnly);
    addCheck(form, "Rrep Ack", &AdvanceForm::rrepAck);
    addEdit(form, text(Label::Signal), &AdvanceForm::signal, 4)->setToolTip(text(Label::SignalRange));
    form->addRow(QString(), new QLabel(text(Label::SignalRange), form->parentWidget()));
  }
  // Every kind except Tesk stops here; Tesk also gets the WPS / DDNS / UPNP and Always Online
  // groups.
  if (kind != AdvanceKind::CAdvanceTesk) return;
  addGroup("WPS / DDNS / UPNP", form);
  addCombo(form, "WPS:", &AdvanceForm::wpsMode, ChoiceList::Wps);
  addEdit(form, "PIN:", &AdvanceForm::pin, 8);
  addEdit(form, text(Label::Country), &AdvanceForm::country, 1);
  addCheck(form, "DDNS", &AdvanceForm::ddns);
  addEdit(form, text(Label::DdnsUser), &AdvanceForm::ddnsUser, 31);
  addEdit(form, text(Label::DdnsPassword), &AdvanceForm::ddnsPassword, 31);
  addCheck(form, "UPNP", &AdvanceForm::upnp);
  addEdit(form, text(Label::DeviceName), &AdvanceForm::deviceName, 32);
  addGroup("Always Online", form);
  addCheck(form, text(Label::AlwaysOnlineEnable), &AdvanceForm::alwaysOnline);
  addCheck(form, text(Label::AlwaysOnlineEncrypt), &AdvanceForm::alwaysOnlineEncrypt);
  addEdit(form, text(Label::Ssid), &AdvanceForm::alwaysOnlineSsid, 32);
  addEdit(form, text(Label::AlwaysOnlineKey), &AdvanceForm::alwaysOnlineKey, 8);
}

void CAdvanceDlg::addGeneratedControls(QFormLayout* layout, AdvanceGroup group) {
  std::vector<const ParamRow*> rows;
  for (const ParamRow* row : generatedControls(setup_.dialog))
    if (row->widget.group == group) rows.push_back(row);
  generated_.add(layout, rows, language_);
}

// qobject_cast yields null when the verb's control is not a QComboBox.
QComboBox* CAdvanceDlg::plainCombo(Verb verb) const { return qobject_cast<QComboBox*>(generated_.control(verb)); }

// Returns null when this dialog kind has no box for the field, which is why callers test the
// result.
QLineEdit* CAdvanceDlg::edit(std::string AdvanceForm::*field) const {
  for (const EditBinding& b : edits_)
    if (b.field == field) return b.edit;
  return nullptr;
}

QComboBox* CAdvanceDlg::combo(int AdvanceForm::*field) const {
  for (const ComboBinding& b : combos_)
    if (b.field == field) return b.combo;
  return nullptr;
}

void CAdvanceDlg::fillRates(int selection) {
  fill(maxRate_, rateList(bgMode_->currentIndex()), language_, selection);
}

void CAdvanceDlg::showValues(const AdvanceForm& form) {
  // A value at or past the end of the list leaves the combo blank instead of showing a wrong
  // entry.
  for (const ComboBinding& b : combos_) b.combo->setCurrentIndex(form.*b.field < b.combo->count() ? form.*b.field : -1);
  for (const EditBinding& b : edits_) b.edit->setText(QString::fromStdString(form.*b.field));
  generated_.show(form.plain);
  for (const CheckBinding& b : checks_) b.check->setChecked(form.*b.field);
  for (int i = 0; i < static_cast<int>(channelBoxes_.size()); ++i)
    channelBoxes_[static_cast<std::size_t>(i)]->setChecked((form.channelBits >> i) & 1);
  // This must come after the combos are set, because rateList follows bgMode_'s shown position;
  // the rate then opens at form.maxRate.
  fillRates(form.maxRate);
  // The sliders read the box texts, so they are placed after the edits are filled.
  placeSliders();
  updateEnables();
}

AdvanceForm CAdvanceDlg::form() const {
  // Start from the record as shown, so fields without a control keep it.
  AdvanceForm f = advanceFormFrom(setup_.dialog, setup_.record);
  // A combo with no selection reads as 0.
  for (const ComboBinding& b : combos_) f.*b.field = std::max(b.combo->currentIndex(), 0);
  for (const EditBinding& b : edits_) f.*b.field = b.edit->text().toStdString();
  for (const CheckBinding& b : checks_) f.*b.field = b.check->isChecked();
  generated_.collect(f.plain);
  // Without channel boxes (Tesk), the record's channelBits are kept as they were.
  if (!channelBoxes_.empty()) {
    f.channelBits = 0;
    for (int i = 0; i < static_cast<int>(channelBoxes_.size()); ++i)
      if (channelBoxes_[static_cast<std::size_t>(i)]->isChecked()) f.channelBits |= static_cast<std::uint16_t>(1u << i);
  }
  f.maxRate = std::max(maxRate_->currentIndex(), 0);
  return f;
}

void CAdvanceDlg::updateEnables() {
  const AdvanceForm f = form();
  // Ad hoc is work type 1 when the page supplies the work type, and otherwise network type 1 from
  // the form.
  const bool adhoc = hasWorkType(setup_.dialog) ? setup_.workType == 1 : f.netType == 1;
  for (const CheckBinding& b : checks_) {
    if (b.field == &AdvanceForm::autoCreate) b.check->setEnabled(adhoc);
    if (b.field == &AdvanceForm::ssidBroadcast) b.check->setEnabled(setup_.workType == 2);
  }
  if (QLineEdit* bssid = edit(&AdvanceForm::bssid)) bssid->setEnabled(f.bssidMode == 1);
  if (QComboBox* channel = combo(&AdvanceForm::channelPosition)) channel->setEnabled(f.channelMode == 1);
  if (QLineEdit* count = edit(&AdvanceForm::retryCount)) count->setEnabled(f.retryMode == 2);
  if (QLineEdit* port = edit(&AdvanceForm::webPort)) port->setEnabled(f.web);
  if (QComboBox* portMode = combo(&AdvanceForm::portMode))
    portMode->setEnabled(setup_.dialog == AdvanceKind::CAdvanceTesk || setup_.portModeFirmware);
  if (QLineEdit* pin = edit(&AdvanceForm::pin)) pin->setEnabled(f.wpsMode == 1);
  for (auto field : {&AdvanceForm::ddnsUser, &AdvanceForm::ddnsPassword})
    if (QLineEdit* box = edit(field)) box->setEnabled(f.ddns);
}

void CAdvanceDlg::accept() {
  // Enter in a timing box: the box is done with, the checks wait for OK.
  if (timingBoxWithFocus()) {
    ok_->setFocus();
    return;
  }
  // The check writes into a copy, so record_ stays as it was when the check fails and the dialog
  // stays open.
  AdvanceConfig confirmed = record_;
  if (auto failure = collectAdvance(setup_.dialog, setup_.workType, setup_.portModeFirmware, form(), confirmed)) {
    showMessage_(QString::fromUtf8(messageText(*failure, language_)));
    // The failure message is shown first, and then the focus goes to the timing box the failure
    // concerns, if any.
    focusBoxOf(*failure);
    return;
  }
  record_ = confirmed;
  QDialog::accept();
}

}  // namespace torvix::config::ui

/*
 * Builds the base configuration page: a wireless group, a network group and a work-mode group,
 * plus a group of generated parameter rows for the current page kind. setPage chooses which rows
 * are visible and refills the security list for the kind and net type, and setLanguage relabels
 * everything and rebuilds the generated rows. showValues pushes a PageForm into the controls and
 * form() reads one back. The slots wired in connectControls keep the enabled states in step while
 * the user edits. The constructor must create all three groups before laying them out and
 * connecting them, and the fixed choice lists only get their entries from setLanguage.
 */
#include "CConfigForm.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Labels.h"

namespace torvix::config::ui {

namespace {

// Label texts come back as UTF-8 and are converted here for Qt.
QString text(Label label, Language language) { return QString::fromUtf8(labelText(label, language)); }

// toStdString converts the box text to UTF-8, so form() hands back UTF-8 strings.
std::string toText(const QLineEdit* edit) { return edit->text().toStdString(); }

void setText(QLineEdit* edit, const std::string& value) { edit->setText(QString::fromStdString(value)); }

// The box lengths of the page's controls.
constexpr int kSsidLength = 32;
// Also the fallback key length in updateKeyLimit when the core gives no positive limit.
constexpr int kKeyLength = 64;
constexpr int kPortLength = 5;
constexpr int kHostLength = 31;
// Eight characters; the timeout box's minimum width is sized from an eight-digit sample to match.
constexpr int kTimeoutLength = 8;
constexpr int kAddressLength = 15;
constexpr int kPppLength = 32;
constexpr int kLocalNameLength = 31;

// Each box and list gets an object name so it can be found with findChild.
QLineEdit* makeEdit(QWidget* parent, int maxLength, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setMaxLength(maxLength);
  edit->setObjectName(name);
  return edit;
}

QComboBox* makeCombo(QWidget* parent, const char* name) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(name);
  return combo;
}

}  // namespace

// setPage runs before setLanguage. The language call fills the role, work-type, address-mode,
// protocol and key-format lists, so the page starts with every list filled.
CConfigForm::CConfigForm(QWidget* parent) : QWidget(parent) {
  setObjectName("configForm");
  buildWirelessGroup();
  buildNetworkGroup();
  buildWorkModeGroup();
  // The wireless group across the top, the network and work-mode groups
  // side by side below it.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(wirelessGroup_);
  auto* lower = new QHBoxLayout;
  // An equal stretch of 1 splits the width evenly between the two groups, and AlignTop keeps the
  // shorter group from being stretched to the taller one's height.
  lower->addWidget(networkGroup_, 1, Qt::AlignTop);
  lower->addWidget(workModeGroup_, 1, Qt::AlignTop);
  layout->addLayout(lower);
  generatedGroup_ = new QGroupBox(this);
  generatedLayout_ = new QFormLayout(generatedGroup_);
  layout->addWidget(generatedGroup_);
  // The trailing stretch keeps the groups packed at the top when the form is taller than its
  // contents.
  layout->addStretch(1);
  connectControls();
  setPage(PageKind::BaseConfig, 0);
  setLanguage(kChinese);
}

void CConfigForm::buildWirelessGroup() {
  wirelessGroup_ = new QGroupBox(this);
  ssidLabel_ = new QLabel(wirelessGroup_);
  securityLabel_ = new QLabel(wirelessGroup_);
  keyFormatLabel_ = new QLabel(wirelessGroup_);
  keyIndexLabel_ = new QLabel(wirelessGroup_);
  keyLabel_ = new QLabel(wirelessGroup_);
  workTypeLabel_ = new QLabel(wirelessGroup_);
  ssid_ = makeEdit(wirelessGroup_, kSsidLength, "ssid");
  security_ = makeCombo(wirelessGroup_, "security");
  keyFormat_ = makeCombo(wirelessGroup_, "keyFormat");
  key_ = makeEdit(wirelessGroup_, kKeyLength, "key");
  key_->setEchoMode(QLineEdit::Password);
  plaintext_ = new QCheckBox(wirelessGroup_);
  workType_ = makeCombo(wirelessGroup_, "workType");
  // The button group is a plain QObject, so it is parented to the form. Button ids 1 to 4 make
  // checkedId() the key index directly, and -1 when nothing is checked.
  keyIndex_ = new QButtonGroup(this);
  keyIndex_->setExclusive(true);
  auto* radios = new QHBoxLayout;
  for (int i = 0; i < 4; ++i) {
    keyIndexRadios_[i] = new QRadioButton(QString::number(i + 1), wirelessGroup_);
    keyIndex_->addButton(keyIndexRadios_[i], i + 1);
    radios->addWidget(keyIndexRadios_[i]);
  }
  auto* wireless = new QGridLayout(wirelessGroup_);
  int row = 0;
  wireless->addWidget(workTypeLabel_, row, 0);
  wireless->addWidget(workType_, row++, 1, 1, 2);
  wireless->addWidget(ssidLabel_, row, 0);
  wireless->addWidget(ssid_, row++, 1, 1, 2);
  wireless->addWidget(securityLabel_, row, 0);
  wireless->addWidget(security_, row++, 1, 1, 2);
  wireless->addWidget(keyFormatLabel_, row, 0);
  wireless->addWidget(keyFormat_, row++, 1, 1, 2);
  wireless->addWidget(keyIndexLabel_, row, 0);
  wireless->addLayout(radios, row++, 1, 1, 2);
  wireless->addWidget(keyLabel_, row, 0);
  // The key box and the plaintext check share one row, so the check takes column 2 rather than
  // spanning.
  wireless->addWidget(key_, row, 1);
  wireless->addWidget(plaintext_, row++, 2);
  wireless->setColumnStretch(1, 1);
}

void CConfigForm::buildNetworkGroup() {
  networkGroup_ = new QGroupBox(this);
  dhcp_ = new QCheckBox(networkGroup_);
  dhcp_->setObjectName("dhcp");
  netTypeLabel_ = new QLabel(networkGroup_);
  addressMode_ = makeCombo(networkGroup_, "addressMode");
  ipLabel_ = new QLabel(networkGroup_);
  maskLabel_ = new QLabel(networkGroup_);
  gatewayLabel_ = new QLabel(networkGroup_);
  dnsLabel_ = new QLabel(networkGroup_);
  pppUserLabel_ = new QLabel(networkGroup_);
  pppPasswordLabel_ = new QLabel(networkGroup_);
  localNameLabel_ = new QLabel(networkGroup_);
  ip_ = makeEdit(networkGroup_, kAddressLength, "ip");
  mask_ = makeEdit(networkGroup_, kAddressLength, "mask");
  // The form filters the mask box's events so eventFilter can offer a default mask when the box
  // gets the focus.
  mask_->installEventFilter(this);
  gateway_ = makeEdit(networkGroup_, kAddressLength, "gateway");
  dns_ = makeEdit(networkGroup_, kAddressLength, "dns");
  pppUser_ = makeEdit(networkGroup_, kPppLength, "pppUser");
  pppPassword_ = makeEdit(networkGroup_, kPppLength, "pppPassword");
  localName_ = makeEdit(networkGroup_, kLocalNameLength, "localName");
  // Address boxes are wide enough for a whole dotted address.
  const int addressWidth = ip_->fontMetrics().horizontalAdvance("255.255.255.255") + 12;
  for (QLineEdit* edit : {ip_, mask_, gateway_, dns_}) edit->setMinimumWidth(addressWidth);
  auto* network = new QGridLayout(networkGroup_);
  int row = 0;
  network->addWidget(dhcp_, row++, 0, 1, 2);
  network->addWidget(netTypeLabel_, row, 0);
  network->addWidget(addressMode_, row++, 1);
  // Each pair becomes one grid row, label in column 0 and box in column 1. Rows hidden by setPage
  // still keep their places.
  const std::pair<QLabel*, QLineEdit*> boxes[] = {{ipLabel_, ip_},           {maskLabel_, mask_},
                                                  {gatewayLabel_, gateway_}, {dnsLabel_, dns_},
                                                  {pppUserLabel_, pppUser_}, {pppPasswordLabel_, pppPassword_},
                                                  {localNameLabel_, localName_}};
  for (const auto& [label, edit] : boxes) {
    network->addWidget(label, row, 0);
    network->addWidget(edit, row++, 1);
  }
  network->setColumnStretch(1, 1);
}

void CConfigForm::buildWorkModeGroup() {
  workModeGroup_ = new QGroupBox(this);
  autoMode_ = new QCheckBox(workModeGroup_);
  autoMode_->setObjectName("autoMode");
  protocolLabel_ = new QLabel(workModeGroup_);
  roleLabel_ = new QLabel(workModeGroup_);
  hostLabel_ = new QLabel(workModeGroup_);
  portLabel_ = new QLabel(workModeGroup_);
  timeoutLabel_ = new QLabel(workModeGroup_);
  timeoutRangeLabel_ = new QLabel(workModeGroup_);
  protocol_ = makeCombo(workModeGroup_, "protocol");
  role_ = makeCombo(workModeGroup_, "role");
  host_ = makeEdit(workModeGroup_, kHostLength, "host");
  port_ = makeEdit(workModeGroup_, kPortLength, "port");
  timeout_ = makeEdit(workModeGroup_, kTimeoutLength, "timeout");
  // The extra 16 pixels leave room for the frame around eight digits.
  timeout_->setMinimumWidth(timeout_->fontMetrics().horizontalAdvance("10000000") + 16);
  auto* workMode = new QGridLayout(workModeGroup_);
  int row = 0;
  workMode->addWidget(autoMode_, row++, 0, 1, 3);
  workMode->addWidget(protocolLabel_, row, 0);
  workMode->addWidget(protocol_, row++, 1, 1, 2);
  workMode->addWidget(roleLabel_, row, 0);
  workMode->addWidget(role_, row++, 1, 1, 2);
  workMode->addWidget(hostLabel_, row, 0);
  workMode->addWidget(host_, row++, 1, 1, 2);
  workMode->addWidget(portLabel_, row, 0);
  workMode->addWidget(port_, row++, 1, 1, 2);
  workMode->addWidget(timeoutLabel_, row, 0);
  workMode->addWidget(timeout_, row++, 1, 1, 2);
  // Word wrap lets the range note span all three columns without widening the group.
  timeoutRangeLabel_->setWordWrap(true);
  workMode->addWidget(timeoutRangeLabel_, row++, 0, 1, 3);
  workMode->setColumnStretch(1, 1);
}

void CConfigForm::connectControls() {
  // These slots hang on activated, which Qt emits only for a user's choice. Programmatic refills
  // and setCurrentIndex calls in showValues therefore never clear the key or the host and timeout
  // boxes.
  connect(security_, &QComboBox::activated, this, [this] { onSecurityChanged(); });
  connect(keyFormat_, &QComboBox::activated, this, [this] { updateKeyLimit(); });
  connect(plaintext_, &QCheckBox::toggled, this,
          [this](bool on) { key_->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
  connect(dhcp_, &QCheckBox::toggled, this, [this] { updateAddressEnables(); });
  connect(addressMode_, &QComboBox::activated, this, [this] { updateAddressEnables(); });
  connect(autoMode_, &QCheckBox::toggled, this, [this] { updateWorkModeEnables(); });
  // Role index 1 is the server (see updateWorkModeEnables). The server clears the host box, and
  // the client clears the timeout box.
  connect(role_, &QComboBox::activated, this, [this] {
    // Switching the role empties the box the new role does not use.
    (role_->currentIndex() == 1 ? host_ : timeout_)->clear();
    updateWorkModeEnables();
  });
  // A new work type can change the security list. Passing the current index keeps the selection
  // when it still exists in the new list.
  connect(workType_, &QComboBox::activated, this, [this] {
    fillSecurityList(security_->currentIndex());
    updateSecurityListEnable();
    updateAddressEnables();
  });
}

bool CConfigForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == mask_ && event->type() == QEvent::FocusIn && kind_ == PageKind::CBaseConfigMorv &&
      mask_->text() == "0.0.0.0")
    mask_->setText("255.255.255.0");
  return QWidget::eventFilter(watched, event);
}

bool CConfigForm::hasWorkType() const {
  // Only these three kinds show the work-type and local-name rows. Other kinds read the work type
  // as 0.
  return kind_ == PageKind::BaseConfigAP || kind_ == PageKind::CBaseConfigMorv || kind_ == PageKind::CBaseConTesk;
}

// The PPPoE page swaps the DHCP check for the address-mode list and the PPP rows. Enabled states
// are not recomputed here; showValues and the slots do that.
void CConfigForm::setPage(PageKind kind, int netType) {
  kind_ = kind;
  netType_ = netType;
  const bool pppoe = kind == PageKind::CBaseConPPPOE;
  const bool workTypes = hasWorkType();
  dhcp_->setVisible(!pppoe);
  for (QWidget* w : {static_cast<QWidget*>(netTypeLabel_), static_cast<QWidget*>(addressMode_),
                     static_cast<QWidget*>(pppUserLabel_), static_cast<QWidget*>(pppUser_),
                     static_cast<QWidget*>(pppPasswordLabel_), static_cast<QWidget*>(pppPassword_)}) {
    w->setVisible(pppoe);
  }
  for (QWidget* w : {static_cast<QWidget*>(workTypeLabel_), static_cast<QWidget*>(workType_),
                     static_cast<QWidget*>(localNameLabel_), static_cast<QWidget*>(localName_)}) {
    w->setVisible(workTypes);
  }
  // The security list depends on the kind and net type just stored, so it is refilled after them,
  // keeping the index when it is still in range.
  fillSecurityList(security_->currentIndex());
  rebuildGeneratedControls();
}

void CConfigForm::setLanguage(Language language) {
  language_ = language;
  applyLabels();
  rebuildGeneratedControls();
}

// Values typed into generated rows are collected by verb before the rows are destroyed and shown
// again afterwards. A verb that still exists on the new page or in the new language keeps its
// text.
void CConfigForm::rebuildGeneratedControls() {
  std::map<Verb, std::string> shown;
  generated_.collect(shown);
  generated_.clear();
  generated_.add(generatedLayout_, generatedControls(kind_), language_);
  generated_.show(shown);
  generatedGroup_->setTitle(text(Label::OtherSettings, language_));
  // The group is hidden when the page kind has no generated rows.
  generatedGroup_->setVisible(!generated_.empty());
}

void CConfigForm::applyLabels() {
  wirelessGroup_->setTitle(text(Label::WirelessSetting, language_));
  ssidLabel_->setText(text(Label::Ssid, language_));
  securityLabel_->setText(text(Label::EncryMode, language_));
  keyFormatLabel_->setText(text(Label::KeyType, language_));
  keyIndexLabel_->setText(text(Label::KeyIndex, language_));
  keyLabel_->setText(text(Label::Key, language_));
  plaintext_->setText(text(Label::Plaintext, language_));
  workTypeLabel_->setText(text(Label::WorkType, language_));
  networkGroup_->setTitle(text(Label::NetworkSetting, language_));
  dhcp_->setText(text(Label::EnableDhcp, language_));
  netTypeLabel_->setText(text(Label::NetType, language_));
  ipLabel_->setText(text(Label::StaticIp, language_));
  maskLabel_->setText(text(Label::SubnetMask, language_));
  gatewayLabel_->setText(text(Label::Gateway, language_));
  dnsLabel_->setText(text(Label::DnsServer, language_));
  // The PPP labels are the same in every language.
  pppUserLabel_->setText("PPP User:");
  pppPasswordLabel_->setText("PPP Password:");
  localNameLabel_->setText(text(Label::LocalDnsName, language_));
  workModeGroup_->setTitle(text(Label::WorkmodeSetting, language_));
  autoMode_->setText(text(Label::AutoWorkmode, language_));
  protocolLabel_->setText(text(Label::ProtocolType, language_));
  roleLabel_->setText(text(Label::CsMode, language_));
  hostLabel_->setText(text(Label::ServerAddress, language_));
  portLabel_->setText(text(Label::Port, language_));
  timeoutLabel_->setText(text(Label::TcpTimeout, language_));
  timeoutRangeLabel_->setText(text(Label::TimeoutRange, language_));
  // The lists keep their selections across the refill.
  fillCombo(role_, ChoiceList::Role, role_->currentIndex());
  fillCombo(workType_, ChoiceList::WorkType, workType_->currentIndex());
  fillCombo(addressMode_, ChoiceList::AddressModePppoe, addressMode_->currentIndex());
  // Protocol and key format are filled only while empty, so a later language change leaves their
  // entries as first filled.
  if (protocol_->count() == 0) fillCombo(protocol_, ChoiceList::Protocol, -1);
  if (keyFormat_->count() == 0) fillCombo(keyFormat_, ChoiceList::KeyFormat, -1);
}

// Signals are blocked during the refill so clearing and refilling do not fire index-change
// handlers. For example, selection 5 in a 4-entry list ends as -1, and -1 stays -1.
void CConfigForm::fillCombo(QComboBox* combo, ChoiceList list, int selection) {
  const QSignalBlocker blocker(combo);
  combo->clear();
  for (const std::string& entry : choices(list, language_)) combo->addItem(QString::fromStdString(entry));
  combo->setCurrentIndex(selection < combo->count() ? selection : -1);
}

void CConfigForm::fillSecurityList(int selection) {
  // The work type is clamped to 0 when nothing is selected, and pages without the row always use
  // work type 0.
  const int workType = hasWorkType() ? std::max(workType_->currentIndex(), 0) : 0;
  fillCombo(security_, securityList(kind_, workType, netType_), selection);
}

void CConfigForm::showValues(const PageForm& form) {
  // The work-type list is set first because fillSecurityList reads it to choose the security list.
  fillCombo(workType_, ChoiceList::WorkType, hasWorkType() ? form.workType : -1);
  fillSecurityList(form.security);
  ssid_->setText(QString::fromStdString(form.ssid));
  keyFormat_->setCurrentIndex(form.keyFormat);
  setText(key_, form.key);
  // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while all
  // radios are cleared. A key index outside 1 to 4 leaves none checked.
  keyIndex_->setExclusive(false);
  for (QRadioButton* radio : keyIndexRadios_) radio->setChecked(false);
  keyIndex_->setExclusive(true);
  if (form.keyIndex >= 1 && form.keyIndex <= 4) keyIndexRadios_[form.keyIndex - 1]->setChecked(true);
  {
    // The DHCP and auto-mode toggles are set with signals blocked, and the enable updates run once
    // at the end instead.
    const QSignalBlocker blocker(dhcp_);
    dhcp_->setChecked(form.dhcp);
  }
  addressMode_->setCurrentIndex(form.addressMode);
  setText(ip_, form.ip);
  setText(mask_, form.mask);
  setText(gateway_, form.gateway);
  setText(dns_, form.dns);
  setText(pppUser_, form.pppUser);
  setText(pppPassword_, form.pppPassword);
  setText(localName_, form.localDomainName);
  {
    const QSignalBlocker blocker(autoMode_);
    autoMode_->setChecked(form.autoMode);
  }
  protocol_->setCurrentIndex(form.protocol);
  role_->setCurrentIndex(form.role);
  setText(host_, form.host);
  setText(timeout_, form.timeout);
  setText(port_, form.port);
  // Enables are set here rather than through onSecurityChanged, which would clear the loaded key.
  // With no security selected (index below 0), the key format is disabled and the radios stay
  // enabled.
  updateKeyLimit();
  const bool open = form.security == kOpen;
  const bool wep = form.security == kWep64 || form.security == kWep128;
  key_->setEnabled(!open);
  plaintext_->setEnabled(!open);
  keyFormat_->setEnabled(!open && form.security >= 0);
  for (QRadioButton* radio : keyIndexRadios_) radio->setEnabled(wep || form.security < 0);
  // This runs after the key-format enable above so the fixed station case can disable it again.
  updateSecurityListEnable();
  updateAddressEnables();
  updateWorkModeEnables();
  // The generated rows take their values from the form's plain map by verb.
  generated_.show(form.plain);
}

PageForm CConfigForm::form() const {
  PageForm f;
  f.ssid = toText(ssid_);
  f.security = security_->currentIndex();
  f.keyFormat = keyFormat_->currentIndex();
  // With no radio checked, checkedId() is -1, which is stored as key index 0.
  f.keyIndex = std::max(keyIndex_->checkedId(), 0);
  f.key = toText(key_);
  f.dhcp = dhcp_->isChecked();
  f.addressMode = addressMode_->currentIndex();
  f.ip = toText(ip_);
  f.mask = toText(mask_);
  f.gateway = toText(gateway_);
  f.dns = toText(dns_);
  f.pppUser = toText(pppUser_);
  f.pppPassword = toText(pppPassword_);
  f.autoMode = autoMode_->isChecked();
  f.protocol = protocol_->currentIndex();
  f.role = role_->currentIndex();
  f.host = toText(host_);
  f.timeout = toText(timeout_);
  f.port = toText(port_);
  f.workType = hasWorkType() ? std::max(workType_->currentIndex(), 0) : 0;
  f.localDomainName = toText(localName_);
  generated_.collect(f.plain);
  return f;
}

// Only a user's change of security lands here. It resets the key index and clears the key, because
// a key typed for the old mode may not fit the new one.
void CConfigForm::onSecurityChanged() {
  const int security = security_->currentIndex();
  const bool wep = security == kWep64 || security == kWep128;
  keyIndex_->setExclusive(false);
  for (QRadioButton* radio : keyIndexRadios_) {
    radio->setChecked(false);
    radio->setEnabled(wep);
  }
  keyIndex_->setExclusive(true);
  key_->clear();
  key_->setEnabled(security != kOpen);
  // Here plaintext is enabled only for WEP, whereas showValues enables it for any mode that is not
  // open.
  plaintext_->setEnabled(wep);
  keyFormat_->setEnabled(security != kOpen);
  updateKeyLimit();
}

// With no security selected, the old limit stays. Otherwise the core's limit for the mode and key
// format is used, or kKeyLength when that limit is zero or less.
void CConfigForm::updateKeyLimit() {
  const int security = security_->currentIndex();
  if (security < 0) return;
  const int limit = keyLengthLimit(security, keyFormat_->currentIndex());
  key_->setMaxLength(limit > 0 ? limit : kKeyLength);
}

void CConfigForm::updateSecurityListEnable() {
  // The station of models 7 and 10 keeps the security mode the module has:
  // it is not sent, so it cannot be chosen.
  const bool fixed = kind_ == PageKind::CBaseConfigMorv && workType_->currentIndex() == 0;
  security_->setEnabled(!fixed);
  // This only ever disables the key format; re-enabling it is left to onSecurityChanged and
  // showValues.
  if (fixed) keyFormat_->setEnabled(false);
}

void CConfigForm::updateAddressEnables() {
  // On the PPPoE page, address mode 1 means manual addressing. On other pages, an unchecked DHCP
  // box does. Address mode 2 enables the PPP boxes on any page, though they are shown only on
  // PPPoE.
  const bool manual = kind_ == PageKind::CBaseConPPPOE ? addressMode_->currentIndex() == 1 : !dhcp_->isChecked();
  for (QLineEdit* edit : {ip_, mask_, gateway_, dns_}) edit->setEnabled(manual);
  const bool ppp = addressMode_->currentIndex() == 2;
  pppUser_->setEnabled(ppp);
  pppPassword_->setEnabled(ppp);
  // The local name is editable only for work type 2 on pages that have work types.
  localName_->setEnabled(hasWorkType() && workType_->currentIndex() == 2);
}

// The auto-mode check gates every work-mode control. Within it, the host box serves the client
// (role 0) and the timeout box serves the server (role 1).
void CConfigForm::updateWorkModeEnables() {
  const bool on = autoMode_->isChecked();
  const bool server = role_->currentIndex() == 1;
  protocol_->setEnabled(on);
  role_->setEnabled(on);
  port_->setEnabled(on);
  host_->setEnabled(on && !server);
  timeout_->setEnabled(on && server);
}

}  // namespace torvix::config::ui

// The controls of a model's base page, bound to the core's PageForm: one
// form for every page kind, showing the groups and boxes that kind has
// (network type list instead of the DHCP box on the PPPoE page, work type
// and local name on the pages with work types). The form only shows and
// reads values; the checks and the passes are the core's.
#pragma once

#include <QWidget>

#include "Catalogue.h"
#include "Forms.h"
#include "GeneratedControls.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace torvix::config::ui {

class CConfigForm : public QWidget {
  Q_OBJECT
 public:
  explicit CConfigForm(QWidget* parent = nullptr);

  // The page kind decides which controls show; `netType` is the advanced
  // network type, which picks the security list on pages without work types.
  void setPage(PageKind kind, int netType);
  PageKind page() const { return kind_; }
  void setLanguage(Language language);

  void showValues(const PageForm& form);
  PageForm form() const;

  QLineEdit* ssidEdit() const { return ssid_; }
  QComboBox* securityCombo() const { return security_; }
  QLineEdit* keyEdit() const { return key_; }
  QCheckBox* dhcpCheck() const { return dhcp_; }
  QCheckBox* autoModeCheck() const { return autoMode_; }
  QComboBox* roleCombo() const { return role_; }
  QLineEdit* timeoutEdit() const { return timeout_; }
  QLineEdit* hostEdit() const { return host_; }
  QLineEdit* portEdit() const { return port_; }
  QComboBox* workTypeCombo() const { return workType_; }
  QGroupBox* wirelessGroup() const { return wirelessGroup_; }
  // The control generated for a parameter row on this page; nullptr when none.
  QWidget* generatedControl(Verb verb) const { return generated_.control(verb); }
  QLineEdit* maskEdit() const { return mask_; }

 protected:
  // The subnet mask box of the work-type pages of models 7 and 10 offers
  // the usual mask when it gets the focus showing no address.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool hasWorkType() const;
  // The constructor's parts: one group box each, then the signal wiring.
  void buildWirelessGroup();
  void buildNetworkGroup();
  void buildWorkModeGroup();
  // The controls the parameter rows ask for on the current page, in the
  // current language, keeping the values they show.
  void rebuildGeneratedControls();
  void connectControls();
  void applyLabels();
  void fillSecurityList(int selection);
  void fillCombo(QComboBox* combo, ChoiceList list, int selection);
  void onSecurityChanged();
  void updateKeyLimit();
  void updateSecurityListEnable();
  void updateAddressEnables();
  void updateWorkModeEnables();

  PageKind kind_ = PageKind::BaseConfig;
  Language language_ = kChinese;
  int netType_ = 0;

  QGroupBox* wirelessGroup_;
  QGroupBox* networkGroup_;
  QGroupBox* workModeGroup_;
  QLabel* ssidLabel_;
  QLabel* securityLabel_;
  QLabel* keyFormatLabel_;
  QLabel* keyIndexLabel_;
  QLabel* keyLabel_;
  QLabel* workTypeLabel_;
  QLabel* netTypeLabel_;
  QLabel* ipLabel_;
  QLabel* maskLabel_;
  QLabel* gatewayLabel_;
  QLabel* dnsLabel_;
  QLabel* pppUserLabel_;
  QLabel* pppPasswordLabel_;
  QLabel* localNameLabel_;
  QLabel* protocolLabel_;
  QLabel* roleLabel_;
  QLabel* hostLabel_;
  QLabel* portLabel_;
  QLabel* timeoutLabel_;
  QLabel* timeoutRangeLabel_;
  QLineEdit* ssid_;
  QComboBox* security_;
  QComboBox* keyFormat_;
  QButtonGroup* keyIndex_;
  QRadioButton* keyIndexRadios_[4];
  QLineEdit* key_;
  QCheckBox* plaintext_;
  QComboBox* workType_;
  QCheckBox* dhcp_;
  QComboBox* addressMode_;
  QLineEdit* ip_;
  QLineEdit* mask_;
  QLineEdit* gateway_;
  QLineEdit* dns_;
  QLineEdit* pppUser_;
  QLineEdit* pppPassword_;
  QLineEdit* localName_;
  QCheckBox* autoMode_;
  QComboBox* protocol_;
  QComboBox* role_;
  QLineEdit* host_;
  QLineEdit* port_;
  QLineEdit* timeout_;
  QGroupBox* generatedGroup_;
  QFormLayout* generatedLayout_;
  GeneratedControls generated_;
};

}  // namespace torvix::config::ui

// The checks of the pages and of the advanced dialogs, each just inside and
// just outside its limit, in the order they are made.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

#include "FakeClient.h"
#include "ParamTable.h"
#include "SendChecks.h"
#include "Forms.h"
#include "SameConfig.h"

namespace torvix::config {
namespace {

using testing::sampleModule;

// Starts from the sample module's form for the given page and forces the fields the checks read
// into passing values: automatic mode on, the first protocol and role, and a host and port inside
// their limits. Each table case edits a copy of this form, so only its own edit can trip a check.
PageForm goodForm(PageKind page) {
  ModuleConfig m = sampleModule();
  PageForm f = pageFormFrom(page, m);
  f.autoMode = true;
  f.protocol = 0;
  f.role = 0;
  f.host = "10.0.0.2";
  f.port = "8899";
  return f;
}

// One table row: a label for SCOPED_TRACE, the page whose checks run, an edit applied to the good
// form, and the message collectPage must return (nullopt when every check passes).
struct PageCase {
  const char* name;
  PageKind page;
  std::function<void(PageForm&)> edit;
  std::optional<Msg> expected;
};

// Each case runs on a fresh good form, so a failure points at the single edit that caused it. The
// rows marked "before" show which check wins when two would fail.
TEST(PageChecks, EachLimitInsideAndOutside) {
  // Builds an edit that sets role 1 and puts the given text in the timeout box. The rows show the
  // box is range-checked under role 1: "0" and "10000000" pass, while "10000001" and "" are
  // refused.
  const auto server = [](const char* timeout) {
    return [timeout](PageForm& f) {
      f.role = 1;
      f.timeout = timeout;
    };
  };
  // Builds an edit that changes only the port text. The rows show 1..65535 accepted, and "0",
  // "65536" and "" refused with PortInvalid.
  const auto port = [](const char* p) { return [p](PageForm& f) { f.port = p; }; };
  // The empty-timeout rows on the three C-prefixed pages expect TimeoutInvalidAlt, not
  // TimeoutInvalid. Those pages report the same limit with a different message.
  const PageCase cases[] = {
      {"good", PageKind::BaseConfig, [](PageForm&) {}, std::nullopt},
      {"ssid empty", PageKind::BaseConfig, [](PageForm& f) { f.ssid.clear(); }, Msg::SsidEmpty},
      {"timeout 0", PageKind::BaseConfig, server("0"), std::nullopt},
      {"timeout 10000000", PageKind::BaseConfig, server("10000000"), std::nullopt},
      {"timeout 10000001", PageKind::BaseConfig, server("10000001"), Msg::TimeoutInvalid},
      {"timeout empty", PageKind::BaseConfig, server(""), Msg::TimeoutInvalid},
      {"timeout empty, morv text", PageKind::CBaseConfigMorv, server(""), Msg::TimeoutInvalidAlt},
      {"timeout empty, pppoe text", PageKind::CBaseConPPPOE, server(""), Msg::TimeoutInvalidAlt},
      {"timeout empty, tesk text", PageKind::CBaseConTesk, server(""), Msg::TimeoutInvalidAlt},
      {"host empty", PageKind::BaseConfig, [](PageForm& f) { f.host.clear(); }, Msg::HostEmpty},
      {"port 1", PageKind::BaseConfig, port("1"), std::nullopt},
      {"port 65535", PageKind::BaseConfig, port("65535"), std::nullopt},
      {"port 0", PageKind::BaseConfig, port("0"), Msg::PortInvalid},
      {"port 65536", PageKind::BaseConfig, port("65536"), Msg::PortInvalid},
      {"port empty", PageKind::BaseConfig, port(""), Msg::PortInvalid},
      {"auto mode off skips its checks", PageKind::BaseConfig,
       [](PageForm& f) {
         // With automatic mode off, a port of "0" and an empty host both pass, so the host and
         // port checks apply only in automatic mode.
         f.autoMode = false;
         f.port = "0";
         f.host.clear();
       },
       std::nullopt},
      {"ppp user empty", PageKind::CBaseConPPPOE,
       [](PageForm& f) {
         // With addressMode 2 the PPPoE page demands both account fields. Only the password is
         // given here, so the user check fires.
         f.addressMode = 2;
         f.pppPassword = "p";
       },
       Msg::PppUserEmpty},
      {"ppp password empty", PageKind::CBaseConPPPOE,
       [](PageForm& f) {
         // Only the user is given, so the password check fires. Together with the row above, this
         // shows the user is checked first.
         f.addressMode = 2;
         f.pppUser = "u";
       },
       Msg::PppPasswordEmpty},
      {"ppp account given", PageKind::CBaseConPPPOE,
       [](PageForm& f) {
         // With both account fields filled, addressMode 2 passes.
         f.addressMode = 2;
         f.pppUser = "u";
         f.pppPassword = "p";
       },
       std::nullopt},
      {"ssid checked before ppp", PageKind::CBaseConPPPOE,
       [](PageForm& f) {
         // The SSID and both account fields are empty, yet SsidEmpty is returned, so the SSID
         // check runs before the PPP checks.
         f.addressMode = 2;
         f.ssid.clear();
       },
       Msg::SsidEmpty},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    PageForm f = goodForm(c.page);
    c.edit(f);
    // collectPage writes the collected record into out; its starting contents do not matter here.
    ModuleConfig out;
    // collectPage also takes the advanced settings; CollectedValues shows it copies them into the
    // record unchanged.
    AdvanceConfig adv = sampleModule().m_advance;
    // collectPage returns the message of the first check that fails, or nullopt once the form has
    // passed and been stored.
    EXPECT_EQ(collectPage(c.page, f, adv, out), c.expected);
  }
}

// Checks the record that a passing form turns into, not just the verdict.
TEST(PageChecks, CollectedValues) {
  PageForm f = goodForm(PageKind::BaseConfig);
  f.role = 1;
  f.timeout = "600";
  // WEP64 with HEX format and a 16-digit key: only the first 10 digits are stored, as the STREQ
  // below shows.
  f.security = kWep64;
  f.keyFormat = kHex;
  f.keyIndex = 3;
  f.key = "0123456789ABCDEF";
  ModuleConfig out;
  AdvanceConfig adv = sampleModule().m_advance;
  ASSERT_EQ(collectPage(PageKind::BaseConfig, f, adv, out), std::nullopt);
  EXPECT_STREQ(out.KeyType.key, "0123456789");  // the key box holds 10 HEX digits for WEP64
  EXPECT_EQ(out.KeyType.KeyId, 3);
  // autoLinkTimeout reads the timeout back from the stored autoLink block; the text "600" comes
  // back as 600.
  EXPECT_EQ(autoLinkTimeout(out.autoLink), 600);
  // The form had autoMode true (set by goodForm), and the record holds 0 for it.
  EXPECT_EQ(out.autoMode, 0);
  // The advanced settings passed in reach out.m_advance unchanged.
  EXPECT_TRUE(testing::sameAdvance(out.m_advance, adv));

  f.security = kWpa2Ccmp;  // the key index is kept only for WEP
  // The same form, still with keyIndex 3, is collected again under WPA2: the stored KeyId becomes
  // 0.
  ASSERT_EQ(collectPage(PageKind::BaseConfig, f, adv, out), std::nullopt);
  EXPECT_EQ(out.KeyType.KeyId, 0);
  // Under open security the stored key is emptied, even though the form still holds the 16 digits.
  f.security = kOpen;
  ASSERT_EQ(collectPage(PageKind::BaseConfig, f, adv, out), std::nullopt);
  EXPECT_STREQ(out.KeyType.key, "");
}

TEST(PageChecks, ShowingUnknownValuesGivesEmptyControls) {
  ModuleConfig unknown;
  // setUnknown marks every value as unknown. The form built from it shows -1 for each list
  // position (no selection), false for the DHCP box and empty text for the address and port.
  setUnknown(unknown);
  const PageForm f = pageFormFrom(PageKind::BaseConfig, unknown);
  EXPECT_EQ(f.security, -1);
  EXPECT_EQ(f.keyFormat, -1);
  EXPECT_EQ(f.role, -1);
  EXPECT_EQ(f.protocol, -1);
  EXPECT_FALSE(f.dhcp);
  EXPECT_TRUE(f.ip.empty());
  EXPECT_TRUE(f.port.empty());
}

// Builds a good form for the given dialog from the sample advanced settings, with country "3",
// which lies inside the 0..7 range the Tesk dialog accepts.
AdvanceForm goodAdvance(AdvanceKind dialog) {
  AdvanceForm f = advanceFormFrom(dialog, sampleModule().m_advance);
  f.country = "3";
  return f;
}

// One table row for the advanced dialogs: label, dialog, edit on the good form, and the message
// collectAdvance must return.
struct AdvanceCase {
  const char* name;
  AdvanceKind dialog;
  std::function<void(AdvanceForm&)> edit;
  std::optional<Msg> expected;
};

// The rows show that each dialog has its own set of checks. MorvB skips the frame length and
// escape character checks but still checks the retry count.
TEST(AdvanceChecks, EachLimitInsideAndOutside) {
  using K = AdvanceKind;
  // Takes a pointer to a string member of AdvanceForm and returns an edit writing the value there,
  // so one helper serves every plain text box.
  const auto set = [](std::string AdvanceForm::*field, const char* value) {
    return [field, value](AdvanceForm& f) { f.*field = value; };
  };
  // bssidMode 1 turns the BSSID box on. The rows show 12 hex digits of either case are accepted,
  // while a non-hex digit or only 11 digits are refused.
  const auto bssid = [](const char* text) {
    return [text](AdvanceForm& f) {
      f.bssidMode = 1;
      f.bssid = text;
    };
  };
  // retryMode 2 turns the retry count on. The rows show 1..254 accepted, while 0 and 255 are
  // refused.
  const auto retry = [](const char* count) {
    return [count](AdvanceForm& f) {
      f.retryMode = 2;
      f.retryCount = count;
    };
  };
  // Turns the web server on with the given port: 65535 passes, 0 and 65536 are refused.
  const auto web = [](const char* port) {
    return [port](AdvanceForm& f) {
      f.web = true;
      f.webPort = port;
    };
  };
  const AdvanceCase cases[] = {
      {"good", K::CAdvance, [](AdvanceForm&) {}, std::nullopt},
      {"bssid 12 hex", K::CAdvance, bssid("001122AABBcc"), std::nullopt},
      {"bssid ends in g", K::CAdvance, bssid("00112233445g"), Msg::BssidInvalid},
      {"bssid 11 digits", K::CAdvance, bssid("00112233445"), Msg::BssidInvalid},
      {"web port 65535", K::CAdvance, web("65535"), std::nullopt},
      {"web port 0", K::CAdvance, web("0"), Msg::WebPortInvalid},
      {"web port 65536", K::CAdvanceAP, web("65536"), Msg::WebPortInvalid},
      {"escape 1b", K::CAdvance, set(&AdvanceForm::escapeChar, "1b"), std::nullopt},
      {"escape G0", K::CAdvance, set(&AdvanceForm::escapeChar, "G0"), Msg::EscapeCharInvalid},
      {"escape one digit", K::CAdvance, set(&AdvanceForm::escapeChar, "1"), Msg::EscapeCharInvalid},
      {"escape time 99", K::CAdvance, set(&AdvanceForm::escapeTime, "99"), Msg::EscapeTimeRange},
      {"escape time 100", K::CAdvance,
       [](AdvanceForm& f) {
         // Escape time 100 is its lower limit, but the period must also stay below the escape time
         // (see the 5000/5000 row), so the period is lowered to 99.
         f.escapeTime = "100";
         f.framePeriod = "99";
       },
       std::nullopt},
      {"escape time 10000", K::CAdvance, set(&AdvanceForm::escapeTime, "10000"), std::nullopt},
      {"escape time 10001", K::CAdvance, set(&AdvanceForm::escapeTime, "10001"), Msg::EscapeTimeRange},
      {"period 10001", K::CAdvance,
       [](AdvanceForm& f) {
         // Escape time is held at its upper limit 10000, so only the period of 10001 can fail.
         f.escapeTime = "10000";
         f.framePeriod = "10001";
       },
       Msg::FramePeriodRange},
      {"period -1", K::CAdvance, set(&AdvanceForm::framePeriod, "-1"), Msg::FramePeriodRange},
      {"period 5000 vs escape 5000", K::CAdvance,
       [](AdvanceForm& f) {
         // An equal period and escape time are refused; the next row shows 4999 against 5000
         // passes.
         f.escapeTime = "5000";
         f.framePeriod = "5000";
       },
       Msg::FramePeriodNotBelowEscape},
      {"period 4999 vs escape 5000", K::CAdvance,
       [](AdvanceForm& f) {
         f.escapeTime = "5000";
         f.framePeriod = "4999";
       },
       std::nullopt},
      {"length 31", K::CAdvance, set(&AdvanceForm::frameLength, "31"), Msg::FrameLengthRange},
      {"length 32", K::CAdvance, set(&AdvanceForm::frameLength, "32"), std::nullopt},
      {"length 1024", K::CAdvanceMorv, set(&AdvanceForm::frameLength, "1024"), std::nullopt},
      {"length 1025", K::CAdvanceAODV, set(&AdvanceForm::frameLength, "1025"), Msg::FrameLengthRange},
      {"length not checked on MorvB", K::CAdvanceMorvB, set(&AdvanceForm::frameLength, "1025"), std::nullopt},
      {"escape not checked on MorvB", K::CAdvanceMorvB, set(&AdvanceForm::escapeChar, "zz"), std::nullopt},
      {"retry 1", K::CAdvance, retry("1"), std::nullopt},
      {"retry 254", K::CAdvance, retry("254"), std::nullopt},
      {"retry 0", K::CAdvance, retry("0"), Msg::RetryRange},
      {"retry 255", K::CAdvance, retry("255"), Msg::RetryRange},
      {"retry still checked on MorvB", K::CAdvanceMorvB, retry("255"), Msg::RetryRange},
      {"password 5", K::CAdvance, set(&AdvanceForm::password, "12345"), Msg::PasswordLength},
      {"password 7", K::CAdvanceTesk, set(&AdvanceForm::password, "1234567"), Msg::PasswordLength},
      {"signal empty", K::CAdvanceAODV, set(&AdvanceForm::signal, ""), std::nullopt},
      {"signal -100", K::CAdvanceAODV, set(&AdvanceForm::signal, "-100"), std::nullopt},
      {"signal -101", K::CAdvanceAODV, set(&AdvanceForm::signal, "-101"), Msg::SignalRange},
      {"signal 1", K::CAdvanceAODV, set(&AdvanceForm::signal, "1"), Msg::SignalRange},
      {"country 0", K::CAdvanceTesk, set(&AdvanceForm::country, "0"), std::nullopt},
      {"country 7", K::CAdvanceTesk, set(&AdvanceForm::country, "7"), std::nullopt},
      {"country 8", K::CAdvanceTesk, set(&AdvanceForm::country, "8"), Msg::CountryRange},
      {"country -1", K::CAdvanceTesk, set(&AdvanceForm::country, "-1"), Msg::CountryRange},
      {"pin 4", K::CAdvanceTesk, [](AdvanceForm& f) { f.wpsMode = 1; f.pin = "1234"; }, std::nullopt},
      {"pin 8", K::CAdvanceTesk, [](AdvanceForm& f) { f.wpsMode = 1; f.pin = "12345678"; }, std::nullopt},
      {"pin 6", K::CAdvanceTesk, [](AdvanceForm& f) { f.wpsMode = 1; f.pin = "123456"; }, Msg::PinLength},
      {"ddns without password", K::CAdvanceTesk, [](AdvanceForm& f) { f.ddns = true; f.ddnsUser = "u"; },
       Msg::DdnsAccount},
      {"always online key 7", K::CAdvanceTesk,
       [](AdvanceForm& f) {
         // With encryption on, a 7-character key is refused; the next row shows 8 characters pass.
         f.alwaysOnline = true;
         f.alwaysOnlineEncrypt = true;
         f.alwaysOnlineKey = "1234567";
       },
       Msg::AlwaysOnlineKey},
      {"always online key 8", K::CAdvanceTesk,
       [](AdvanceForm& f) {
         f.alwaysOnline = true;
         f.alwaysOnlineEncrypt = true;
         f.alwaysOnlineKey = "12345678";
       },
       std::nullopt},
      {"bssid checked before password", K::CAdvance,
       [](AdvanceForm& f) {
         // The password "1" would fail its length check too, but BSSID is checked first.
         f.bssidMode = 1;
         f.bssid = "x";
         f.password = "1";
       },
       Msg::BssidInvalid},
  };
  for (const AdvanceCase& c : cases) {
    SCOPED_TRACE(c.name);
    AdvanceForm f = goodAdvance(c.dialog);
    c.edit(f);
    // out starts as the sample settings, since collectAdvance writes the dialog's fields into an
    // existing record.
    AdvanceConfig out = sampleModule().m_advance;
    // The third argument true is the same flag that FieldsOutsideTheDialogKeepTheirValues shows
    // decides whether portMode is read from the form.
    EXPECT_EQ(collectAdvance(c.dialog, 0, true, f, out), c.expected);
  }
}

// Checks how the dialog's texts and list positions are turned into stored values.
TEST(AdvanceChecks, StoredForms) {
  AdvanceForm f = goodAdvance(AdvanceKind::CAdvance);
  f.bssidMode = 1;
  // The 12 digits are stored as six bytes in order: "001122334455" becomes 00 11 22 33 44 55.
  f.bssid = "001122334455";
  // The escape character text is read as hex: "1b" gives 27.
  f.escapeChar = "1b";
  // The test expects retryMode 1 to store retry 255, stop-bit position 1 to store 2 stop bits, and
  // baud position 7 to store 1200.
  f.retryMode = 1;
  f.stopBitsPosition = 1;
  f.baudPosition = 7;
  AdvanceConfig out = sampleModule().m_advance;
  ASSERT_EQ(collectAdvance(AdvanceKind::CAdvance, 0, false, f, out), std::nullopt);
  const unsigned char mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(std::memcmp(out.bssid.mac, mac, 6), 0);
  EXPECT_EQ(out.escapeChar, 27);
  EXPECT_EQ(out.retry, 255);
  EXPECT_EQ(out.UartType.stopBits, 2);
  EXPECT_EQ(out.UartType.baud, 1200);
  // Showing the stored record gives the BSSID back as the same 12 digits.
  EXPECT_EQ(advanceFormFrom(AdvanceKind::CAdvance, out).bssid, "001122334455");

  // A rate the list does not hold shows as 115200 and is stored as such on OK.
  AdvanceConfig odd = sampleModule().m_advance;
  // 230400 is not in the rate list, so the form shows position 0, and collecting that form
  // overwrites the record's rate with 115200.
  odd.UartType.baud = 230400;
  AdvanceForm shown = advanceFormFrom(AdvanceKind::CAdvance, odd);
  EXPECT_EQ(shown.baudPosition, 0);
  ASSERT_EQ(collectAdvance(AdvanceKind::CAdvance, 0, false, shown, odd), std::nullopt);
  EXPECT_EQ(odd.UartType.baud, 115200);
}

TEST(AdvanceChecks, FieldsOutsideTheDialogKeepTheirValues) {
  // The dialog of model 8 has no web server: its setting must survive OK.
  AdvanceConfig rec = sampleModule().m_advance;
  // Enables the web server on port 8080 in the record. The Tesk dialog has no web fields, so
  // collecting it must leave both values as they are.
  rec.web = {1, 8080};
  AdvanceForm f = goodAdvance(AdvanceKind::CAdvanceTesk);
  ASSERT_EQ(collectAdvance(AdvanceKind::CAdvanceTesk, 0, false, f, rec), std::nullopt);
  EXPECT_EQ(rec.web.enable, 1);
  EXPECT_EQ(rec.web.port, 8080);
  // The interface mode is read only from firmware that carries it.
  AdvanceConfig morv = sampleModule().m_advance;
  AdvanceForm mf = goodAdvance(AdvanceKind::CAdvanceMorv);
  // The edit sets portMode 2. With the third argument false the record keeps 0; with true the 2 is
  // taken.
  mf.portMode = 2;
  ASSERT_EQ(collectAdvance(AdvanceKind::CAdvanceMorv, 0, false, mf, morv), std::nullopt);
  EXPECT_EQ(morv.portMode, 0);
  ASSERT_EQ(collectAdvance(AdvanceKind::CAdvanceMorv, 0, true, mf, morv), std::nullopt);
  EXPECT_EQ(morv.portMode, 2);
}

// checkPage and checkAdvance run the page and dialog checks on a stored record instead of a form,
// and copy a passing record into their output.
TEST(RecordChecks, RecordsShownAndConfirmed) {
  ModuleConfig m = sampleModule();
  ModuleConfig confirmed;
  EXPECT_EQ(checkPage(PageKind::BaseConfig, m, confirmed), std::nullopt);
  // A passing record reaches confirmed, here with the sample SSID "office".
  EXPECT_STREQ(confirmed.ssid, "office");
  m.ssid[0] = '\0';
  EXPECT_EQ(checkPage(PageKind::BaseConfig, m, confirmed), Msg::SsidEmpty);
  m = sampleModule();
  // Record autoMode 0 is the value goodForm's automatic mode collects to, and here it makes the
  // port check run: 70000 exceeds 65535.
  m.autoMode = 0;
  m.autoLink.role = 0;
  m.autoLink.port = 70000;
  copyText(m.autoLink.host, "h");
  EXPECT_EQ(checkPage(PageKind::BaseConfig, m, confirmed), Msg::PortInvalid);

  AdvanceConfig adv = sampleModule().m_advance;
  AdvanceConfig out;
  EXPECT_EQ(checkAdvance(AdvanceKind::CAdvance, 0, false, adv, out), std::nullopt);
  // An escape time of 99 fails on CAdvance but passes on MorvB, which skips that check for records
  // too.
  adv.escapeTime = 99;
  EXPECT_EQ(checkAdvance(AdvanceKind::CAdvance, 0, false, adv, out), Msg::EscapeTimeRange);
  EXPECT_EQ(checkAdvance(AdvanceKind::CAdvanceMorvB, 0, false, adv, out), std::nullopt);
  adv = sampleModule().m_advance;
  // Country code 8 is one past the 0..7 range the Tesk dialog accepts.
  adv.countryCode = 8;
  EXPECT_EQ(checkAdvance(AdvanceKind::CAdvanceTesk, 0, false, adv, out), Msg::CountryRange);
}


// A plain list parameter travels from the record to its list and back
// through its row alone; a dialog without it keeps the record's value, a
// position the list does not hold comes back as the list's first entry.
TEST(PlainAdvanceFields, ShownFromTheRecordAndCollectedIntoIt) {
  // One row: the dialog, the gpio1Mode stored in the record, the list position typed in, and the
  // gpio1Mode expected after collecting.
  struct Case {
    AdvanceKind dialog;
    int stored;
    int edited;     // list position chosen; -1 leaves the form as shown
    int collected;  // gpio1Mode after OK
  };
  // Row examples: stored 7 is shown as "7" but collected as 0; typed 9 also gives 0, the list's
  // first entry; Tesk has no IOM row and keeps the stored 2.
  const Case cases[] = {
      {AdvanceKind::CAdvance, 1, 2, 2},     {AdvanceKind::CAdvanceAODV, 2, -1, 2}, {AdvanceKind::CAdvanceMorvB, 0, 1, 1},
      {AdvanceKind::CAdvance, 7, -1, 0},    {AdvanceKind::CAdvance, 1, 9, 0},      {AdvanceKind::CAdvanceTesk, 2, -1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.dialog) << " " << c.stored << " " << c.edited);
    AdvanceConfig record = sampleModule().m_advance;
    record.gpio1Mode = c.stored;
    AdvanceForm form = advanceFormFrom(c.dialog, record);
    // form.plain maps a verb to the text of its generated list control. IOM is missing from it
    // only in the Tesk dialog.
    const bool shown = form.plain.count(Verb::IOM) != 0;
    EXPECT_EQ(shown, c.dialog != AdvanceKind::CAdvanceTesk);
    if (shown) {
      EXPECT_EQ(form.plain[Verb::IOM], std::to_string(c.stored));
    }
    // When edited is -1 the form is collected exactly as shown, which checks the
    // record-to-form-to-record round trip on its own.
    if (c.edited >= 0) form.plain[Verb::IOM] = std::to_string(c.edited);
    AdvanceConfig out = record;
    ASSERT_EQ(collectAdvance(c.dialog, 0, false, form, out), std::nullopt);
    EXPECT_EQ(out.gpio1Mode, c.collected);
  }
}

// The other kinds of generated control, over rows given a widget here: a
// control's text is the value text of an int (hexadecimal where the verb
// sends it so) or the text as it stands, and comes back into the field; a
// number outside the row's bounds is kept as typed so the check before
// sending names it, a text is cut to its field.
TEST(GeneratedControls, ControlTextsTravelThroughTheRowsField) {
  // One row: the verb, the widget kind it is given, the text typed into the control, and the text
  // the control shows after collecting.
  struct Case {
    Verb verb;
    WidgetKind kind;
    const char* typed;
    const char* shownAfter;  // controlText of the collected record
  };
  // Row examples: "x" in a spin box gives 0; CHLL is written as hex, so "12" comes back as "0012";
  // the 40-character DNAME is cut to its first 32 characters; quotes and commas pass through
  // unchanged.
  const Case cases[] = {
      {Verb::ATLT, WidgetKind::SpinBox, "512", "512"},
      {Verb::ATLT, WidgetKind::SpinBox, "20000", "20000"},
      {Verb::ATLT, WidgetKind::SpinBox, "x", "0"},
      {Verb::CHLL, WidgetKind::SpinBox, "3fff", "3fff"},
      {Verb::CHLL, WidgetKind::SpinBox, "12", "0012"},
      {Verb::UPNP, WidgetKind::CheckBox, "1", "1"},
      {Verb::DNAME, WidgetKind::LineEdit, "a \"b\", c", "a \"b\", c"},
      {Verb::DNAME, WidgetKind::LineEdit, "0123456789012345678901234567890123456789", "01234567890123456789012345678901"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << paramRow(c.verb).text << " " << c.typed);
    // paramRow gives the verb's table row, and withWidget attaches the given control kind in the
    // advanced dialog. That lets takeControlText and controlText treat the row as that kind of
    // control.
    const ParamRow row = paramRow(c.verb).withWidget({c.kind, WidgetPlace::AdvanceDialog, 0, AdvanceGroup::Other,
                                                      ChoiceList::OnOff, {"x", "x"}});
    ModuleConfig record = sampleModule();
    takeControlText(row, c.typed, record);
    EXPECT_EQ(controlText(row, record), c.shownAfter);
  }
  // ATLT "20000" is kept as typed (second row). checkBeforeSend then refuses it with an English
  // message naming the verb.
  ModuleConfig outOfRange = sampleModule();
  takeControlText(paramRow(Verb::ATLT), "20000", outOfRange);
  const auto refusal = checkBeforeSend(Verb::ATLT, outOfRange, 0);
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->text(kEnglish), "Parameter 'ATLT' is out of range!");
}

// The timing sliders of the advanced dialogs: which box values move them,
// to where, and what a slider position writes into its box.
TEST(TimingSliders, BoxValuesMoveTheirSliderOnlyInsideTheirRange) {
  // One row: which slider, the text in its box, and the slider position expected (-1 when the box
  // value leaves the slider where it is).
  struct Case {
    int slider;  // index in timingSliders()
    const char* box;
    int position;  // -1: the slider stays
  };
  // Slider 0 has box range 100..10000 and position box/100 (199 gives 1). Slider 1 has range
  // 0..10000 and position box/50 (49 gives 0, 10000 gives 200). Slider 2 takes 32..1024 unchanged
  // and reads the leading digits of "64abc".
  const Case cases[] = {
      {0, "99", -1}, {0, "100", 1},    {0, "199", 1},   {0, "10000", 100}, {0, "10001", -1}, {0, "-100", -1},
      {0, "", -1},   {1, "0", 0},      {1, "49", 0},    {1, "50", 1},      {1, "10000", 200}, {1, "10001", -1},
      {2, "31", -1}, {2, "32", 32},    {2, "1024", 1024}, {2, "1025", -1}, {2, "64abc", 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.slider << " " << c.box);
    EXPECT_EQ(sliderPositionFor(timingSliders()[c.slider], c.box), c.position);
  }
  // Going from position to box reverses the scaling: 37 gives "3700", 200 gives "10000", and 33
  // stays "33".
  EXPECT_EQ(boxTextFor(timingSliders()[0], 37), "3700");
  EXPECT_EQ(boxTextFor(timingSliders()[1], 200), "10000");
  EXPECT_EQ(boxTextFor(timingSliders()[2], 33), "33");
  // Every slider's ends write values its box accepts on OK.
  for (int i = 0; i < kTimingSliderCount; ++i) {
    const TimingSlider& s = timingSliders()[i];
    for (int end : {s.low, s.high}) {
      const long value = readNumber(boxTextFor(s, end));
      EXPECT_GE(value, s.boxLow);
      EXPECT_LE(value, s.boxHigh);
    }
  }
}

}  // namespace
}  // namespace torvix::config

// The parameter verbs the configuration core reads and writes.
#pragma once

namespace torvix::config {

// Parameter verbs. The access-point variants (APSSID ...) are the same
// fields sent under another verb (the row's apText).
enum class Verb {
  SSID, BSSID, CHL, CHLL, ENCRY, KEY, WPRT, WBGR, NIP, UART, ATM, ATRM, WATC, ATPT, ATLT, ESPC, ESPT, WEBS,
  IOM, CMDM, WARM, WARC, PASS, PPPUSER, PPPPASS, IGMPIP, AODCFG, BRDSSID, DNS, WPSM, WREG, WWPS, DDNS,
  UPNP, DNAME, AOLM, PORTM,
  // The work type travels as WPRT too, but in its own field.
  WorkType,
  Count
};

}  // namespace torvix::config

// Labels of the model pages and of the advanced settings dialogs in both
// languages, for the widgets that show them.
#pragma once

#include "Catalogue.h"

namespace torvix::config {

enum class Label {
  // base pages
  WirelessSetting, Ssid, EncryMode, KeyType, KeyIndex, Key, Plaintext, NetworkSetting, EnableDhcp, StaticIp,
  SubnetMask, Gateway, DnsServer, WorkmodeSetting, AutoWorkmode, ProtocolType, CsMode, ServerAddress, Port,
  TcpTimeout, TimeoutRange, NetType, WorkType, LocalDnsName,
  // advanced settings dialogs
  AdvanceCaption, NetMode, BgMode, Bssid, Channel, AutoRetry, Roaming, CreateWhenMissing, MaxRate, ChannelList,
  SerialSetting, BaudRate, ParityBit, DataBit, StopBit, TransparentSetting, FramingPeriod, FramingLength,
  EscapeTime, EscapeCharacter, OtherSettings, EnableWebServer, WebPort, Command, Password, Ok, Cancel,
  AodvGroup, Signal, SignalRange, EnableSsidBroadcast, PowerSave, PortMode, Country, DdnsUser, DdnsPassword,
  DeviceName, AlwaysOnlineEnable, AlwaysOnlineEncrypt, AlwaysOnlineKey,
  Count
};

const char* labelText(Label label, Language language);

}  // namespace torvix::config

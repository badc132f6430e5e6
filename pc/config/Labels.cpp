/*
 * Holds the Chinese and English text of every fixed label in one constant table and looks a text
 * up by label and language. The table has exactly Label::Count entries, and a compile-time check
 * requires entry i to carry the label whose value is i. This lets labelText index the array
 * directly with the enum value instead of searching it.
 */
#include "Labels.h"

#include <array>
#include <cstddef>

namespace torvix::config {
namespace {

// One label and its two texts; the label is kept only so the order check can compare it with the
// entry's position.
struct Pair {
  Label label;
  Bilingual text;
};

// Sized by Label::Count: if an entry is missing, the default-filled ones at the end carry label 0
// and fail the order check.
constexpr std::array<Pair, static_cast<std::size_t>(Label::Count)> kLabels{{
    {Label::WirelessSetting, {"无线设置", "Wireless Setting"}},
    {Label::Ssid, {"网络名称:", "SSID:"}},
    {Label::EncryMode, {"安全模式:", "Encry Mode:"}},
    {Label::KeyType, {"密钥格式:", "Key Type:"}},
    {Label::KeyIndex, {"密钥索引:", "Key Index:"}},
    {Label::Key, {"密钥:", "Key:"}},
    {Label::Plaintext, {"明文显示", "Plaintext"}},
    {Label::NetworkSetting, {"网络设置", "Network Setting"}},
    {Label::EnableDhcp, {"启用DHCP", "Enable DHCP"}},
    {Label::StaticIp, {"IP地址:", "Static IP Addr:"}},
    {Label::SubnetMask, {"子网掩码:", "Subnet Mask:"}},
    {Label::Gateway, {"网关地址:", "Gateway Addr:"}},
    {Label::DnsServer, {"DNS服务器:", "DNS Addr:"}},
    {Label::WorkmodeSetting, {"工作模式设置", "Workmode Setting"}},
    {Label::AutoWorkmode, {"启用自动工作模式", "Auto Workmode"}},
    {Label::ProtocolType, {"协议类型:", "ProtocolType:"}},
    {Label::CsMode, {"C/S模式:", "C/S Mode:"}},
    {Label::ServerAddress, {"服务器地址:", "ServerAddr:"}},
    {Label::Port, {"端口号:", "Port:"}},
    {Label::TcpTimeout, {"TCP连接超时:", "TCP Time Out:"}},
    {Label::TimeoutRange, {"秒(范围0～10000000,0表示总是)", "s(0～10000000,0 means always)"}},
    {Label::NetType, {"网络类型:", "Net Type:"}},
    {Label::WorkType, {"工作类型:", "Work Type:"}},
    {Label::LocalDnsName, {"本机域名", "Local DNS Name:"}},
    {Label::AdvanceCaption, {"高级设置", "Advance Configurations"}},
    {Label::NetMode, {"网络模式:", "NetMode:"}},
    {Label::BgMode, {"BG模式:", "BG Mode:"}},
    {Label::Bssid, {"BSSID:", "BSSID:"}},
    {Label::Channel, {"信道:", "Channel:"}},
    {Label::AutoRetry, {"自动重连:", "Auto-Retry:"}},
    {Label::Roaming, {"无线漫游:", "Roaming:"}},
    {Label::CreateWhenMissing, {"网络不存在时自动创建", "Created when Net doesn't exist"}},
    {Label::MaxRate, {"最大速率:", "Max Rate:"}},
    {Label::ChannelList, {"信道列表:", "Channel List:"}},
    {Label::SerialSetting, {"串口设置", "Serial Setting"}},
    {Label::BaudRate, {"波特率:", "Baud Rate:"}},
    {Label::ParityBit, {"校验位:", "Parity Bit:"}},
    {Label::DataBit, {"数据位:", "Data Bit:"}},
    {Label::StopBit, {"停止位:", "Stop Bit:"}},
    {Label::TransparentSetting, {"透明模式设置", "Transparent mode Setting"}},
    {Label::FramingPeriod, {"自动组帧周期:", "Framing Cyclist:"}},
    {Label::FramingLength, {"自动组帧长度:", "Framing Length:"}},
    {Label::EscapeTime, {"逃逸时间:", "Escape Time:"}},
    {Label::EscapeCharacter, {"逃逸字符(0X):", "Escape Character(0X):"}},
    {Label::OtherSettings, {"其它", "Other Settings"}},
    {Label::EnableWebServer, {"启用内部WEB服务器", "Enable internal WEB server"}},
    {Label::WebPort, {"端口号:", "Port:"}},
    {Label::Command, {"指令模式:", "Command:"}},
    {Label::Password, {"系统密码:", "Password:"}},
    {Label::Ok, {"确认", "OK"}},
    {Label::Cancel, {"取消", "Cancel"}},
    {Label::AodvGroup, {"AODV参数", "AODV Parameter"}},
    {Label::Signal, {"Signal:", "Signal:"}},
    {Label::SignalRange, {"0-不启用,门限阈值[-100，-1]", "0-Unable,Threshold[-100，-1]"}},
    {Label::EnableSsidBroadcast, {"启用SSID广播", "Enable SSID broadcast"}},
    {Label::PowerSave, {"节能参数:", "Power Save:"}},
    {Label::PortMode, {"接口模式:", "Port Mode:"}},
    {Label::Country, {"国家地区:", "Country:"}},
    {Label::DdnsUser, {"用户名:", "User:"}},
    {Label::DdnsPassword, {"密码:", "Password:"}},
    {Label::DeviceName, {"设备名称:", "Device Name:"}},
    {Label::AlwaysOnlineEnable, {"启用:", "Enable:"}},
    {Label::AlwaysOnlineEncrypt, {"加密:", "Encry:"}},
    {Label::AlwaysOnlineKey, {"密钥:", "Password:"}},
}};

// Runs at compile time; returns false as soon as any entry's label differs from its index.
constexpr bool inEnumOrder() {
  for (std::size_t i = 0; i < kLabels.size(); ++i)
    if (static_cast<std::size_t>(kLabels[i].label) != i) return false;
  return true;
}
static_assert(inEnumOrder(), "labels must be listed in the order of Label");

}  // namespace

const char* labelText(Label label, Language language) {
  // Indexes without a bounds check, so `label` must be below Label::Count; Bilingual::in then
  // picks the text for the language.
  return kLabels[static_cast<std::size_t>(label)].text.in(language);
}

}  // namespace torvix::config

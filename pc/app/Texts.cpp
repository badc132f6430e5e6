/*
 * Keeps the bilingual text table indexed by TextId and returns a text in the chosen language,
 * optionally with one integer formatted into it. A compile-time check proves that the table holds
 * exactly one entry per id, in id order. Because of that check, Text can use the id directly as an
 * array index instead of searching.
 */
#include "Texts.h"

#include <cstdio>
#include <vector>

namespace torvix::app {
namespace {

// One table entry: the id it belongs to and its two texts.
struct TextPair {
  TextId id;
  Bilingual text;
};

// In TextId order; checked once below.
constexpr TextPair kTexts[] = {
    {TextId::WindowTitle, {"Torvix 配置管理程序 V1.0.11", "Torvix Configuration  V1.0.09"}},
    {TextId::ChannelLabel, {"信道:", "Channel:"}},
    {TextId::WirelessGroup, {"无线连接", "Wireless"}},
    {TextId::WirelessSetButton, {"设置", "Set"}},
    {TextId::ModifyAll, {"批量修改", "Modify All"}},
    {TextId::SearchButton, {"搜索模块", "Search"}},
    {TextId::LanguageGroup, {"语言选择", "Language"}},
    {TextId::EnterTransparent, {"进入透传模式", "Enter to Transparent"}},
    {TextId::ComClose, {"关闭串口", "Com Close"}},
    {TextId::ComSelectionGroup, {"端口选择", "Com Selection"}},
    {TextId::PortLabel, {"端口:", "Port:"}},
    {TextId::PortSetButton, {"设置", "Set"}},
    {TextId::AutoSearch, {"自动搜索", "Auto Search"}},
    {TextId::ChineseRadio, {"中文", "中文"}},
    {TextId::EnglishRadio, {"English", "English"}},
    {TextId::ComboClose, {"关闭", "Close"}},
    {TextId::ComboAuto, {"自动", "Auto"}},
    {TextId::ColumnNumber, {"序号", "No."}},
    {TextId::ColumnInterface, {"接口", "IF"}},
    {TextId::ColumnPort, {"端口", "Port"}},
    {TextId::ColumnDeviceId, {"设备ID", "Device ID"}},
    {TextId::TabConfiguration, {"配置参数", "Configuration"}},
    {TextId::TabFunctionTest, {"功能测试", "Function Test"}},
    {TextId::TabSystemInfo, {"系统信息", "System Info"}},
    {TextId::TabSmartConfig, {"一键配置", "Smart Config"}},
    {TextId::SelectDeviceType, {"请使能设备类型,串口或无线设置！",
     "Plesase select the device type, com setting or wireless setting！"}},
    {TextId::NoDeviceFound,
     {"没有搜索到设备!\t可能原因如下:\r\n1.串口被占用;                  \r\n2.设备没有连接;                  \r\n3."
     "尝试退出透传模式              ",
     "Can not find the device!    The possible reasons are as follows :\r\n1.Com is invalid;                  \r\n2.The "
     "device is not connected.  "}},
    {TextId::SwitchQuestion, {"确定切换到设备%d ?", "Switch to the device  %d?"}},
    {TextId::SwitchFailed, {"切换失败，请重新搜索设备！", "Switch failed  please search the device again!"}},
    {TextId::GetDeviceFailed, {"获取模块失败，请重新搜索模块！",
     "Get device response failed,please search the device again!"}},
    {TextId::TransparentQuestion, {"设备进入透传模式，程序将退出，是否确定？",
     "The device is runing in  the transparent transmission mode and the program will quit ,Yes or No? "}},
    {TextId::UnsavedEditsQuestion, {"修改的参数还没有提交到模块，确定退出吗？",
     "The edited parameters have not been written to the module. Quit anyway?"}},
    {TextId::BatchTitle, {"批量修改", "Modify All"}},
    {TextId::BatchColumnPort, {"端口", "Port"}},
    {TextId::BatchColumnMac, {"设备ID", "Device ID"}},
    {TextId::BatchColumnState, {"状态", "State"}},
    {TextId::BatchColumnResult, {"结果", "Result"}},
    {TextId::BatchStop, {"停止", "Stop"}},
    {TextId::BatchClose, {"关闭", "Close"}},
    {TextId::WlSetTitle, {"无线设置", "Wireless Setting"}},
    {TextId::WlSetPassword, {"系统密码", "Password:"}},
    {TextId::WlSetFixMac, {"指定Mac地址", "Fix MAC Address"}},
    {TextId::WlSetOk, {"确定", "OK"}},
    {TextId::WlSetCancel, {"取消", "Cancel"}},
    {TextId::WlSetPasswordLength, {"系统密钥长度不为6！", "The system password length must be 6!"}},
    {TextId::WlSetBadMac, {"请输入正确的MAC地址！", "Please enter the right mac address"}},
    {TextId::SeriesSetTitle, {"串口设置", "Serial Setting"}},
    {TextId::SeriesSetBaudRate, {"波特率:", "Baud Rate:"}},
    {TextId::SeriesSetParity, {"校验位:", "Parity Bit:"}},
    {TextId::SeriesSetDataBit, {"数据位:", "Data Bit:"}},
    {TextId::SeriesSetStopBit, {"停止位:", "Stop Bit:"}},
    {TextId::ParityNone, {"无校验", "None"}},
    {TextId::ParityOdd, {"奇校验", "Odd"}},
    {TextId::ParityEven, {"偶校验", "Even"}},
    {TextId::SeriesSetOk, {"确认", "OK"}},
    {TextId::SeriesSetCancel, {"取消", "Cancel"}},
};

// True only when there are exactly Count entries and the entry at position i has id i.
constexpr bool tableInIdOrder() {
  if (std::size(kTexts) != static_cast<std::size_t>(TextId::Count)) return false;
  for (std::size_t i = 0; i < std::size(kTexts); ++i) {
    if (static_cast<std::size_t>(kTexts[i].id) != i) return false;
  }
  return true;
}
// Adding an id without an entry, or inserting an entry out of order, stops the build here rather
// than showing the wrong text at run time.
static_assert(tableInIdOrder(), "every text id has exactly one entry, in id order");

}  // namespace

const char* Text(TextId id, Language language) {
  const auto index = static_cast<std::size_t>(id);
  // An id outside the table, such as Count itself, gives an empty string instead of reading past
  // the array.
  if (index >= std::size(kTexts)) return "";
  return kTexts[index].text.in(language);
}

std::string TextWithNumber(TextId id, Language language, int number) {
  const char* format = Text(id, language);
  // A call with a null buffer and size zero only measures the formatted length. A negative result
  // means formatting failed, and the unformatted text is returned. The text is used as the format,
  // so it must contain at most one integer conversion; a text with none comes back unchanged.
  const int length = std::snprintf(nullptr, 0, format, number);
  if (length < 0) return format;
  // One extra byte is allocated for the terminating null that snprintf writes. For example, a
  // single %d given 12 adds two characters in place of the conversion.
  std::vector<char> text(static_cast<std::size_t>(length) + 1);
  std::snprintf(text.data(), text.size(), format, number);
  return std::string(text.data(), static_cast<std::size_t>(length));
}

}  // namespace torvix::app

/*
 * Maps each Msg to its Chinese and English texts through one constant table that is indexed
 * directly by the enum value. A compile-time check makes sure every row's Msg equals its position,
 * so no search is needed at run time. batchMessage formats the templates that carry a module
 * number. For the get and set error templates it orders the name and number arguments by language,
 * because the Chinese texts take the name first and the English texts take the number first.
 */
#include "Messages.h"

#include <array>
#include <cstdio>

namespace torvix::config {
namespace {

// One table row; msg is kept only so the order check can compare it with the row's position.
struct Pair {
  Msg msg;
  Bilingual text;
};

// The array is sized by Msg::Count. If a row is missing, the trailing rows are zero-initialised,
// their msg reads as 0 and no longer matches their position, so the static_assert fails. An extra
// row does not compile at all.
constexpr std::array<Pair, static_cast<std::size_t>(Msg::Count)> kTexts{{
    {Msg::SsidEmpty, {"请输入SSID！", "Please input the SSID！"}},
    {Msg::PppUserEmpty, {"请输入PPP用户名！", "Please input the PPP User Name!"}},
    {Msg::PppPasswordEmpty, {"请输入PPP密码！", "Please input the PPP Password"}},
    {Msg::TimeoutInvalid, {"请输入正确的自动工作模式中连接超时时间！",
     "Please enter the right connect overtime time of automatic working mode ！"}},
    {Msg::TimeoutInvalidAlt, {"请输入正确的自动工作模式中连接超时时间!",
     "Please enter the right connect overtime time of automatic working mode ！"}},
    {Msg::HostEmpty, {"请输入自动工作模式中服务器地址！", "Please enter the automatic working mode server address!"}},
    {Msg::PortInvalid, {"请输入正确的自动工作模式端口号(1-65535)！",
     "Please input the right automatic working mode socket(1-65535)！"}},
    {Msg::IpEmpty, {"IP地址不能为空！", "IP Address can't be empty!"}},
    {Msg::MaskEmpty, {"子网掩码不能为空！", "Subnet Mask can't be empty!"}},
    {Msg::GatewayEmpty, {"网关地址不能为空！", "Gateway Address can't be null!"}},
    {Msg::DnsEmpty, {"DNS服务器不能为空！", "DNS Server Address can't be empty!"}},
    {Msg::BssidInvalid, {"请输入正确的BSSID！", "Please input the right BSSID  "}},
    {Msg::WebPortInvalid, {"请输入正确的内部WEB服务器端口号(1-65535)！",
     "Please input the right internal WEB server socket(1-65535)!"}},
    {Msg::EscapeCharInvalid, {"逃逸字符格式为两个十六进制数！", "Escape character is two hexadecimal number! "}},
    {Msg::EscapeTimeRange, {"逃逸时间大小要在100和10000ms之间！", "Escape time size is between 100ms and 10000ms !"}},
    {Msg::FramePeriodRange, {"自动组帧周期大小要在0和10000ms之间！",
     "Automatic group frame cycle size is between 100ms and 10000ms!"}},
    {Msg::FramePeriodNotBelowEscape, {"自动组帧周期大小要小于逃逸时间！",
     "Automatic group frame cycle size is less than the escape time !"}},
    {Msg::FrameLengthRange, {"自动组帧长度大小要在32和1024之间！",
     "Automatic group frame length size is between 32 and 1024!"}},
    {Msg::RetryRange, {"重连次数范围为1到254次！", "Reconnection frequency is between 1 to 254 times!"}},
    {Msg::PasswordLength, {"系统密钥长度不为6！", "The system password length must be 6!"}},
    {Msg::SignalRange, {"Signal门限阈值为[-1,-100]!", "Signal threshold is [-1,-100]!"}},
    {Msg::CountryRange, {"国家地区代码仅支持0~7！", "Country code is only support 0~7！"}},
    {Msg::PinLength, {"PIN的长度只能为4或者8", "The PIN's length must be 4 or 8！"}},
    {Msg::DdnsAccount, {"请输入正确的DDNS用户名及密码！", "Please input the right DDNS user name and password！"}},
    {Msg::AlwaysOnlineKey, {"Always Online模式的密钥长度固定为8!",
     "Please check always online's password,\tthis parameter's length is 8 "}},
    {Msg::GetError, {"参数'%s'读取出错,", "Parameters '%s' get error,"}},
    {Msg::SetError, {"参数'%s'设置出错,", "Parameter '%s' setting error,"}},
    {Msg::ConfirmModifyAll, {"确认对所有模块进行参数修改？", "Are you sure to modify all the modules' parameters？"}},
    {Msg::FlashError, {"更新到FLASH出错,", "Update to FLASH error,"}},
    {Msg::WirelessErrorEnable, {"无线连接出错!", "Wireless connection error！"}},
    {Msg::WirelessErrorDisable, {"无线连接出错！", "Wireless connection error！"}},
    {Msg::NothingToModify, {"没有可以修改的参数！", "No valid parameters to modify!"}},
    {Msg::SwitchDeviceError, {"切换设备出错，请重新搜索！", "Switching device error, please search again ！"}},
    {Msg::BatchGetError, {"参数'%s'读取设备%d时出错,", "Get %d device parameter '%s' error,"}},
    {Msg::BatchSetError, {"参数'%s'设置设备%d时出错,", "Set %d device Parameter '%s' setting error,"}},
    {Msg::BatchFlashError, {"更新设备%d到FLASH时出错,", "Update %d device to the FLASH error,"}},
    {Msg::BatchNothingToModify, {"设备%d没有可以修改的参数！", "%d device have not valid parameter to modify!"}},
    {Msg::ModifyComplete, {"修改参数完成！", "Modify parameter complete！"}},
    {Msg::ConfirmRecovery, {"确定恢复出厂设置？", "Do you want to recover factory setting?"}},
    {Msg::RecoveryFailed, {"恢复出厂设置失败,", "Recovery Factory failed,"}},
    {Msg::RecoverySucceeded, {"恢复出厂设置成功，请重新搜索模块！", "Recovery Factory Success，Please search module again！"}},
    {Msg::FixCompleteText, {"修改参数完成,复位之后生效！", "Modify parameter completed,it will valid after reset!"}},
    {Msg::ResetNow, {"立即复位", "Reset Now"}},
    {Msg::ResetLater, {"稍后手动复位", "Reset Later"}},
    {Msg::BatchModelMismatch, {"设备%d的型号与当前页面不符，已跳过！", "%d device is of another model, skipped!"}},
    {Msg::BatchFailedModules, {"修改参数未全部完成，出错的设备：%s", "Modify parameter incomplete, failed devices: %s"}},
    {Msg::ModifyIncomplete, {"部分参数修改失败！", "Some parameters were not modified!"}},
    {Msg::FailureListHead, {"以下参数可能存在异常，请您核对后再次提交修改！\r\n",
     "There's someting wrong in these parameter,please check it and Modify again！\r\n"}},
    {Msg::ButtonRefresh, {"刷新参数", "Refresh"}},
    {Msg::ButtonModify, {"提交修改", "Modify"}},
    {Msg::ButtonRecovery, {"恢复出厂", "Recovery"}},
    {Msg::ButtonImport, {"导入参数", "Import"}},
    {Msg::ButtonExport, {"导出参数", "Export"}},
    {Msg::ButtonAdvance, {"高级设置", "Advance"}},
    {Msg::NotesCaption, {"提示", "Notes"}},
    {Msg::ButtonOk, {"确定", "OK"}},
    {Msg::ButtonCancel, {"取消", "Cancel"}},
    {Msg::AddressInvalid, {"请输入正确的%s！", "Please input the right %s!"}},
    {Msg::KeyFormatInvalid, {"%s与密钥类型不符：HEX密钥只能含0-9、A-F，且长度须符合安全模式！",
     "The %s does not fit its key type: a HEX key holds only 0-9, A-F, and its length must suit the security mode!"}},
    {Msg::ValueNotSendable, {"参数'%s'含有不能发送的字符（引号、回车、换行或空字符）！",
     "Parameter '%s' holds a character that cannot be sent (quote, CR, LF or NUL)!"}},
    {Msg::WrittenAndSaved, {"以下参数已写入模块并已保存到FLASH：%s", "These values reached the module and were saved to FLASH: %s"}},
    {Msg::WrittenNotSaved, {"以下参数已写入模块，但未保存到FLASH：%s", "These values reached the module but were not saved to FLASH: %s"}},
    {Msg::ValueOutOfRange, {"参数'%s'的值超出范围！", "Parameter '%s' is out of range!"}},
    {Msg::SsidTooLong, {"SSID最长为32个字符！", "The SSID can't be longer than 32 characters!"}},
}};

// Runs at compile time and walks every row, failing at the first row whose msg differs from its
// index.
constexpr bool inEnumOrder() {
  for (std::size_t i = 0; i < kTexts.size(); ++i)
    if (static_cast<std::size_t>(kTexts[i].msg) != i) return false;
  return true;
}
// Adding a Msg without a row in the same place in this table stops the build here.
static_assert(inEnumOrder(), "texts must be listed in the order of Msg");

}  // namespace

const char* messageText(Msg msg, Language language) {
  // The order check guarantees that the enum's value lands on the matching row.
  return kTexts[static_cast<std::size_t>(msg)].text.in(language);
}

// For example, BatchGetError with name "SSID" and number 3 gives "参数'SSID'读取设备3时出错," in Chinese
// and "Get 3 device parameter 'SSID' error," in English.
std::string batchMessage(Msg msg, Language language, const std::string& name, int moduleNumber) {
  const char* fmt = messageText(msg, language);
  // snprintf cuts any longer result to 511 bytes plus the terminator.
  char buf[512];
  // The Chinese get and set templates read %s then %d, and the English ones read %d then %s, so
  // the argument order must follow the language.
  const bool nameFirst = language == kChinese;
  if (msg == Msg::BatchGetError || msg == Msg::BatchSetError) {
    if (nameFirst)
      std::snprintf(buf, sizeof buf, fmt, name.c_str(), moduleNumber);
    else
      std::snprintf(buf, sizeof buf, fmt, moduleNumber, name.c_str());
  } else {
    // BatchFlashError, BatchNothingToModify and BatchModelMismatch each hold a single %d, so only
    // the number is passed and name goes unused.
    std::snprintf(buf, sizeof buf, fmt, moduleNumber);
  }
  // Copied into the returned std::string, because buf ends with the call.
  return buf;
}

}  // namespace torvix::config

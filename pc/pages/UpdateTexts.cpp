/*
 * Maps each firmware-update message to its text in the chosen language by indexing a fixed table
 * of Chinese and English pairs with the message's enum value.
 */
#include "UpdateTexts.h"

namespace torvix::pages {
namespace {

// Rows follow the order of UpdateText, whose value picks the row, so a new message needs its row
// at the same position; the ErrorAt row keeps its %d for printf-style formatting.
constexpr Bilingual kTexts[] = {
    {"不能打开文件！", "Can not open the file！"},
    {"请选择正确的文件进行下载！", "Please choose the right file to update！"},
    {"CRC校验错误！请选择正确的文件进行下载！", "CRC check error！Please choose the right file to update！"},
    {"下载模式不正确，", "Update mode is not right,"},
    {"设置下载模式失败，", "Update mode set failed,"},
    {"升级固件完成.", "Update firmware is finished."},
    {"升级固件停止.", "Update firmware is stopped."},
    {"升级固件出错，出错位置为%d,", "Update firmware error, the error position is %d,"},
    {"升级默认出厂参数完成.", "Update default factory parameters is finished."},
    {"升级默认出厂参数停止.", "Update default factory parameters is stopped."},
    {"升级默认出厂参数出错.", "Update default factory parameters error."},
    {"模块未进入引导程序.", "the module did not enter its boot loader."},
};

}  // namespace

const char* UpdateTextFor(UpdateText id, Language language) { return kTexts[static_cast<int>(id)].in(language); }

}  // namespace torvix::pages

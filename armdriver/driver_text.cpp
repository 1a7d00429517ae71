#include "armdriver/driver_text.h"

#include <map>
#include <utility>

#include "platform/codepage.h"

namespace quillon::arm {

namespace {
const std::map<int, std::pair<const char*, const char*>>& Texts() {
    static const std::map<int, std::pair<const char*, const char*>> texts{
        {2, {"No chip found", "未找到芯片"}},
        {3, {"UNKONW CHIP", "未知芯片"}},
        {5, {"No QUILLON found", "未找到 QUILLON 仿真器"}},
        {6, {"No ARM chip found", "不是 ARM 系列芯片"}},
        {7, {"IDCODE not match", "芯片识别码不匹配"}},
        {8, {"Communcation error", "通信错"}},
        {9, {"Chip RESET error", "芯片复位错误"}},
        {20, {"Update Breakpoint ...", "更新断点 ..."}},
        {191, {"Breakpoints > ", "断点数 > "}},
        {192, {"Ignore: ", "以下断点被忽略: "}},
        {193, {" or can not set hardware breakpoint on this address", "或该地址不能设置硬件断点"}},
    };
    return texts;
}
}  // namespace

Language DetectLanguage() { return platform::AnsiCodePageIs936() ? Language::Chinese : Language::English; }

std::string DriverText(int n, Language language) {
    auto it = Texts().find(n);
    if (it == Texts().end()) return language == Language::Chinese ? "内部错误: 未定义错误" : "undefined error";
    return language == Language::Chinese ? it->second.second : it->second.first;
}

}  // namespace quillon::arm

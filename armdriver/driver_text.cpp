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
        {134, {"Reset and Run", "复位并运行"}},
        {150, {"Unknow", "未知存贮器"}},
        {151, {"On-chip Flash", "片上闪存"}},
        {152, {"Ext. Flash 8-bit", "片外闪存, 8 位总线"}},
        {153, {"Ext. Flash 16-bit", "片外闪存, 16 位总线"}},
        {154, {"Ext. Flash 32-bit", "片外闪存, 32 位总线"}},
        {155, {"Ext. Flash Device on SPI", "片外闪存, SPI总线"}},
        {159, {"Algorithm run fail", "编程算法运行错误"}},
        {160, {"Overlapping of Algorithms at address: ", "编程算法重复, 地址: "}},
        {161, {"No Algorithm found for address: ", "未找到编程算法, 地址: "}},
        {164, {"Flash Erase failed.", "闪存擦除失败。"}},
        {165, {"Flash Erase Done.\r\n", "闪存擦除成功。\r\n"}},
        {166, {"Algorithm file error: ", "编程算法文件错误: "}},
        {167, {"Algorithm type error", "编程算法类型不对"}},
        {168, {"Programing...", "正在编程..."}},
        {169, {"Flash Write Failed at ", "闪存编程失败: "}},
        {170, {"Flash Write Done: ", "闪存编程成功: "}},
        {171, {" bytes programmed.\r\n", " 字节被编程。\r\n"}},
        {172, {"Verifying...", "正在校验..."}},
        {173, {"Flash Verify Failed at ", "闪存校验失败: "}},
        {174, {"Flash Verify Done: ", "闪存校验成功: "}},
        {175, {" bytes verified.\r\n", " 字节被校验。\r\n"}},
        {176, {"Error Loading Algorithm to RAM", "将算法程序调入 RAM 时出错"}},
        {177, {"Erasing...", "正在擦除..."}},
        {179, {"Program Algorithm too large: ", "编程算法太大: "}},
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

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
        // The options dialog and its small dialogs.
        {100, {"QUILLON ARM Driver Setup", "QUILLON ARM 驱动程序设置"}},
        {101, {"Torvane II", "Torvane II 仿真器"}},
        {103, {"Serial No", "序列号"}},
        {104, {"Firmware", "固件版本"}},
        {105, {"Software", "软件版本"}},
        {106, {"Target Volt", "目标电压"}},
        {108, {"Clock", "时钟"}},
        {110, {"Chip", "芯片"}},
        {111, {"ID CODE", "识别码"}},
        {112, {"Device Name", "器件名称"}},
        {113, {"Device Type", "器件类型"}},
        {114, {"Chip Configuration", "芯片配置"}},
        {115, {"Automatic Detect", "自动检测"}},
        {116, {"Manual Configuration", "手动配置"}},
        {117, {"Read ID CODE", "读识别码"}},
        {118, {"Advanced", "高级"}},
        {120, {"Cache Option", "缓存选项"}},
        {122, {"Cache Memory", "缓存存储器"}},
        {123, {"Cache Code", "缓存代码"}},
        {124, {"Erase select", "擦除选择"}},
        {125, {"Erase Full Chip", "整片擦除"}},
        {126, {"Erase Sector", "扇区擦除"}},
        {127, {"Do not Erase", "不擦除"}},
        {128, {"RAM for Algorithm", "编程算法使用的 RAM"}},
        {132, {"Program", "编程"}},
        {133, {"Verify", "校验"}},
        {135, {"Description", "描述"}},
        {136, {"Device Type", "器件类型"}},
        {140, {"Add", "添加"}},
        {142, {"OK", "确定"}},
        {143, {"Cancel", "取消"}},
        {144, {"Help", "帮助"}},
        {145, {"Start:", "起始:"}},
        {146, {"Size:", "大小:"}},
        {147, {"Add", "添加"}},
        {148, {"Remove", "删除"}},
        {149, {"Add Flash Programming Algorithm", "添加闪存编程算法"}},
        {156, {"Address Range", "地址范围"}},
        {157, {"Offset:", "偏移:"}},
        {158, {"Offset", "偏移"}},
        {178, {"Verify Code Load", "下载代码时校验"}},
        {180, {"Setting", "设置"}},
        {181, {"Endian", "字节序"}},
        {182, {"LittleEndian", "小端"}},
        {183, {"BigEndian", "大端"}},
        {190, {"Enable Software BP", "允许软件断点"}},
        {200, {"Connect", "连接"}},
        {201, {"Normal", "正常连接"}},
        {202, {"with Pre-reset", "连接前复位"}},
        {203, {"Under reset", "复位状态下连接"}},
        {210, {"Reset", "复位"}},
        {211, {"Auto Detect", "自动检测"}},
        {212, {"Core & peripherals", "内核和外设"}},
        {213, {"Core", "内核"}},
        {214, {"Reset Pin", "复位引脚"}},
        {215, {"Halt after bootloader", "引导程序之后停止"}},
        {216, {"Halt before bootloader", "引导程序之前停止"}},
        {230, {"Port", "端口"}},
        {240, {"Power Output", "电源输出"}},
        {241, {"Do not output", "不输出"}},
        {242, {"Output (10m ON delay)", "输出 (接通延时 10m)"}},
        {243, {"Output (20m ON delay)", "输出 (接通延时 20m)"}},
        {244, {"Output (50m ON delay)", "输出 (接通延时 50m)"}},
        {245, {"Output (100m ON delay)", "输出 (接通延时 100m)"}},
        {246, {"Output (200m ON delay)", "输出 (接通延时 200m)"}},
        {247, {"Output (500m ON delay)", "输出 (接通延时 500m)"}},
        {248, {"Output (1000m ON delay)", "输出 (接通延时 1000m)"}},
        {260, {"Algorithm directory", "编程算法目录"}},
        {262, {"Browse...", "浏览..."}},
        {350, {"Debug", "调试"}},
        {352, {"Flash Download", "闪存下载"}},
        {2120, {"Can not connect to the update server ", "无法连接更新服务器 "}},
        {2121, {"No updated need", "没有更新"}},
        {2122, {"Need update, update now?", "有更新, 立即退出进行更新吗?"}},
        {2123, {"Update", "更新"}},
        {2124, {"The updater can not be started: ", "更新程序无法启动: "}},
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

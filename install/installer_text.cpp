#include "install/installer_text.h"

#include "platform/codepage.h"

namespace quillon::install {

namespace {

struct Row {
    int number;
    const char* chinese;
    const char* english;
};

constexpr Row kTexts[] = {
    {137, "目标路径", "Destination"},
    {138, "好", "OK"},
    {139, "取消", "Cancel"},
    {140, "帮助", "Help"},
    {145, "浏览...", "Browse..."},
    {149, "安装 KEIL 驱动", "Install Keil Driver"},
    {151, "不能写入 KEIL\\TOOLS.INI, 驱动安装失败", "Can not modify KEIL\\TOOLS.INI, Install Driver failed"},
    {153, "KEIL 驱动已安装成功\r\n请在KEIL软件中选择相应的 TV2 驱动程序\"\r\n",
     "KEIL Driver installed\r\nPlease select TV2 driver in Keil/Option/Debug\r\n"},
    {164, "安装", "Install"},
    {165, "请先安装 Keil 软件", "Install Keil software first"},
    {180, "我使用的是正版WIN系统", "My window is official version"},
    {181, "非正版系统可能会缺少系统文件usbser.sys, 我们试着补齐，但不保证正确",
     "none official version may miss usbser.sys, we try create one"},
    {200, "驱动程序未找到: ", "Driver File not found: "},
};

}  // namespace

Language SystemLanguage() { return platform::AnsiCodePageIs936() ? Language::Chinese : Language::English; }

std::string InstallerText(int number, Language language) {
    for (const Row& row : kTexts)
        if (row.number == number) return language == Language::Chinese ? row.chinese : row.english;
    return language == Language::Chinese ? "内部错误: 未定义错误" : "undefined error";
}

std::string InstallerText(DeviceText text, Language language) {
    bool zh = language == Language::Chinese;
    switch (text) {
        case DeviceText::Installed:
            return zh ? "仪器的 USB 设备访问规则已安装: " : "Instrument device access installed: ";
        case DeviceText::InstallFailed:
            return zh ? "仪器的 USB 设备访问规则安装失败: " : "Instrument device access not installed: ";
        case DeviceText::NoElevation:
            return zh ? "需要管理员权限: 请在桌面会话中使用 pkexec, 或在终端中使用 sudo 运行"
                      : "Administrator rights needed: run from a desktop session (pkexec) or from a terminal (sudo)";
        case DeviceText::CopyFailed: return zh ? "不能复制驱动程序: " : "Can not copy driver file: ";
    }
    return {};
}

}  // namespace quillon::install

/*
 * Builds the analyser window's texts from its state. Captions picks the run buttons' captions and
 * status hints by mode. PopupMenu decides which popup entries show at a pointer and names them.
 * RenameDialog puts the old name into the caption. Fields not set here keep their header defaults.
 */
#include "analyzer/texts.h"

namespace quillon::analyzer {

WindowCaptions Captions(AnalyzerModeKind mode) {
    WindowCaptions c;
    if (mode == AnalyzerModeKind::LogicAnalyzer) {
        c.sCONDHint = "剩余触发次数";
        c.sDELAYHint = "剩余存贮器";
        c.bSetLA = "触发设置...";
        c.bStopLA = "终止逻辑分析仪";
        c.bRunLA = "启动逻辑分析仪";
    } else {
        c.sCONDHint = "当前位置";
        c.sDELAYHint = "波形长度";
        c.bSetLA = "设置波形...";
        c.bStopLA = "终止波形发生";
        c.bRunLA = "启动波形发生";
    }
    return c;
}

PopupMenuTexts PopupMenu(const AnalyzerState& s, int x, int y, int bitmapWidth, int groupTop) {
    PopupMenuTexts m;
    const SignalGroup& g = s.groups[0];
    bool analyzer = s.AnalyzerMode == AnalyzerModeKind::LogicAnalyzer;
    // Only a pointer inside the first group's band shows the bus item, with 8 pixels of margin at
    // the left, right and top.
    if (x > 0 && x < bitmapWidth - 8 && y > groupTop + 8 && y < groupTop + g.height + 8) {
        m.E_C_BusVisible = true;
        if (g.AsBus) {
            m.E_C_Bus = "展开: " + g.name;
        } else {
            m.E_C_Bus = "收缩: " + g.name;
            // Each channel takes an eighth of the group's height, at least 1 pixel, and row 0 is
            // channel 7. For example, height 80 and y = groupTop + 33 give row 2, which is channel
            // 5.
            int row = (y - groupTop - 8) / std::max(g.height / 8, 1);
            m.channelUnderPointer = 7 - std::min(std::max(row, 0), 7);
            if (g.Renamable || !analyzer) {
                m.Modify1Visible = true;
                m.Modify1 = "修改信号名: " + g.channels[m.channelUnderPointer].name;
            }
        }
    }
    m.trig1 = analyzer ? "触发点" : "当前点";
    m.TimeBase1 = analyzer ? "触发设置..." : "设置波形...";
    m.Backup1Visible = analyzer;
    m.a1 = "组: " + g.name;
    return m;
}

RenameDialogTexts RenameDialog(const std::string& oldName) {
    RenameDialogTexts t;
    t.caption = "修改信号名: " + oldName;
    return t;
}

}  // namespace quillon::analyzer

#pragma once
// The analyser window's own texts: captions and hints that depend on the
// mode, the popup menu, and the generator and rename dialogs.
#include <string>

#include "analyzer/analyzer_state.h"

namespace quillon::analyzer {

struct WindowCaptions {
    std::string sCONDHint, sDELAYHint;
    std::string UpBarHint = "M0至M1之间的变化记数", WidthBarHint = "脉冲宽度", PeriodBarHint = "脉冲周期",
                FreqBarHint = "脉冲频率";
    std::string sLPSel = "探头", sLPSelHint = "选择记数器/频率器的输入端口";
    std::string ResetBtn = "复位", ResetBtnHint = "复位记数器";
    std::string CounterHint = "逻辑探头的脉冲记数", FrequenceHint = "逻辑探头的频率";
    std::string bSetLA, bStopLA, bRunLA;
    std::string bZoomIn = "放大", bZoomOut = "缩小", bZoomAll = "全屏";
};
WindowCaptions Captions(AnalyzerModeKind mode);

// The popup menu as it opens at a pointer.
struct PopupMenuTexts {
    bool E_C_BusVisible = false;
    std::string E_C_Bus;  // "展开: LAPOD" / "收缩: LAPOD"
    bool Modify1Visible = false;
    std::string Modify1;  // "修改信号名: LAPOD.3"
    int channelUnderPointer = -1;
    std::string SetM01 = "设置 M0", GotoM01 = "转到", trig1, m01 = "M0";
    std::string TimeBase1;
    std::string LoadFile1 = "调入波形文件", SaveFile1 = "保存波形文件";
    bool Backup1Visible = false;
    std::string Backup1 = "备份", a1;
};
// `x`, `y` in bitmap coordinates; `groupTop` is the group's top row.
PopupMenuTexts PopupMenu(const AnalyzerState& s, int x, int y, int bitmapWidth, int groupTop);

// The rename dialog TChgNForm.
struct RenameDialogTexts {
    std::string caption, label = "修改为", ok = "好", cancel = "取消";
};
RenameDialogTexts RenameDialog(const std::string& oldName);

// The generator dialog TWGSet.
struct GeneratorDialogTexts {
    std::string caption = "设置波形", WGLoop = "循环产生波形", WGLength = "波形长度", SCI = "串口定义",
                StartBtn = "开始", OkBtn = "好", Cancel = "取消", Help = "帮助";
};

// The serial dialog TWG232 takes its words from SerialDialogTexts (generator.h).

}  // namespace quillon::analyzer

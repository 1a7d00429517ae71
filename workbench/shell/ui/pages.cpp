#include "workbench/shell/ui/pages.h"

#include <QVBoxLayout>

namespace quillon::workbench::ui {

namespace {
QPushButton* ToolButton(QWidget* parent, QVBoxLayout* layout, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setEnabled(false);  // enabled by the windows that give them their work
    layout->addWidget(b);
    return b;
}
}  // namespace

TAnaForm::TAnaForm(QWidget* parent) : QWidget(parent) {
    setObjectName("TAnaForm");
    auto* layout = new QVBoxLayout(this);
    sbSTART = ToolButton(this, layout, "sbSTART", "启动/暂停");
    sbSTART->setCheckable(true);
    sbSelect = ToolButton(this, layout, "sbSelect", "选择实验");
    sbNew = ToolButton(this, layout, "sbNew", "新建模式");
    sbOPEN = ToolButton(this, layout, "sbOPEN", "装入模式");
    sbSAVE = ToolButton(this, layout, "sbSAVE", "保存模式");
    sbFPGA = ToolButton(this, layout, "sbFPGA", "编程 FPGA");
    SpeedButton1 = ToolButton(this, layout, "SpeedButton1", "检查更新");
    layout->addStretch(1);
}

void TAnaForm::ReleaseStart() { sbSTART->setChecked(false); }

TStrucForm::TStrucForm(QWidget* parent) : QWidget(parent) { setObjectName("TStrucForm"); }

TLAForm::TLAForm(QWidget* parent) : QWidget(parent) {
    setObjectName("TLAForm");
    auto* layout = new QVBoxLayout(this);
    bLOGIC = new QPushButton(this);
    bLOGIC->setObjectName("bLOGIC");
    bLOGIC->setEnabled(false);
    layout->addWidget(bLOGIC, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch(1);
    ShowRole(true);
}

void TLAForm::ShowRole(bool logicAnalyzer) {
    setWindowTitle(logicAnalyzer ? "逻辑分析仪" : "波形发生器");
    bLOGIC->setText(logicAnalyzer ? "->波形发生器" : "->逻辑分析仪");
}

TDevForm::TDevForm(QWidget* parent) : QWidget(parent) { setObjectName("TDevForm"); }

TIOForm::TIOForm(QWidget* parent) : QWidget(parent) { setObjectName("TIOForm"); }

}  // namespace quillon::workbench::ui

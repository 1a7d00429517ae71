#include "workbench/shell/ui/pages.h"

#include <QVBoxLayout>

namespace quillon::workbench::ui {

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

}  // namespace quillon::workbench::ui

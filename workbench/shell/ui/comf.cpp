/*
 * Port choice dialog: a one-column table of names and an Ok button, where Ok or a double-click on
 * a row accepts. ChooseRow fills the table, makes the first row current, centres the dialog on its
 * screen, runs it modally and returns the current row however the dialog was closed.
 */
#include "workbench/shell/ui/comf.h"

#include <QHeaderView>
#include <QScreen>
#include <QVBoxLayout>

namespace quillon::workbench::ui {

TCOMF::TCOMF(QWidget* parent) : QDialog(parent) {
    setObjectName("TCOMF");
    COMGrid = new QTableWidget(this);
    COMGrid->setObjectName("COMGrid");
    COMGrid->setColumnCount(1);
    COMGrid->setColumnWidth(0, 300);
    COMGrid->horizontalHeader()->hide();
    COMGrid->verticalHeader()->hide();
    // Whole rows, one at a time and read-only, so the current row is the only answer.
    COMGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    COMGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    COMGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    bOK = new QPushButton(this);
    bOK->setObjectName("bOK");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(COMGrid);
    layout->addWidget(bOK, 0, Qt::AlignHCenter);
    connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(COMGrid, &QTableWidget::cellDoubleClicked, this, [this](int, int) { accept(); });
    setFixedSize(330, 240);
}

int TCOMF::ChooseRow(const std::vector<std::string>& friendlyNames) {
    // The title and the button text are fetched again from the link's texts on every call.
    setWindowTitle(QString::fromStdString(link::LinkText(390)));
    bOK->setText(QString::fromStdString(link::LinkText(39)));
    COMGrid->clearContents();
    COMGrid->setRowCount(static_cast<int>(friendlyNames.size()));
    for (int i = 0; i < static_cast<int>(friendlyNames.size()); ++i)
        COMGrid->setItem(i, 0,
                         new QTableWidgetItem(QString::fromStdString(friendlyNames[static_cast<std::size_t>(i)])));
    // The first row starts as current, so closing without choosing gives row 0.
    if (!friendlyNames.empty()) COMGrid->setCurrentCell(0, 0);
    if (QScreen* s = screen()) move(s->geometry().center() - rect().center());
    exec();
    // The row is read whether exec() ended in accept or reject; its result is not looked at.
    int row = COMGrid->currentRow();
    hide();
    // An empty list, or no current row, gives -1.
    return row >= 0 && row < static_cast<int>(friendlyNames.size()) ? row : -1;
}

}  // namespace quillon::workbench::ui

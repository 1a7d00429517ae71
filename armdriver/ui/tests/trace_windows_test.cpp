// The trace windows offscreen: records and statistics decoded from a byte
// stream shown in TFSWV, the settings written back into the options, and the
// comparator, filter and easy set-up dialogs storing what their controls say.
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "armdriver/trace/trace_text.h"
#include "armdriver/ui/trace_windows.h"

namespace quillon::arm {
namespace {

using ui::TFSWV;

// Members are built in declaration order, so lock and options exist before unit binds to them; the
// constructor then sets the options and only afterwards calls Start.
struct Rig {
    std::mutex lock;
    DriverOptions options;
    trace::TraceUnit unit{options, lock, Language::English};
    Rig() {
        options.functionSelect = 1;
        options.coreType = 147;
        unit.Start();
    }
    // Bytes go into the SWO buffer, and Decode then runs a fixed kIdlePassLimit passes, so each
    // test sees decoded records without waiting on any timer.
    void Feed(std::vector<std::uint8_t> bytes) {
        unit.swv().SwoAppend(bytes);
        for (int i = 0; i < trace::kIdlePassLimit; ++i) unit.Decode();
    }
};

// Returns an empty string for a cell that has no item, so a missing row fails the comparison
// instead of dereferencing null.
QString Cell(QTableWidget* grid, int row, int column) {
    auto* item = grid->item(row, column);
    return item ? item->text() : QString();
}

TEST(TraceWindow, ShowsDecodedRecordsAndStatistics) {
    Rig rig;
    TFSWV form(rig.unit);
    // Exception 15 in at 10 ticks and out at 30, an ITM byte with a delayed stamp, an overflow.
    rig.Feed({0x0E, 0x0F, 0x10, 0xC0, 0x0A, 0x0E, 0x0F, 0x20, 0xC0, 0x14, 0x01, 0x41, 0xD0, 0x05, 0x70});
    // The update slot is called directly, standing in for the form's timer, to copy the decoded
    // records and counters into the grids and labels.
    form.TraceUpdateTimer();
    EXPECT_EQ(form.windowTitle(), "Tracer");
    EXPECT_EQ(form.TraceOpt->tabText(1), "Trace Records");
    EXPECT_EQ(form.RecordStringGrid->horizontalHeaderItem(0)->text(), "No.");
    EXPECT_EQ(Cell(form.RecordStringGrid, 0, 1), "Exception Enter");
    EXPECT_EQ(Cell(form.RecordStringGrid, 0, 2), "15");
    EXPECT_EQ(Cell(form.RecordStringGrid, 0, 8), "1.250us");
    EXPECT_EQ(Cell(form.RecordStringGrid, 2, 4), "0x41");
    EXPECT_EQ(Cell(form.RecordStringGrid, 2, 6), "Yes");
    EXPECT_EQ(Cell(form.RecordStringGrid, 3, 1), "Overflow");
    EXPECT_EQ(form.sRecords->text(), "C:3");
    EXPECT_EQ(form.pOverflow->text(), "O:1");
    EXPECT_FALSE(form.pDelay->isHidden());
    // The record grid selects its last filled row, row 3 here, after an update.
    EXPECT_EQ(form.RecordStringGrid->currentRow(), 3);

    // Exception rows of a Cortex-M3: SysTick (15) is the ninth.
    EXPECT_EQ(form.ExceptionStringGrid->rowCount(), 137);
    // Exception numbers are right-aligned in four characters, so 15 shows as "  15" and 255 shows
    // as " 255".
    EXPECT_EQ(Cell(form.ExceptionStringGrid, 8, 0), "  15");
    EXPECT_EQ(Cell(form.ExceptionStringGrid, 8, 1), "SysTick");
    EXPECT_EQ(Cell(form.ExceptionStringGrid, 8, 2), "1");
    EXPECT_EQ(Cell(form.ExceptionStringGrid, 8, 3), "2.500us");
    EXPECT_EQ(form.FunctionStringGrid->rowCount(), 256);
    EXPECT_EQ(Cell(form.FunctionStringGrid, 255, 0), " 255");
    EXPECT_EQ(Cell(form.EventStringGrid, 0, 0), "Elapsed time");

    // A screenshot is taken only when the environment variable names a directory; otherwise the
    // form is never shown.
    if (const char* shots = std::getenv("QUILLON_SCREENSHOT_DIR")) {
        form.resize(900, 360);
        form.show();
        // The short wait lets pending paint events run so that grab captures a drawn window.
        QTest::qWait(50);
        form.grab().save(QString(shots) + "/trace-window.png");
    }
}

TEST(TraceWindow, SettingsPageWritesTheTraceOptions) {
    Rig rig;
    // The options are set before the form is constructed, because the assertions right after
    // construction read the settings from them.
    rig.options.traceOptions = 1022;
    TFSWV form(rig.unit);
    EXPECT_TRUE(form.cbTSEnable->isChecked());
    EXPECT_EQ(form.ePCSPre->count(), 32);
    EXPECT_EQ(form.ePCSPre->currentText(), "1024*16");
    EXPECT_EQ(form.ePeriod->text(), "  2.048ms");
    form.cbPeriodic->click();
    // Clicking the periodic box clears the bit of value 4: 1022 becomes 1018, and the period label
    // changes to "<Disabled>".
    EXPECT_EQ(rig.options.traceOptions, 1022u & ~4u);
    EXPECT_EQ(form.ePeriod->text(), "<Disabled>");
    // Periodic sampling is switched back on, so the label shows a time again after the prescaler
    // changes.
    form.cbPeriodic->click();
    form.ePCSPre->setCurrentIndex(0);
    EXPECT_EQ(rig.options.traceDC, 0u);
    EXPECT_EQ(form.ePeriod->text(), "  8.000us");
    form.ePreTT->setCurrentIndex(3);
    EXPECT_EQ(rig.options.traceDT, 3u);
    form.cbTE[5]->click();  // EXCTRC
    // The box at index 5 controls bit 4 of traceOptions, so box indices and bit positions are not
    // the same.
    EXPECT_EQ(rig.options.traceOptions & (1u << 4), 0u);
}

TEST(TraceWindow, NavigationAndFilter) {
    Rig rig;
    TFSWV form(rig.unit);
    std::vector<std::uint8_t> bytes;
    // Indices 3, 13, 23 and so on each add one exception-entry packet, and every other index adds
    // a two-byte packet. That gives 2500 records, of which 250 are exceptions.
    for (int i = 0; i < 2500; ++i) {
        if (i % 10 == 3) bytes.insert(bytes.end(), {0x0E, 0x0F, 0x10});
        else bytes.insert(bytes.end(), {0x01, std::uint8_t(i)});
    }
    rig.Feed(bytes);
    form.TraceUpdateTimer();  // the target is not running: the last records once
    // Bottom plus another update fills the 500 rows with the newest records, so row 0 holds record
    // 2000 and row 499 holds record 2499.
    form.Bottom->click();
    form.TraceUpdateTimer();
    EXPECT_EQ(Cell(form.RecordStringGrid, 0, 0), "2000");
    EXPECT_EQ(Cell(form.RecordStringGrid, 499, 0), "2499");
    EXPECT_EQ(form.RecordStringGrid->currentRow(), 499);
    // The count label shows the number of the current record, 2499 here, just as "C:3" matched row
    // 3 in the first test.
    EXPECT_EQ(form.sRecords->text(), "C:2499");

    // 3000 is past the last record, 2499, so Go leaves no list request pending.
    form.eGo->setText("3000");
    form.Go->click();
    EXPECT_FALSE(rig.unit.list().ListRequest());

    // Filtering by type 2 leaves only exception entries. The fed stream puts them at records 3, 13
    // and so on, which is why row 1 shows 13.
    rig.unit.mask().enable = trace::MaskSettings::kType;
    rig.unit.mask().typeChoice = 2;
    form.cMask->click();
    form.TraceUpdateTimer();
    EXPECT_EQ(Cell(form.RecordStringGrid, 0, 1), "Exception Enter");
    EXPECT_EQ(Cell(form.RecordStringGrid, 1, 0), "13");
}

TEST(TraceDialogs, ComparatorFilterAndEasySetup) {
    Rig rig;
    TFSWV form(rig.unit);
    ui::TDWT& dwt = *form.dwt;
    // Comparator 1 hides the CYCMATCH row, because DwtLoad shows it only for comparator 0.
    dwt.DwtLoad(1);
    EXPECT_EQ(dwt.windowTitle(), "DWT1 Setting");
    EXPECT_TRUE(dwt.eCYCMATCH->isHidden());
    EXPECT_EQ(dwt.eFUNCTION->count(), 22);
    dwt.eCOMP->setText("0x20000123");
    // setText does not emit editingFinished, so the signal is emitted by hand to run the dialog's
    // handler.
    emit dwt.eCOMP->editingFinished();
    dwt.eMASK->setCurrentIndex(4);
    EXPECT_EQ(dwt.sMASKS->text(), "CCCC CCCX   ");
    dwt.eFUNCTION->setCurrentIndex(6);
    dwt.DwtStore();
    // Mask index 4 clears the low four address bits: 0x20000123 becomes 0x20000120.
    EXPECT_EQ(rig.unit.comparators().comp[1], 0x20000120u);
    EXPECT_EQ(rig.unit.comparators().function[1], 0x21u);
    dwt.DwtLoad(1);
    dwt.eDATAVMATCH->setCurrentIndex(1);
    // Choosing a data-value match switches eFUNCTION to a different action list, so the count
    // drops from 22 to 5.
    EXPECT_EQ(dwt.eFUNCTION->count(), 5);

    ui::TMask& mask = *form.mask;
    mask.MaskLoad();
    EXPECT_EQ(mask.sType->count(), 14);
    EXPECT_FALSE(mask.eNo->isEnabled());
    mask.cNo->click();
    mask.eNo->setText("261");
    emit mask.eNo->editingFinished();
    // The field shows 261 & 0xFF = 5, while the stored mask number keeps the full 261.
    EXPECT_EQ(mask.eNo->text(), "5");
    EXPECT_EQ(rig.unit.mask().number, 261u);
    mask.cAddr->click();
    mask.eAddr->setText("0x12345");
    emit mask.eAddr->editingFinished();
    // The address field shows only the low 16 bits: 0x12345 is displayed as 0x2345.
    EXPECT_EQ(mask.eAddr->text(), "0x2345");

    ui::TEasySet& easy = *form.easy;
    easy.EasyLoad();
    easy.eSelect->setCurrentIndex(2);
    // Selection 2 hides the address rows, because EasyLoad shows them only when select is not 2.
    EXPECT_TRUE(easy.eAddress->isHidden());
    EXPECT_EQ(easy.eFUNCTION->count(), 4);
    easy.eData->setText("1000");
    emit easy.eData->editingFinished();
    easy.eFUNCTION->setCurrentIndex(2);
    easy.EasyApply();
    EXPECT_EQ(rig.unit.comparators().comp[0], 1000u);
    EXPECT_EQ(rig.unit.comparators().function[0], 0x84u);
    // Applying the easy set-up fills comparator 0 and leaves comparator 1 at zero.
    EXPECT_EQ(rig.unit.comparators().comp[1], 0u);
}

}  // namespace
}  // namespace quillon::arm

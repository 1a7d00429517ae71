#pragma once
// The trace windows: TFSWV (settings, records, exception and function
// statistics, event counters), the comparator dialog TDWT, the record filter
// TMask and the easy set-up TEasySet. What the controls mean lives in
// armdriver/trace/; these classes put it into controls.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <array>

#include "armdriver/trace/trace_unit.h"

namespace quillon::arm::ui {

class TDWT : public QDialog {
public:
    TDWT(trace::TraceUnit& unit, QWidget* parent);
    // Fills the dialog for comparator n; DwtStore takes the result after OK.
    void DwtLoad(int n);
    void DwtStore();
    const trace::DwtEdit& edit() const { return edit_; }

    QLabel *sCOMP, *sMASK, *sMASKS, *sDATAVADDR1, *sDATAVADDR0, *sDATAVSIZE, *sDATAVMATCH, *sCYCMATCH, *sACTION;
    QLineEdit* eCOMP;
    QComboBox *eMASK, *eDATAVADDR1, *eDATAVADDR0, *eDATAVSIZE, *eDATAVMATCH, *eCYCMATCH, *eFUNCTION;
    QPushButton *OKBtn, *Cancel;

private:
    QString T(int n) const;
    void FillActions();
    trace::TraceUnit& unit_;
    trace::DwtEdit edit_;
    bool guard_ = false;
};

class TMask : public QDialog {
public:
    TMask(trace::TraceUnit& unit, QWidget* parent);
    void MaskLoad();
    QCheckBox *cType, *cNo, *cAddr, *cData, *cPC, *cDelay;
    QComboBox *sType, *sDelay;
    QLineEdit *eNo, *eAddr, *eData, *ePC;
    QPushButton *OKBtn, *Cancel;

private:
    void ShowValues();
    trace::TraceUnit& unit_;
    bool guard_ = false;
};

class TEasySet : public QDialog {
public:
    TEasySet(trace::TraceUnit& unit, QWidget* parent);
    void EasyLoad();
    void EasyApply();
    QLabel *sSelect, *sAddress, *sMASK, *sMASKS, *sData, *sDATAVSIZE, *sFUNCTION, *sACTION;
    QComboBox *eSelect, *eMASK, *eDATAVSIZE, *eFUNCTION;
    QLineEdit *eAddress, *eData;
    QPushButton *OKBtn, *Cancel;

private:
    QString T(int n) const;
    trace::TraceUnit& unit_;
    bool guard_ = false;
};

class TFSWV : public QWidget, public trace::TraceWindowView {
public:
    explicit TFSWV(trace::TraceUnit& unit);

    // trace::TraceWindowView
    void SetUp() override;
    void Show() override;

    void TraceUpdateTimer();
    void ShowSettings();

    QTabWidget* TraceOpt;
    QWidget *TracePage, *RecordPage, *ExceptionPage, *FunctionPage, *EventPage;
    QGroupBox *gbTimestamps, *dbPCSample, *gbTraceEvents, *DWTGroup;
    QCheckBox *cbTSEnable, *cbPeriodic;
    std::array<QCheckBox*, 6> cbTE;
    QLabel *sPreTT, *sPCSPre, *sPeriod;
    QComboBox *ePreTT, *ePCSPre;
    QLineEdit* ePeriod;
    std::array<QPushButton*, 4> DWTSet;
    QPushButton* UserSet;
    QTableWidget *RecordStringGrid, *ExceptionStringGrid, *FunctionStringGrid, *EventStringGrid;
    QToolButton *Run, *Pause;
    QLabel *sRecords, *pDelay, *pOverflow, *pUnknow;
    QLineEdit* eGo;
    QPushButton *Go, *Top, *PageUp, *PageDown, *Bottom, *Mask;
    QCheckBox* cMask;
    QTimer* TraceUpdate;
    TDWT* dwt;
    TMask* mask;
    TEasySet* easy;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString T(int n) const;
    void SettingsChanged();
    void SetUpRows();
    void FillStatsRow(QTableWidget* grid, int row, const trace::TraceStats& s);
    QString SelectedNumber() const;
    trace::TraceUnit& unit_;
    std::vector<int> exceptionRows_;  // ExceptionRows without its terminator
    bool guard_ = false;
};

class WindowSet;
// The trace window of the set registered as "TFSWV"; null for another set.
TFSWV* TraceWindowOf(WindowSet* set);

}  // namespace quillon::arm::ui

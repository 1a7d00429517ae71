#pragma once
// TLAForm: the one window of the logic analyser and the waveform
// generator. It draws what the core's scene computes into an off-screen
// image and copies that to the screen in one piece; its buttons, timer and
// pointer go through the core's control and pointer objects.
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <string>

#include "analyzer/analyzer_state.h"
#include "analyzer/instrument.h"
#include "analyzer/pointer.h"
#include "analyzer/scene.h"
#include "analyzer/texts.h"
#include "link/link.h"
#include "link/update.h"
#include "platform/dialogs.h"

namespace quillon::analyzer::ui {

class WaveCanvas;

struct LAFormOptions {
    // The driver build adds the trigger-mode and input-port selectors to the
    // trigger dialog.
    bool driverBuild = false;
    // Pauses of the arming and poll sequences; tests shorten them.
    Pause pause;
    // The poll starts with the window; the driver starts it with the first run.
    bool startPolling = true;
    // Words of the trigger and serial dialogs (the workbench's when not given).
    std::optional<TriggerDialogCaptions> triggerTexts;
    std::optional<SerialDialogTexts> serialTexts;
};

class TLAForm : public QWidget {
    Q_OBJECT
public:
    // `state`, `link` and `boxes` outlive the window. `updater` (may be null)
    // switches the instrument's analysis function for bLOGIC; `drawLock` (may
    // be null) is held while the probe panel and the picture are redrawn.
    TLAForm(AnalyzerState& state, link::Link& link, platform::MessageBoxes& boxes,
            link::FirmwareUpdater* updater = nullptr, std::mutex* drawLock = nullptr, QWidget* parent = nullptr,
            LAFormOptions options = {});
    ~TLAForm() override;

    // Caption and switch button for the selected analysis function.
    void ShowRole(bool logicAnalyzer);
    // The instrument was (re)connected: the generator starts from its
    // defaults (patterns are lost, the records stay).
    void InstrumentConnected();
    // Captions and hints of the mode, the status fields and the run buttons.
    void RefreshCaptions();

    // Shows the analyser (false) or the generator (true): names, captions,
    // the third marker. bLOGIC does this after switching the instrument.
    void SwitchMode(bool generator);

    // Long link actions stop the poll: returns whether it was running.
    bool PausePoll();
    void ResumePoll(bool wasRunning);

    // ---- handlers (the form's buttons and menu call these) ----
    void bSetLAClick();
    void bRunLAClick();
    void bStopLAClick();
    void bZoomInClick();
    void bZoomOutClick();
    void bZoomAllClick();
    void bLOGICClick();
    void LPSelChange();
    void ResetBtnClick();
    void TimerLPTimer();
    void LoadFile1Click();
    void SaveFile1Click();
    void ExportVcdClick();
    void ShowTriggerDialog();
    void ShowGeneratorDialog();
    void ShowSerialDialog();
    void SetM01Click();
    void trig1Click();
    void m01Click();
    void E_C_BusClick();
    void Modify1Click();

    // Builds the popup as it opens at (x, y) of the picture.
    QMenu* PopupMenu1Popup(int x, int y);

    // Repaints everything into the picture and copies it to the screen.
    void DrawBmpPaint();
    void FormResize();
    const QImage& Bitmap() const { return bitmap_; }
    // The face the picture's texts are drawn in: small enough that every
    // name with its level fits the name column at its start-up width.
    QFont WaveFont() const;
    WaveCanvas* DrawBmp() const { return canvas_; }
    const WindowLayout& Layout() const { return layout_; }
    WindowLayout& Layout() { return layout_; }
    AnalyzerControl& Control() { return *control_; }
    TScrollbar32& HBarModel() { return hbarModel_; }

    // Runs a modal dialog; tests replace it to fill the dialog and press its
    // buttons. Returns the dialog's result code.
    std::function<int(QDialog&)> RunDialog;
    // Chooses a file for loading (save = false) or saving; "" = cancelled.
    // `title`, `filter`, `defaultExt` as the dialogs show them.
    std::function<std::string(bool save, const std::string& title, const std::string& filter,
                              const std::string& defaultExt)>
        ChooseFile;

    // The pointer, forwarded by the canvas (picture coordinates).
    void MouseDown(int x, int y, bool leftOnly);
    void MouseMove(int x, int y, bool buttonDown);
    void MouseUp(int x, int y);
    void DoubleClick(int x, int y);

    // Controls (named as the window names them).
    QToolButton *bSetLA, *bStopLA, *bRunLA, *bZoomIn, *bZoomOut, *bZoomAll;
    QLabel *sCOND, *sDELAY;
    QScrollBar* HBar;
    QScrollBar* VBar;
    QLabel *M0Bar, *M1Bar, *M0M1Bar, *UpBar, *WidthBar, *PeriodBar, *FreqBar;
    // Generator mode: says when the wave was cut to fit the generator's memory.
    QLabel* sNOTE;
    std::array<QToolButton*, 8> LP{};
    QLabel* sLPSel;
    QComboBox* LPSel;
    QPushButton* ResetBtn;
    QLabel *Counter, *Frequence;
    QPushButton* bLOGIC;
    QTimer* TimerLP;

    // The popup's items (valid after PopupMenu1Popup).
    QMenu* PopupMenu1;
    QAction *E_C_Bus, *Modify1, *SetM01, *trig1, *m01, *TimeBase1, *LoadFile1, *SaveFile1, *ExportVcd, *Backup1, *a1,
        *FindC, *Findnext1, *Printwave1;
    QMenu* GotoM01;
    QMenu* Backup1Menu;

    // The zoom rectangle being dragged (picture x of its edges), if any.
    bool zoomRectShown = false;
    int zoomRectX0 = 0, zoomRectX1 = 0;

signals:
    // The user closed the window (it is only hidden).
    void Closed();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void ApplyRunButtons(const RunButtons& b);
    // The names, marker and captions of the mode just chosen.
    void ShowModeContents(bool generator);
    void ProbePanelUpdate(const ProbeStatus& status);
    // The three markers: flag, line and label of each one shown.
    void DrawMarks(QPainter& p, const WaveScene& scene, int bottom) const;
    // The traces (or the bus) and the name column.
    void DrawWaves(QPainter& p, const WaveScene& scene) const;
    // The four measurement fields.
    void DrawLAStr(const Measurement& m);
    void SyncHBar();
    void HBarAction(int action);
    bool InGenerator() const { return state_.AnalyzerMode == AnalyzerModeKind::WaveGenerator; }
    std::string Choose(bool save);
    int Run(QDialog& d);

    AnalyzerState& state_;
    link::Link& link_;
    platform::MessageBoxes& boxes_;
    link::FirmwareUpdater* updater_;
    std::mutex* drawLock_;
    LAFormOptions options_;
    std::unique_ptr<AnalyzerControl> control_;
    WavePointer pointer_;
    WindowLayout layout_;
    TScrollbar32 hbarModel_;
    bool syncingHBar_ = false;
    WaveCanvas* canvas_;
    QImage bitmap_;
    std::array<QPixmap, 6> probeImages_;
    int lp7Image_ = 5;
    int popupChannel_ = -1;
    int popupX_ = 0;
    SignalGroup analyzerGroup_;  // the analyser's names while the generator's are shown
};

// The picture area of the window.
class WaveCanvas : public QWidget {
    Q_OBJECT
public:
    explicit WaveCanvas(TLAForm* form);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    TLAForm* form_;
};

}  // namespace quillon::analyzer::ui

#pragma once
// The analyser's dialogs: trigger settings (TFLASet), generator patterns
// (TWGSet), the generator's serial definition (TWG232) and the channel
// rename dialog (TChgNForm). Each mirrors a model of the core; the window
// applies the result.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>
#include <array>
#include <functional>
#include <string>

#include "analyzer/generator.h"
#include "analyzer/trigger_settings.h"
#include "analyzer/wave_geometry.h"
#include "platform/dialogs.h"

namespace quillon::analyzer::ui {

QColor ToQColor(std::uint32_t bgr);
// Contrast ratio of two colours (1 … 21), as readability guidelines measure it.
double ContrastRatio(const QColor& a, const QColor& b);
// `colour` darkened just enough to read on `background`: light channel
// colours (white, yellow) keep their hue but not their faintness.
QColor ReadableOn(const QColor& colour, const QColor& background);
QString Q(const std::string& s);
std::string S(const QString& s);

// Result codes of TFLASet: closed by OK or by Start.
enum TriggerDialogResult { TriggerCancelled = 0, TriggerOk = 1, TriggerStart = 2 };

class TFLASet : public QDialog {
    Q_OBJECT
public:
    // `channelColours`: the colours of channels 0 … 7 for the check boxes.
    // `texts`: the captions; the workbench's when not given.
    TFLASet(Build build, const std::array<std::uint32_t, 8>& channelColours, QWidget* parent = nullptr,
            const TriggerDialogCaptions& texts = WorkbenchTriggerCaptions());

    // Fills every control from the configuration.
    void Fill(const LaConfig& config);
    // The model as the controls stand now.
    TriggerSettings& Model();

    std::array<QCheckBox*, 8> LAPS{};
    // LA[n][0..3] = L, U, H, D of channel n.
    std::array<std::array<QToolButton*, 4>, 8> LA{};
    QSlider* TrackBar1;
    QLabel* TriggerPosition;
    QLabel* TriggerCounter;
    QLineEdit* STriggerCounter;
    QPushButton *StartBtn, *OkBtn, *Cancel, *Help;
    // Driver build only.
    QRadioButton *TriggerModeAuto = nullptr, *TriggerModeCondition = nullptr;
    QRadioButton *LAPSELP2 = nullptr, *LAPSELExt = nullptr;
    QGroupBox *TriggerMode = nullptr, *LAPSEL = nullptr;

private:
    void ButtonClicked(int channel, TriggerButton button);
    void TriggerModeClick();
    void Mirror();  // model → buttons and enabling
    TriggerSettings model_;
};

// The generator dialog: OK and Start compile first; on a compile error the
// box shows the error and the dialog stays open.
class TWGSet : public QDialog {
    Q_OBJECT
public:
    // `apply(input, start)` compiles and, when it succeeds, sends; it returns
    // the compile error ("" when none).
    using Apply = std::function<std::string(const WgDialogInput&, bool start)>;
    // `serial` opens the serial definition dialog.
    TWGSet(const Generator& gen, platform::MessageBoxes& boxes, Apply apply, std::function<void()> serial,
           QWidget* parent = nullptr);

    WgDialogInput Input() const;

    std::array<QLabel*, 8> J{};      // J30 … J37 by channel
    std::array<QLineEdit*, 8> JS{};  // J30S … J37S by channel
    QCheckBox* WGLoop;
    QLabel* WGLength;
    QLineEdit* LengthS;
    QPushButton *SCI, *StartBtn, *OkBtn, *Cancel, *Help;

private:
    void Finish(bool start);
    platform::MessageBoxes& boxes_;
    Apply apply_;
};

// The serial definition of the generator's R elements.
class TWG232 : public QDialog {
    Q_OBJECT
public:
    TWG232(SerialDefinition& def, platform::MessageBoxes& boxes, QWidget* parent = nullptr,
           SerialDialogTexts texts = {});

    QComboBox *SBaudrate, *SData, *SParity, *SStop;
    QLabel *WGBaudrate, *WGData, *WGParity, *WGStop;
    QPushButton *OkBtn, *Cancel, *Help;

private:
    void OkClick();
    SerialDialogTexts texts_;
    SerialDefinition& def_;
    platform::MessageBoxes& boxes_;
};

// Renaming one channel.
class TChgNForm : public QDialog {
    Q_OBJECT
public:
    explicit TChgNForm(const std::string& oldName, QWidget* parent = nullptr);
    QLabel* Label;
    QLineEdit* Edit;
    QPushButton *OkBtn, *Cancel;
};

}  // namespace quillon::analyzer::ui

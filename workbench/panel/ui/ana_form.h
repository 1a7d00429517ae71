#pragma once
// TAnaForm: the mode window, the narrow tool column beside the diagram. It
// starts and pauses the experiment, selects an experiment, makes, loads and
// saves modes, sets the box's two clocks and shows the IO groups' levels.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>

#include "update/check.h"
#include "workbench/panel/experiments.h"
#include "workbench/panel/ui/panel_context.h"

namespace quillon::update::ui {
class TfHTTP;
}

namespace quillon::panel::ui {

class TFEx_Sel;
class THdlForm;

class TAnaForm : public QWidget {
    Q_OBJECT
public:
    explicit TAnaForm(PanelContext& context, QWidget* parent = nullptr);
    ~TAnaForm() override;

    // Releases the start button; it shows its idle picture again.
    void ReleaseStart();
    // The group labels G0S … G5S from the last box reading.
    void ShowGroups();
    // The clock selectors from the model (after a mode changed).
    void SyncClocks();

    void sbSTARTClick(bool pressed);
    void sbSelectClick();
    void sbNewClick();
    void sbOPENClick();
    void sbSAVEClick();
    void cbClockChange();
    // 检查更新: asks the update server and, on the user's Yes, hands over to the updater.
    void SpeedButton1Click();
    // 编译 HDL: builds the design files the user chooses for the current board and mode.
    void sbHDLClick();

    ModeOutcome OpenModeFile(const std::filesystem::path& path);
    ModeOutcome ApplyExperiment();

    QPushButton* sbSTART;
    QPushButton* sbSelect;
    QPushButton* sbNew;
    QPushButton* sbOPEN;
    QPushButton* sbSAVE;
    QPushButton* sbHDL;
    QPushButton* sbFPGA;
    QPushButton* SpeedButton1;
    std::array<QLabel*, 8> GS{};  // G0S … G7S
    QComboBox* cbClock1;
    QComboBox* cbClock0;
    TFEx_Sel* FEx_Sel;
    THdlForm* HdlForm;

    // The file dialogs (open and save), replaceable so the window can be
    // driven without a person; they return an empty text when cancelled.
    std::function<QString(const QString& title, const QString& folder)> ChooseOpenFile;
    std::function<QString(const QString& title, const QString& folder)> ChooseSaveFile;
    std::function<QStringList(const QString& title, const QString& folder)> ChooseDesignFiles;
    // The FPGA programming flow; sbFPGA stays disabled while there is none.
    void SetProgramFpga(std::function<void()> flow);
    // The same flow with its file already chosen (a design just built).
    void SetProgramFpgaFile(std::function<void(const std::filesystem::path&)> flow);
    // Where the chosen experiment's programming files are (the programming file dialog opens there).
    std::filesystem::path ExperimentFolder;
    // The update check's address, texts and program start (the folder is the program folder).
    update::UpdateCheckOptions UpdateOptions;
    update::UpdateCheckHost UpdateHost;
    update::uHTTP& Http() { return *http_; }

private:
    ModeOutcome RunMode(const std::function<ModeOutcome(ModeSession&)>& op);
    void ShowStartImage(bool running);

    PanelContext& ctx_;
    QString openFolder_;
    QString saveFolder_;
    QString designFolder_;
    std::function<void()> programFpga_;
    std::unique_ptr<update::uHTTP> http_;
    std::unique_ptr<update::ui::TfHTTP> fHTTP_;
    bool syncing_ = false;
    ChangeListeners::Subscription changes_;
};

}  // namespace quillon::panel::ui

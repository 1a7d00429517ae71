#pragma once
// TFEx_Sel: choosing one of the prepared experiments and its language.
// TFEx_JPG: a schematic picture from the picture folder.
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <filesystem>
#include <string>
#include <vector>

#include "workbench/panel/ui/element_dialogs.h"
#include "workbench/shell/settings.h"

namespace quillon::panel::ui {

class TFEx_Sel : public QDialog {
    Q_OBJECT
public:
    explicit TFEx_Sel(QWidget* parent = nullptr);

    // Set by the caller before showing, read back after OK.
    int ExperimentNumber = 1;
    bool UseVerilog = false;

    void FormShow();
    int exec() override;

    QComboBox* cbExamSel;
    RadioGroup* rgSelect;
    QPushButton* bOK;
    QPushButton* bCancel;

private:
    bool filling_ = false;
};

class TFEx_JPG : public QDialog {
    Q_OBJECT
public:
    TFEx_JPG(const workbench::WorkbenchSettings& settings, QWidget* parent = nullptr);

    std::string Caption;
    std::string FileName;

    // Loads the picture and sizes the window to it; false when neither the
    // picture nor NoImg.JPG could be read.
    bool FormShow();
    // After a failed FormShow: "无法读取图片 " and the files that could not be read.
    std::string LoadError() const;
    int exec() override;

    QScrollArea* sbGraph;
    QLabel* Image;

private:
    const workbench::WorkbenchSettings& settings_;
    std::vector<std::filesystem::path> failed_;
};

}  // namespace quillon::panel::ui

#pragma once
// The windows docked into the main window. Each is a class of its own; the
// panel, analyser and peripheral windows fill them in.
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace quillon::workbench::ui {

// The mode window: the tool column beside the structure diagram.
class TAnaForm : public QWidget {
    Q_OBJECT
public:
    explicit TAnaForm(QWidget* parent = nullptr);

    // Releases the start button; it shows its idle glyph again.
    void ReleaseStart();

    QPushButton* sbSTART;
    QPushButton* sbSelect;
    QPushButton* sbNew;
    QPushButton* sbOPEN;
    QPushButton* sbSAVE;
    QPushButton* sbFPGA;
    QPushButton* SpeedButton1;
};

class TStrucForm : public QWidget {
    Q_OBJECT
public:
    explicit TStrucForm(QWidget* parent = nullptr);
};

class TLAForm : public QWidget {
    Q_OBJECT
public:
    explicit TLAForm(QWidget* parent = nullptr);
    // Caption and switch button for the selected analysis function.
    void ShowRole(bool logicAnalyzer);

    QPushButton* bLOGIC;
};

class TDevForm : public QWidget {
    Q_OBJECT
public:
    explicit TDevForm(QWidget* parent = nullptr);
};

class TIOForm : public QWidget {
    Q_OBJECT
public:
    explicit TIOForm(QWidget* parent = nullptr);
};

}  // namespace quillon::workbench::ui

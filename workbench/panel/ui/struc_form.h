#pragma once
// TStrucForm: the structure diagram, the box's panel live. Every element is a
// button at the place it has on the box; wires run from the connected ones to
// the FPGA's side panel. While the experiment runs the box is polled every
// 50 ms and only the elements whose value changed are drawn again.
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>

#include "workbench/panel/ui/element_dialogs.h"
#include "workbench/panel/ui/images.h"
#include "workbench/panel/ui/panel_context.h"

namespace quillon::panel::ui {

// A flat (or raised) button showing one picture of an image list, with an
// optional caption under it; mouse presses and releases go to the diagram.
class ElementButton : public QWidget {
    Q_OBJECT
public:
    ElementButton(int tag, bool raised, QWidget* parent);

    int tag() const { return tag_; }
    // Shows image `index` of `list`; a segment digit passes its lit segments.
    void SetImage(const ImageList* list, int index, int segments = -1);
    void SetCaption(const QString& caption);
    QString caption() const { return caption_; }
    const ImageList* list() const { return list_; }
    int imageIndex() const { return index_; }
    int segments() const { return segments_; }
    // How often the button was asked to show something new: the diagram's
    // promise is that a quiet poll asks nothing.
    int redraws() const { return redraws_; }

    std::function<void(int tag, Qt::MouseButton)> onDown;
    std::function<void(int tag, Qt::MouseButton)> onUp;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int tag_;
    bool raised_;
    bool down_ = false;
    const ImageList* list_ = nullptr;
    int index_ = -1;
    int segments_ = -1;
    QString caption_;
    int redraws_ = 0;
};

// The name panel under an element: its signal name; a right click sets the element up.
class NamePanel : public QLabel {
    Q_OBJECT
public:
    NamePanel(int tag, QWidget* parent);
    int tag() const { return tag_; }
    std::function<void(int tag, Qt::MouseButton)> onUp;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int tag_;
};

class TStrucForm : public QWidget {
    Q_OBJECT
public:
    explicit TStrucForm(PanelContext& context, QWidget* parent = nullptr);

    void RefreshPanel();
    void DrawChangedElements();
    void UpdatePinHints();
    void Timer1Timer();
    void KEYDown(int tag, Qt::MouseButton button);
    void KEYUp(int tag, Qt::MouseButton button);
    void BTMouseUp(int tag, Qt::MouseButton button);
    // Takes a confirmed element dialog: stops the experiment, applies the
    // wiring rules (their refusals are shown) and draws the result.
    void ApplyElementDialog(int index, const PanelElement& chosen);

    ElementButton* Button(int index) const { return buttons_[static_cast<size_t>(index)]; }
    NamePanel* Name(int index) const { return names_[static_cast<size_t>(index)]; }
    // IO labels 1 … 23: digits S0…S9, LED rows G, Y, R, keys K0…K9.
    QLabel* IoLabel(int number) const { return ioLabels_[static_cast<size_t>(number)]; }

    QWidget* Panel1;
    QLabel* Panel10;
    QTimer* Timer1;
    TFSEGSet* FSEGSet;
    TFLEDSet* FLEDSet;
    TFKEYSet* FKEYSet;
    TFRstKEYSet* FRstKEYSet;
    TFCLK1KEYSet* FCLK1KEYSet;
    TFCLK0KEYSet* FCLK0KEYSet;

protected:
    void paintEvent(QPaintEvent*) override;  // FormPaint: the wires
    void resizeEvent(QResizeEvent*) override;

private:
    void FormCreate();
    // Why an element is drawn: a full redraw, a poll that changed its value, or
    // its connection dialog (each shows keys and LEDs differently).
    enum class Drawn { Refreshed, Changed, Wired };
    void DrawElement(int index, Drawn why);
    void DrawIoLabels();
    void PlaceSidePanel();
    TElementDialog* DialogFor(int index);

    PanelContext& ctx_;
    PanelModel& model_;
    ChangeListeners::Subscription changes_;
    std::array<ElementButton*, kElementCount + 1> buttons_{};
    std::array<NamePanel*, 51> names_{};
    std::array<QLabel*, 24> ioLabels_{};
};

}  // namespace quillon::panel::ui

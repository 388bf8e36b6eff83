#pragma once
// Builds a form's window from its design: the title, icon and menus, the
// controls in the design's stacking and tab order, the window's place and
// size. Each control object of the form is handed the live widget, action or
// timer made for it. Places and sizes go from twips to pixels through the
// form's TwipScale, which the builder sets for the screen the window opens
// on (see TwipScale::fitting) before it makes the controls, and again when
// the window's screen changes (refit).

#include "design.h"

#include <QRect>

#include <utility>
#include <vector>

class QObject;
class QScreen;
class QWidget;

namespace kit {

class Control;
class FormWindow;
class TwipScale;

class FormBuilder {
public:
    FormBuilder(const FormDesign& design, TwipScale& twips, const std::vector<Control*>& controls);

    // Fills a new window, not yet shown, with everything the design gives it.
    void build(FormWindow* w) const;
    // Draws a built window again at the scale that fits the screen it now
    // lies on (its screen, that screen's available area or its device pixel
    // ratio changed): the controls' places and sizes, fonts and pictures,
    // the menu bar's font and the window's size, the design's units kept. A
    // control the program moved keeps its place in twips, and so does the
    // window's client area the player resized, as far as the area holds
    // it; the window is moved in onto the area as little as it takes.
    void refit(FormWindow* w) const;

private:
    // A control that takes the focus, with its place in the tab order.
    using Focusable = std::pair<int, QWidget*>;

    void addMenus(FormWindow* w) const;
    // The screen the design places the window on (at the design's scale).
    QScreen* designScreen() const;
    // Sets the scale for the screen; returns where the window's menu bar and
    // client area may lie on it, its frame left out (empty: anywhere).
    QRect fitScreen(FormWindow* w, QScreen* screen) const;
    std::vector<Focusable> addControls(FormWindow* w) const;
    // Gives the window that geometry, moved in onto the room.
    void place(FormWindow* w, QRect geometry, const QRect& room) const;
    void tieTitles(FormWindow* w) const;

    QObject* makeControl(const ControlDesign& d, FormWindow* w) const;
    QObject* makeTimer(const ControlDesign& d, FormWindow* w) const;
    QWidget* makeButton(const ControlDesign& d, QWidget* parent) const;
    QWidget* makeLabel(const ControlDesign& d, QWidget* parent) const;
    QWidget* makeTextBox(const ControlDesign& d, QWidget* parent) const;
    void applyCommon(QWidget* w, const ControlDesign& d) const;
    void setFont(QWidget* w, const ControlDesign& d) const;
    QRect pixelRect(const ControlDesign& d) const;
    // Hands the live object to every control object of that name.
    void attachTo(const char* name, QObject* live) const;

    const FormDesign& m_design;
    TwipScale& m_twips;
    const std::vector<Control*>& m_controls;
};

} // namespace kit

#pragma once
// Builds a form's window from its design: the title, icon and menus, the
// controls in the design's stacking and tab order, the window's place and
// size. Each control object of the form is handed the live widget, action or
// timer made for it. Places and sizes go from twips to pixels through the
// form's TwipScale, which the builder sets for the screen the window opens
// on (see TwipScale::fitting) before it makes the controls.

#include "design.h"

#include <QRect>

#include <utility>
#include <vector>

class QObject;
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

private:
    // A control that takes the focus, with its place in the tab order.
    using Focusable = std::pair<int, QWidget*>;

    void addMenus(FormWindow* w) const;
    // Sets the scale for the screen; returns where the window's menu bar and
    // client area may lie on it, its frame left out (empty: anywhere).
    QRect fitScreen(FormWindow* w) const;
    std::vector<Focusable> addControls(FormWindow* w) const;
    void place(FormWindow* w, const QRect& room) const;
    void tieTitles(FormWindow* w) const;

    QObject* makeControl(const ControlDesign& d, FormWindow* w) const;
    QObject* makeTimer(const ControlDesign& d, FormWindow* w) const;
    QWidget* makeButton(const ControlDesign& d, QWidget* parent) const;
    QWidget* makeLabel(const ControlDesign& d, QWidget* parent) const;
    QWidget* makeTextBox(const ControlDesign& d, QWidget* parent) const;
    void applyCommon(QWidget* w, const ControlDesign& d) const;
    QRect pixelRect(const ControlDesign& d) const;
    // Hands the live object to every control object of that name.
    void attachTo(const char* name, QObject* live) const;

    const FormDesign& m_design;
    TwipScale& m_twips;
    const std::vector<Control*>& m_controls;
};

} // namespace kit

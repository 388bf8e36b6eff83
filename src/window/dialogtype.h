#pragma once
// Tells the desktop that a box is a dialog of its owner window, where the
// window system has no word of its own for it.
//
// On Wayland a box is a top-level surface whose parent is the owner, and
// nothing more: GNOME's compositor places such a surface as it places any
// new window (beside or below the others, often off the owner) unless the
// client also marks it modal through GNOME's own shell protocol
// (gtk_shell1), which Qt does not speak. Then it centres the box on its
// owner, or on the screen when it has none (without the mark such a box
// takes the screen's top-left corner). Elsewhere (X11, other compositors) the toolkit's own hints suffice
// and this does nothing. The same look at the compositor tells whether a
// window must keep a fixed size.

class QWidget;

namespace kit {

// Whether the main window must keep a fixed size, where a sizable one
// would not keep the design's look: KDE's compositor offers a maximise
// button to any window that can grow, whatever its other hints say, and
// sway (with the other wlroots compositors) tiles any such window to fill
// its space, floating only a window whose smallest and largest sizes agree.
// Both are known by the protocols they offer (org_kde_*, zwlr_*), not by the
// desktop's name in the environment, which a compositor started inside
// another desktop's session inherits. Everywhere else (X11's window
// managers, GNOME's compositor, weston) the window keeps its sizable border:
// a fixed size would take no maximise button away there.
bool needsFixedSize();

// Marks box, not yet shown, as a modal dialog of its parent window for the
// compositor, or as a modal box of its own when it has no parent, where the
// compositor offers such a mark; and from then on notes when the box first
// has the keyboard (hadTheKeyboard). Call it before showing the box.
void markAsDialog(QWidget& box);

// True once box, marked by markAsDialog, has been the active window.
bool hadTheKeyboard(const QWidget& box);

// Brings box, a shown top-level window, in front of the program's other
// windows and gives it the keyboard, as far as the window system lets a
// program do so.
void bringToFront(QWidget& box);

} // namespace kit

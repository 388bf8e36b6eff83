#pragma once
// Tells the desktop that a box is a dialog of its owner window, where the
// window system has no word of its own for it.
//
// On Wayland a box is a top-level surface whose parent is the owner, and
// nothing more: GNOME's compositor places such a surface as it places any
// new window (beside or below the others, often off the owner) unless the
// client also marks it modal through GNOME's own shell protocol
// (gtk_shell1), which Qt does not speak. Then it centres the box on its
// owner. Elsewhere (X11, other compositors) the toolkit's own hints suffice
// and this does nothing.

class QWidget;

namespace kit {

// Marks box, which must have a parent window and not yet be shown, as a
// modal dialog of that window for the compositor. Call it before showing the
// box; it does nothing where the compositor offers no such mark.
void markAsDialog(QWidget& box);

} // namespace kit

#pragma once
// The design of a form as data: the window, its controls and its menus, with
// every setting they have when the form is loaded. Places and sizes are in
// twips (15 to a logical pixel).

#include "runtime.h"

#include <span>

namespace kit {

inline constexpr int twipsPerPixel = 15;

// System colours, resolved against the desktop's palette when drawn.
inline constexpr Colour systemButtonFace = 0x8000000F;
inline constexpr Colour systemButtonText = 0x80000012;

enum class ControlKind { CommandButton, Label, TextBox, Timer };
enum class Align { Left, Centre };

// Pictures and pointers a design can name; drawn by Pictures.
enum class Picture {
    None,
    WindowIcon,
    WindowPointer,
    ExitPicture,
    NextPicture,
    NextDisabledPicture,
    NextDownPicture,
    TargetPointer,
    IconPointer,
};

struct FontDesign {
    const char* name = "MS Sans Serif";
    double points = 8.25;
    bool bold = false;
    bool italic = false;
};

struct ControlDesign {
    const char* name;
    ControlKind kind;
    const char* caption = "";
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool visible = true;
    bool enabled = true;
    int tabIndex = -1;
    Colour backColor = systemButtonFace;
    Colour foreColor = systemButtonText;
    FontDesign font = {};
    // Buttons: drawn in the graphical style (face in BackColor, picture above
    // the caption). Labels: opaque fills the box with BackColor.
    bool graphical = false;
    bool opaque = true;
    bool border = false;
    Align align = Align::Left;
    bool autoSize = false;
    const char* toolTip = "";
    Picture picture = Picture::None;
    Picture disabledPicture = Picture::None;
    Picture downPicture = Picture::None;
    Picture pointer = Picture::None;
    bool isDefault = false;
    int maxLength = 0;
    int interval = 0;
};

struct MenuDesign {
    const char* name;
    // A top-level entry of the menu bar, or an item of the last entry above it.
    bool item;
    const char* caption;
    int index = -1;
};

// A label whose caption says what another label shows (the title of a
// value, "Punti" above a score): a screen reader reads the two together.
struct TitleDesign {
    const char* value;
    const char* title;
};

struct FormDesign {
    const char* caption;
    int clientWidth;
    int clientHeight;
    // Top-left corner of the client area on the screen.
    int left;
    int top;
    Picture icon;
    Picture pointer;
    int scaleMode;
    int drawStyle = 0;
    // Stacking order from the top down; labels always lie beneath the rest.
    std::span<const ControlDesign> controls;
    std::span<const MenuDesign> menus;
    // A value with several titles reads them in this order.
    std::span<const TitleDesign> titles = {};
};

} // namespace kit

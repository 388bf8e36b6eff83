#pragma once
// The look of a design on this desktop: its fonts, colours, pictures and
// pointers. The pictures are drawn here in code.

#include "design.h"

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QIcon>
#include <QPixmap>

namespace kit {

class Look {
public:
    // The design's font on this desktop: the nearest family installed, at the
    // pixel size the point size has at 96 dots per inch, so that places in
    // twips and text sizes keep their proportions.
    static QFont font(const FontDesign& design);
    // The family that stands in for a design font name.
    static QStringList families(const char* designName);
    // A design colour; system colours come from the desktop's palette.
    static QColor colour(Colour colour);
    // A picture at its design size (32 x 32), or an icon's image at another
    // size; pointers have one size only.
    static QPixmap picture(Picture picture, int size = 32);
    static QIcon icon(Picture picture);
    static QCursor pointer(Picture picture);
};

} // namespace kit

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
    // twips and text sizes keep their proportions; times factor where the
    // form is drawn smaller (see TwipScale::factor), still a font of its own
    // size, not a smaller picture of the text.
    static QFont font(const FontDesign& design, double factor = 1.0);
    // The family that stands in for a design font name.
    static QStringList families(const char* designName);
    // A design colour; system colours come from the desktop's palette.
    static QColor colour(Colour colour);
    // A picture at its design size (pictureSize square), or drawn afresh at
    // another size (an icon's image, a form drawn smaller), with ratio
    // device pixels to each of its pixels (a window's device pixel ratio),
    // drawn at that many so that it stays crisp; pointers have one size and
    // ratio only.
    static constexpr int pictureSize = 32;
    static QPixmap picture(Picture picture, int size = pictureSize, qreal ratio = 1.0);
    static QIcon icon(Picture picture);
    static QCursor pointer(Picture picture);
};

} // namespace kit

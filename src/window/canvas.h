#pragma once
// The drawing surface of a form: its client area's scale (the scale modes and
// the conversions between the scale and pixels), the drawing settings, Line
// with its raster operations, and the persistent image the client area shows.
//
// A canvas lives as long as its form. Each load gives it the new window's
// client area and starts it afresh from the design; at unload it lets the
// client area go, keeping the image as it was drawn.

#include "design.h"
#include "runtime.h"

#include <QImage>
#include <QPointer>
#include <QSize>

class QWidget;

namespace kit {

class TwipScale;

// Scale modes.
inline constexpr int scaleUser = 0;
inline constexpr int scaleTwips = 1;
inline constexpr int scalePoints = 2;
inline constexpr int scalePixels = 3;
// A point is 20 twips.
inline constexpr double twipsPerPoint = 20.0;
// Line option: a box filled with the line's colour.
inline constexpr int lineFilledBox = 38;
// Draw styles: a pen centred on the line, no pen, a pen kept inside a box.
inline constexpr int drawSolid = 0;
inline constexpr int drawTransparent = 5;
inline constexpr int drawInsideSolid = 6;
// Draw mode: the pen's colour replaces what lies beneath; modes 1 to 16
// combine pen and background bit by bit as the 16 binary raster operations.
inline constexpr int drawCopyPen = 13;

class Canvas {
public:
    Canvas(const FormDesign& design, const TwipScale& twips);

    // Starts drawing on a newly built window's client area: the design's
    // scale mode and draw style, AutoRedraw off, copy pen one pixel wide, and
    // a new image of the client area's size in the button face colour.
    void load(QWidget* surface);
    // The client area is going; until the next load the scale counts the
    // design's client size.
    void unload();
    // The client area changed size: the image grows to cover it.
    void surfaceResized();
    // The form is drawn at another scale, or its window at another device
    // pixel ratio: the image, all of it, is drawn again at that scale in
    // the new device pixels, what was drawn kept in proportion and filling
    // the client area as it did, unblended at its edges. Until the next
    // drawing the image as drawn is kept, and each copy is made from it:
    // back at its scale the image is the drawn one again, pixel for pixel.
    // before: the client area's size in its pixels before the change.
    void rescale(QSize before);

    // With AutoRedraw the drawing goes into the persistent image, which the
    // window shows and restores.
    void setAutoRedraw(bool on) { m_autoRedraw = on; }
    bool autoRedraw() const { return m_autoRedraw; }
    void setDrawStyle(int style) { m_drawStyle = style; }
    int drawStyle() const { return m_drawStyle; }
    void setDrawMode(int mode) { m_drawMode = mode; }
    int drawMode() const { return m_drawMode; }
    void setDrawWidth(int width) { m_drawWidth = width; }
    int drawWidth() const { return m_drawWidth; }
    // Modes 1 to 3 fix the unit (twips, points, pixels) and count the client
    // area in it; setting ScaleHeight turns the scale into a user scale of
    // that many units high, keeping the present count of units across.
    void setScaleMode(int mode);
    int scaleMode() const { return m_scaleMode; }
    void setScaleHeight(Single height);
    Single scaleHeight() const;
    Single scaleWidth() const;
    // Draws from (x1, y1) to (x2, y2) in the current scale; lineFilledBox
    // fills the box between the two corners, combined with what lies beneath
    // by the DrawMode. A pen wider than a pixel that is not inside solid lies
    // centred on the box's edges, so the box grows by half the DrawWidth. The
    // client area is updated once the handler has returned.
    void line(Single x1, Single y1, Single x2, Single y2, Colour colour, int option);
    const QImage& image() const { return m_image; }

    // Conversions between the current scale and logical pixels of the client
    // area.
    double toPixelsX(Single x) const;
    double toPixelsY(Single y) const;
    Single fromPixelsX(double px) const;
    Single fromPixelsY(double py) const;

private:
    QSize surfaceSize() const;
    double unitsPerPixel(int mode) const;
    void resetScale();
    void askUpdate();
    // Grows the image, with the button face colour, to cover the client area.
    void coverSurface();

    const FormDesign& m_design;
    const TwipScale& m_twips;
    QPointer<QWidget> m_surface;

    bool m_autoRedraw = false;
    int m_drawStyle = 0;
    int m_drawMode = 13;
    int m_drawWidth = 1;
    int m_scaleMode = scaleTwips;
    Single m_scaleWidth = 0;
    Single m_scaleHeight = 0;
    QImage m_image;
    // The twips a pixel of the image takes.
    double m_imageTwips = kit::twipsPerPixel;
    // The image as last drawn, while the one shown is a copy of it at another
    // scale or device pixel ratio (null otherwise), and the twips a pixel of
    // it takes.
    QImage m_drawn;
    double m_drawnTwips = kit::twipsPerPixel;
    // The part of it the client area covered, in its device pixels.
    QSize m_drawnSurface;
    // A screen update of the client area is waiting in the event queue.
    bool m_updateQueued = false;
};

} // namespace kit

// The drawing surface of a form: the scale, the conversions, Line and the
// persistent image.
#include "canvas.h"

#include "look.h"
#include "twipscale.h"

#include <QMetaObject>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kit {

namespace {

// The raster operation of a draw mode: bit 3 of mode - 1 gives the result
// where pen and background both have a bit set, bit 2 where only the pen,
// bit 1 where only the background, bit 0 where neither.
QRgb combine(int mode, QRgb pen, QRgb under)
{
    const unsigned code = unsigned(mode - 1) & 0xFu;
    const auto where = [code](unsigned bit) { return (code & bit) ? 0xFFFFFFu : 0u; };
    const quint32 p = pen & 0xFFFFFFu, d = under & 0xFFFFFFu;
    const quint32 r = (p & d & where(8)) | (p & ~d & where(4)) | (~p & d & where(2)) | (~p & ~d & where(1));
    return 0xFF000000u | (r & 0xFFFFFFu);
}

} // namespace

Canvas::Canvas(const FormDesign& design, const TwipScale& twips) : m_design(design), m_twips(twips) {}

void Canvas::load(QWidget* surface)
{
    m_surface = surface;
    resetScale();
    m_autoRedraw = false;
    m_drawStyle = m_design.drawStyle;
    m_drawMode = 13;
    m_drawWidth = 1;
    const qreal dpr = surface->devicePixelRatioF();
    m_image = QImage(surfaceSize() * dpr, QImage::Format_RGB32);
    m_image.setDevicePixelRatio(dpr);
    m_image.fill(Look::colour(systemButtonFace));
    m_imageTwips = m_twips.twipsPerPixel();
    m_drawn = QImage();
    m_updateQueued = false;
}

void Canvas::unload()
{
    m_surface = nullptr;
}

QSize Canvas::surfaceSize() const
{
    if (!m_surface)
        return {m_twips.pixels(m_design.clientWidth), m_twips.pixels(m_design.clientHeight)};
    return m_surface->size();
}

double Canvas::unitsPerPixel(int mode) const
{
    switch (mode) {
    case scaleTwips:
        return m_twips.twipsPerPixel();
    case scalePoints:
        return m_twips.twipsPerPixel() / twipsPerPoint;
    case scalePixels:
        return 1.0;
    default:
        return 1.0;
    }
}

void Canvas::resetScale()
{
    m_scaleMode = m_design.scaleMode;
    const QSize size = surfaceSize();
    m_scaleWidth = Single(size.width() * unitsPerPixel(m_scaleMode));
    m_scaleHeight = Single(size.height() * unitsPerPixel(m_scaleMode));
}

void Canvas::setScaleMode(int mode)
{
    if (mode == scaleUser) {
        m_scaleMode = scaleUser;
        return;
    }
    m_scaleMode = mode;
    const QSize size = surfaceSize();
    m_scaleWidth = Single(size.width() * unitsPerPixel(mode));
    m_scaleHeight = Single(size.height() * unitsPerPixel(mode));
}

void Canvas::setScaleHeight(Single height)
{
    // The horizontal count is taken as it stands now; from here on both
    // counts span the client area whatever its size.
    m_scaleWidth = scaleWidth();
    m_scaleHeight = height;
    m_scaleMode = scaleUser;
}

Single Canvas::scaleWidth() const
{
    if (m_scaleMode != scaleUser)
        return Single(surfaceSize().width() * unitsPerPixel(m_scaleMode));
    return m_scaleWidth;
}

Single Canvas::scaleHeight() const
{
    if (m_scaleMode != scaleUser)
        return Single(surfaceSize().height() * unitsPerPixel(m_scaleMode));
    return m_scaleHeight;
}

double Canvas::toPixelsX(Single x) const
{
    if (m_scaleMode != scaleUser)
        return x / unitsPerPixel(m_scaleMode);
    return m_scaleWidth == 0 ? 0.0 : double(x) * surfaceSize().width() / m_scaleWidth;
}

double Canvas::toPixelsY(Single y) const
{
    if (m_scaleMode != scaleUser)
        return y / unitsPerPixel(m_scaleMode);
    return m_scaleHeight == 0 ? 0.0 : double(y) * surfaceSize().height() / m_scaleHeight;
}

Single Canvas::fromPixelsX(double px) const
{
    if (m_scaleMode != scaleUser)
        return Single(px * unitsPerPixel(m_scaleMode));
    const int w = surfaceSize().width();
    return w == 0 ? 0.0f : Single(px * m_scaleWidth / w);
}

Single Canvas::fromPixelsY(double py) const
{
    if (m_scaleMode != scaleUser)
        return Single(py * unitsPerPixel(m_scaleMode));
    const int h = surfaceSize().height();
    return h == 0 ? 0.0f : Single(py * m_scaleHeight / h);
}

void Canvas::line(Single x1, Single y1, Single x2, Single y2, Colour colour, int option)
{
    // What is drawn now is drawn at the image's scale: the image as drawn
    // before, at another, is no longer the whole drawing.
    m_drawn = QImage();
    const double dpr = m_image.devicePixelRatio();
    const double ax = toPixelsX(x1) * dpr, bx = toPixelsX(x2) * dpr;
    const double ay = toPixelsY(y1) * dpr, by = toPixelsY(y2) * dpr;
    const QColor c = toQColor(colour);
    if (option == lineFilledBox) {
        const double grow = m_drawWidth > 1 && m_drawStyle != drawInsideSolid && m_drawStyle != drawTransparent
            ? m_drawWidth / 2.0 * dpr
            : 0.0;
        // Corners round to device pixels, so boxes that share an edge tile
        // with no gap and no overlap.
        const long left = std::max(0L, std::lround(std::min(ax, bx) - grow));
        const long right = std::min(long(m_image.width()), std::lround(std::max(ax, bx) + grow));
        const long top = std::max(0L, std::lround(std::min(ay, by) - grow));
        const long bottom = std::min(long(m_image.height()), std::lround(std::max(ay, by) + grow));
        if (top < bottom && left < right && m_drawMode != drawCopyPen) {
            for (long y = top; y < bottom; ++y) {
                auto* row = reinterpret_cast<QRgb*>(m_image.scanLine(int(y)));
                for (long x = left; x < right; ++x)
                    row[x] = combine(m_drawMode, c.rgb(), row[x]);
            }
        } else if (top < bottom && left < right) {
            // One row is filled and copied to the others: a band is a few
            // rows of a few hundred pixels, and the copy is the fast part.
            const std::size_t bytes = std::size_t(right - left) * sizeof(QRgb);
            auto* first = reinterpret_cast<QRgb*>(m_image.scanLine(int(top))) + left;
            std::fill(first, first + (right - left), c.rgb());
            for (long y = top + 1; y < bottom; ++y)
                std::memcpy(reinterpret_cast<QRgb*>(m_image.scanLine(int(y))) + left, first, bytes);
        }
    } else {
        QPainter p(&m_image);
        p.scale(1.0 / dpr, 1.0 / dpr);
        p.setPen(QPen(c, m_drawWidth * dpr));
        p.drawLine(QPointF(ax, ay), QPointF(bx, by));
    }
    askUpdate();
}

void Canvas::askUpdate()
{
    // One screen update for a whole run of drawing (a repaint is 256 boxes):
    // it is asked once, when the handler has returned to the event loop.
    if (m_updateQueued)
        return;
    m_updateQueued = true;
    QMetaObject::invokeMethod(
        m_surface.data(),
        [this] {
            m_updateQueued = false;
            if (m_surface)
                m_surface->update();
        },
        Qt::QueuedConnection);
}

void Canvas::rescale(QSize before)
{
    if (!m_surface || m_image.isNull())
        return;
    const qreal dpr = m_surface->devicePixelRatioF();
    const double twips = m_twips.twipsPerPixel();
    if (twips == m_imageTwips && dpr == m_image.devicePixelRatio())
        return;
    // Each copy is scaled from the image as drawn, never from a copy, so
    // that a change and its undoing give back the same pixels, however many
    // times the window goes from one screen to another and back.
    if (m_drawn.isNull()) {
        m_drawn = m_image;
        m_drawnTwips = m_imageTwips;
        m_drawnSurface = (before * m_image.devicePixelRatio()).boundedTo(m_image.size());
    }
    const QSize wanted = m_surface->size() * dpr;
    if (twips == m_drawnTwips && dpr == m_drawn.devicePixelRatio()) {
        m_image = m_drawn;
        m_drawn = QImage();
    } else {
        const double factor = m_drawnTwips / twips * dpr / m_drawn.devicePixelRatio();
        const auto scaled = [](const QImage& image, QSize size) {
            // Qt's smooth scaling of an image on its own takes no pixel from
            // outside it, as painting it into a larger one would at its edges.
            return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        };
        // The client area's size is rounded to whole pixels at each scale, so
        // the part that filled it may come out a device pixel or so off from
        // it: it fills it still, with no strip of another colour at its edge.
        const auto extent = [factor, dpr](int drawn, int surface) {
            const double exact = drawn * factor;
            return std::abs(exact - surface) <= std::max(1.0, dpr) ? surface : int(std::lround(exact));
        };
        const QSize whole(int(std::lround(m_drawn.width() * factor)), int(std::lround(m_drawn.height() * factor)));
        const QSize inside(extent(m_drawnSurface.width(), wanted.width()), extent(m_drawnSurface.height(), wanted.height()));
        // What lay beyond the client area (kept from a larger window) is
        // scaled on its own, so that neither blends into the other.
        if (m_drawn.size() == m_drawnSurface) {
            m_image = scaled(m_drawn, inside);
        } else {
            m_image = scaled(m_drawn, whole.expandedTo(inside));
            QPainter p(&m_image);
            p.drawImage(QPoint(0, 0), scaled(m_drawn.copy(QRect(QPoint(0, 0), m_drawnSurface)), inside));
        }
        m_image.setDevicePixelRatio(dpr);
    }
    m_imageTwips = twips;
    coverSurface();
    askUpdate();
}

void Canvas::surfaceResized()
{
    if (!m_surface || m_image.isNull())
        return;
    coverSurface();
}

void Canvas::coverSurface()
{
    // The persistent image only grows, so that nothing drawn is lost when the
    // window shrinks and grows again.
    const qreal dpr = m_image.devicePixelRatio();
    const QSize wanted = m_surface->size() * dpr;
    if (wanted.width() <= m_image.width() && wanted.height() <= m_image.height())
        return;
    QImage grown(wanted.expandedTo(m_image.size()), QImage::Format_RGB32);
    grown.setDevicePixelRatio(dpr);
    grown.fill(Look::colour(systemButtonFace));
    {
        QPainter p(&grown);
        p.drawImage(QPoint(0, 0), m_image);
    }
    m_image = grown;
}

} // namespace kit

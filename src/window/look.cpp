#include "look.h"

#include <QApplication>
#include <QFile>
#include <QImageReader>
#include <QHash>
#include <QPair>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kit {

QStringList Look::families(const char* designName)
{
    // Liberation Sans and Serif share the metrics of Arial and Times New Roman.
    if (std::strcmp(designName, "Times New Roman") == 0)
        return {QStringLiteral("Liberation Serif"), QStringLiteral("Times New Roman"), QStringLiteral("DejaVu Serif")};
    if (std::strcmp(designName, "Arial Black") == 0)
        return {QStringLiteral("DejaVu Sans"), QStringLiteral("Arial Black"), QStringLiteral("Liberation Sans")};
    return {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")};
}

QFont Look::font(const FontDesign& design, double factor)
{
    QFont f;
    f.setFamilies(families(design.name));
    f.setPixelSize(std::max(1, int(std::lround(design.points * 96.0 / 72.0 * factor))));
    f.setWeight(design.bold ? QFont::Bold : QFont::Normal);
    f.setItalic(design.italic);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

QColor Look::colour(Colour colour)
{
    const QPalette palette = QApplication::palette();
    if (colour == systemButtonFace)
        return palette.color(QPalette::Button);
    if (colour == systemButtonText)
        return palette.color(QPalette::ButtonText);
    return toQColor(colour);
}

namespace {

// A clear picture size pixels square at ratio device pixels to a pixel: the
// painter on it draws in pixels, each of them ratio device pixels across.
QPixmap canvas(int size, qreal ratio = 1.0)
{
    const int device = std::max(1, int(std::lround(size * ratio)));
    QPixmap pixmap(device, device);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// The program's icon: a yellow 3 on a blue target.
QPixmap windowIcon(int size, qreal ratio)
{
    QPixmap pixmap = canvas(size, ratio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size / 32.0;
    p.setPen(QPen(QColor(0, 0, 96), 1.5 * s));
    p.setBrush(QColor(40, 90, 220));
    p.drawEllipse(QRectF(1 * s, 1 * s, 30 * s, 30 * s));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 255, 255), 2 * s));
    p.drawEllipse(QRectF(5 * s, 5 * s, 22 * s, 22 * s));
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    f.setPixelSize(int(20 * s));
    p.setFont(f);
    p.setPen(QColor(255, 230, 0));
    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QStringLiteral("3"));
    return pixmap;
}

// A crosshair pointer, black with a white outline so it shows on any tint.
QPixmap crosshair(int size, QPointF centre)
{
    QPixmap pixmap = canvas(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    for (const auto& [colour, width] : {std::pair{QColor(Qt::white), 3.0}, std::pair{QColor(Qt::black), 1.0}}) {
        p.setPen(QPen(colour, width));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(centre, 6.5, 6.5);
        p.drawLine(QPointF(centre.x() - 9.5, centre.y()), QPointF(centre.x() - 2.5, centre.y()));
        p.drawLine(QPointF(centre.x() + 2.5, centre.y()), QPointF(centre.x() + 9.5, centre.y()));
        p.drawLine(QPointF(centre.x(), centre.y() - 9.5), QPointF(centre.x(), centre.y() - 2.5));
        p.drawLine(QPointF(centre.x(), centre.y() + 2.5), QPointF(centre.x(), centre.y() + 9.5));
    }
    return pixmap;
}

// A door with an arrow leaving it.
QPixmap exitPicture(int size, qreal ratio)
{
    QPixmap pixmap = canvas(size, ratio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size / 32.0;
    p.setPen(QPen(Qt::black, 1 * s));
    p.setBrush(QColor(160, 90, 30));
    p.drawRect(QRectF(4 * s, 3 * s, 14 * s, 26 * s));
    p.setBrush(QColor(255, 220, 0));
    p.drawEllipse(QRectF(14 * s, 15 * s, 2.5 * s, 2.5 * s));
    QPainterPath arrow;
    arrow.moveTo(16 * s, 13 * s);
    arrow.lineTo(24 * s, 13 * s);
    arrow.lineTo(24 * s, 8 * s);
    arrow.lineTo(31 * s, 16 * s);
    arrow.lineTo(24 * s, 24 * s);
    arrow.lineTo(24 * s, 19 * s);
    arrow.lineTo(16 * s, 19 * s);
    arrow.closeSubpath();
    p.setBrush(QColor(255, 255, 255));
    p.drawPath(arrow);
    return pixmap;
}

// A play mark; the disabled picture is the one the start button shows.
QPixmap nextPicture(int size, qreal ratio, QColor fill, bool pressed)
{
    QPixmap pixmap = canvas(size, ratio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size / 32.0;
    const qreal d = pressed ? 1.5 * s : 0;
    p.setPen(QPen(Qt::black, 1 * s));
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(QRectF(2 * s + d, 2 * s + d, 28 * s, 28 * s));
    QPainterPath play;
    play.moveTo(12 * s + d, 8 * s + d);
    play.lineTo(24 * s + d, 16 * s + d);
    play.lineTo(12 * s + d, 24 * s + d);
    play.closeSubpath();
    p.setBrush(fill);
    p.drawPath(play);
    return pixmap;
}

// The toolkit's icon pointer: a small square inside a larger one.
QPixmap iconPointer()
{
    QPixmap pixmap = canvas(32);
    QPainter p(&pixmap);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRect(8, 8, 16, 16));
    p.setBrush(Qt::black);
    p.drawRect(QRect(13, 13, 6, 6));
    return pixmap;
}

QPixmap drawPicture(Picture picture, int size, qreal ratio)
{
    switch (picture) {
    case Picture::None:
        return {};
    case Picture::WindowIcon:
        return windowIcon(size, ratio);
    case Picture::WindowPointer:
        return crosshair(32, QPointF(15.5, 15.5));
    case Picture::ExitPicture:
        return exitPicture(size, ratio);
    case Picture::NextPicture:
        return nextPicture(size, ratio, QColor(0, 160, 0), false);
    case Picture::NextDisabledPicture:
        return nextPicture(size, ratio, QColor(255, 200, 0), false);
    case Picture::NextDownPicture:
        return nextPicture(size, ratio, QColor(0, 100, 0), true);
    case Picture::TargetPointer:
        return crosshair(32, QPointF(10.5, 10.5));
    case Picture::IconPointer:
        return iconPointer();
    }
    return {};
}

// The sizes of the window's icon a window manager shows.
constexpr int windowIconSizes[] = {16, 32, 48, 64};

// The window's icon from the files the install puts in the hicolor theme, as
// drawn at build time by the same code; empty when the program does not run
// from an installed tree or a file cannot be read. Reading them costs less
// than drawing them, which also loads the font of the "3" that no box uses.
// The reader is told the format and not to guess it: guessing loads and asks
// every image format plugin, which costs more than the drawing.
QIcon installedWindowIcon()
{
    const QString name = QGuiApplication::desktopFileName();
    if (name.isEmpty() || QCoreApplication::instance() == nullptr)
        return {};
    const QString theme = QCoreApplication::applicationDirPath() + QStringLiteral("/" QUORVIA_APP_TO_ICONS);
    QIcon icon;
    for (int size : windowIconSizes) {
        // Opened here, so that a tree without the files (the build tree)
        // says nothing on the console: the reader warns of a file it cannot open.
        QFile file(QStringLiteral("%1/%2x%2/apps/%3.png").arg(theme).arg(size).arg(name));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QImageReader reader(&file, "png");
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (image.size() != QSize(size, size))
            return {};
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace

QPixmap Look::picture(Picture picture, int size, qreal ratio)
{
    // Each picture is drawn once per process and ratio: every load of the
    // window and the window's icon ask for the same ones again. The cache is
    // never freed, so no pixmap outlives the application object's teardown.
    static auto* drawn = new QHash<QPair<int, QPair<int, qint64>>, QPixmap>;
    const QPair<int, QPair<int, qint64>> key(int(picture), {size, qRound64(ratio * 1000)});
    auto it = drawn->constFind(key);
    if (it == drawn->constEnd())
        it = drawn->insert(key, drawPicture(picture, size, ratio));
    return *it;
}

QIcon Look::icon(Picture picture)
{
    QIcon icon;
    switch (picture) {
    case Picture::None:
        return icon;
    case Picture::WindowIcon: {
        // Looked for once: the application and every load of the window ask.
        // Never freed, like the drawn pictures, for the same reason.
        static const auto* installed = new QIcon(installedWindowIcon());
        if (!installed->isNull())
            return *installed;
        for (int size : windowIconSizes)
            icon.addPixmap(Look::picture(picture, size));
        return icon;
    }
    case Picture::ExitPicture:
    case Picture::NextPicture:
    case Picture::NextDisabledPicture:
    case Picture::NextDownPicture:
        // Button pictures are icons of a large and a small image.
        icon.addPixmap(Look::picture(picture, 32));
        icon.addPixmap(Look::picture(picture, 16));
        return icon;
    default:
        icon.addPixmap(Look::picture(picture));
        return icon;
    }
}

QCursor Look::pointer(Picture picture)
{
    switch (picture) {
    case Picture::WindowPointer:
        return QCursor(Look::picture(picture), 15, 15);
    case Picture::TargetPointer:
        return QCursor(Look::picture(picture), 10, 10);
    case Picture::IconPointer:
        return QCursor(Look::picture(picture), 16, 16);
    default:
        return QCursor(Qt::ArrowCursor);
    }
}

} // namespace kit

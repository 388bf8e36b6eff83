// Writes the program's icon as PNG files for the hicolor theme:
//   makeicons OUTDIR NAME SIZE...  ->  OUTDIR/<n>x<n>/apps/NAME.png
// The pictures are the ones the running window shows, drawn by the same code,
// so the desktop and the window agree. Every size asked for must be one the
// icon draws itself: a scaled picture would blur in the theme.
#include "look.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QTextStream>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    if (argc < 4) {
        err << "usage: makeicons OUTDIR NAME SIZE...\n";
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    const QIcon icon = kit::Look::icon(kit::Picture::WindowIcon);
    const QList<QSize> drawn = icon.availableSizes();
    for (int i = 3; i < argc; ++i) {
        bool ok = false;
        const int n = QString::fromLocal8Bit(argv[i]).toInt(&ok);
        const QSize size(n, n);
        if (!ok || !drawn.contains(size)) {
            err << "makeicons: the window icon has no picture of " << argv[i] << " px\n";
            return 1;
        }
        const QPixmap pixmap = icon.pixmap(size, 1.0);
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(outDir).arg(n);
        const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
        if (pixmap.size() != size || !QDir().mkpath(dir) || !pixmap.save(file, "PNG")) {
            err << "makeicons: cannot write " << file << '\n';
            return 1;
        }
    }
    return 0;
}

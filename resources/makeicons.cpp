// Writes the program's icon as PNG files for the hicolor theme:
//   makeicons OUTDIR NAME SIZE...  ->  OUTDIR/<n>x<n>/apps/NAME.png
// The pictures are the ones the running window shows, drawn by the same code,
// so the desktop and the window agree. Each size is drawn at that size, not
// scaled, so nothing blurs in the theme.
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
    for (int i = 3; i < argc; ++i) {
        bool ok = false;
        const int n = QString::fromLocal8Bit(argv[i]).toInt(&ok);
        const QSize size(n, n);
        if (!ok || n < 16 || n > 512) {
            err << "makeicons: no icon of " << argv[i] << " px\n";
            return 1;
        }
        const QPixmap pixmap = kit::Look::picture(kit::Picture::WindowIcon, n);
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(outDir).arg(n);
        const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
        if (pixmap.size() != size || !QDir().mkpath(dir) || !pixmap.save(file, "PNG")) {
            err << "makeicons: cannot write " << file << '\n';
            return 1;
        }
    }
    return 0;
}

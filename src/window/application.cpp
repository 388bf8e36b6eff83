/*
 * Applies application-wide settings to an existing QApplication, including the default locale and
 * the translation of Qt's own texts.
 */
#include "application.h"

#include "look.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kit {

void setUpApplication(QApplication& app)
{
    app.setApplicationName(QStringLiteral("quorvia"));
    // Names the desktop entry installed by resources/ (its file name without ".desktop").
    app.setDesktopFileName(QStringLiteral("org.quorvia.Quorvia"));
    app.setWindowIcon(Look::icon(Picture::WindowIcon));
    app.setQuitOnLastWindowClosed(false);
    const QLocale italian(QLocale::Italian, QLocale::Italy);
    QLocale::setDefault(italian);
    // The application owns the translator, which has to outlive this call; if no catalogue loads,
    // Qt's texts stay untranslated.
    auto* translator = new QTranslator(&app);
    if (translator->load(italian, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(translator);
}

} // namespace kit

#pragma once
// A game in a test: the form Tavola on a test platform, started as the
// program starts it, with the name the player types at the prompt.

#include "tavola.h"
#include "testplatform.h"

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QStringList>

struct Gara {
    TestPlatform t;
    game::Tavola tavola{t.platform};

    void avvia(const QString& nome = QStringLiteral("Anna"))
    {
        t.dialogs.answer(nome);
        tavola.start();
    }

    // The prompts of the boxes shown after the name prompt and the greeting.
    QStringList dopoIlSaluto() const { return t.dialogs.prompts().mid(2); }

    // The whole bytes of a record file, or "<manca>" when there is none.
    QByteArray file(const char* nome) const { return contenuto(t.recordFile(nome)); }
    void scrivi(const char* nome, const QByteArray& testo) const
    {
        QFile f(t.recordFile(nome));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(testo);
    }

    static QByteArray contenuto(const QString& path)
    {
        QFile f(path);
        if (!f.exists())
            return QByteArrayLiteral("<manca>");
        if (!f.open(QIODevice::ReadOnly))
            return QByteArrayLiteral("<illeggibile>");
        return f.readAll();
    }

    // Every entry under dir with its bytes ("<cartella>" for a folder).
    static QMap<QString, QByteArray> istantanea(const QString& dir)
    {
        QMap<QString, QByteArray> out;
        QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            out.insert(path.mid(dir.size()), it.fileInfo().isDir() ? QByteArrayLiteral("<cartella>") : contenuto(path));
        }
        return out;
    }
};

inline const QString saluto = QStringLiteral("              Ciao a presto.");
inline const QString congratulazione = QStringLiteral("Ok ho registrato il tuo record, C A M P I O N E\"");

#pragma once
// Environment settings for the life of an object: a variable (a null
// value unsets it; the old value comes back), and a state folder.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <sys/stat.h>

class Ambiente {
public:
    Ambiente(const char* nome, const QByteArray& valore) : m_nome(nome), m_prima(qgetenv(nome))
    {
        if (valore.isNull())
            qunsetenv(nome);
        else
            qputenv(nome, valore);
    }
    ~Ambiente()
    {
        if (m_prima.isNull())
            qunsetenv(m_nome);
        else
            qputenv(m_nome, m_prima);
    }
    Ambiente(const Ambiente&) = delete;
    Ambiente& operator=(const Ambiente&) = delete;

private:
    const char* m_nome;
    QByteArray m_prima;
};

// A state folder of the run's own for the in-place save ($XDG_STATE_HOME,
// for child processes too), open to the ordinary user a test may run as
// (see ReadOnlyDir) to make its folder in.
class CasaDelloStato {
public:
    CasaDelloStato()
        : m_ambiente("XDG_STATE_HOME", QFile::encodeName(m_dir.path()))
    {
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0777);
    }
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    // The game's own state folder in it, where the in-place save keeps its
    // journals; taken away, as before the first in-place save (a file or a
    // link a test put at its name too).
    QString cartellaDelGioco() const { return m_dir.filePath(QStringLiteral("quorvia")); }
    void azzera() const
    {
        QFile::remove(cartellaDelGioco());
        QDir(cartellaDelGioco()).removeRecursively();
    }

private:
    QTemporaryDir m_dir;
    Ambiente m_ambiente;
};

#pragma once
// File system faults that hold for root too, where a chmod alone stops
// nothing. Each lasts for the life of its object.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <csignal>
#include <cstdlib>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Makes dir read-only for everyone (its files stay writable) and, when the
// test runs as root, runs as an ordinary user (nobody) until it ends: the
// effective uid, so that what the game makes (its state folder) is that
// user's and the game sees itself as that user; the saved uid stays root to
// come back. blocks() tells whether a new file in dir is really refused.
class ReadOnlyDir {
public:
    explicit ReadOnlyDir(const QString& dir) : m_dir(dir)
    {
        ::chmod(QFile::encodeName(dir).constData(), 0555);
        for (const QString& name : QDir(dir).entryList(QDir::Files))
            ::chmod(QFile::encodeName(QDir(dir).filePath(name)).constData(), 0666);
        if (::geteuid() == 0)
            m_dropped = ::seteuid(nobody) == 0;
    }
    ~ReadOnlyDir()
    {
        if (m_dropped && ::seteuid(0) != 0)
            std::abort();
        ::chmod(QFile::encodeName(m_dir).constData(), 0755);
    }
    ReadOnlyDir(const ReadOnlyDir&) = delete;
    ReadOnlyDir& operator=(const ReadOnlyDir&) = delete;

    bool blocks() const
    {
        QFile probe(QDir(m_dir).filePath(QStringLiteral("prova-scrittura")));
        if (!probe.open(QIODevice::WriteOnly))
            return true;
        probe.close();
        probe.remove();
        return false;
    }

private:
    static constexpr uid_t nobody = 65534;
    QString m_dir;
    bool m_dropped = false;
};

// A disk that takes at most bytesPerFile bytes in any one file: a write that
// would make a file longer fails (EFBIG), for root as well.
class FullDisk {
public:
    explicit FullDisk(rlim_t bytesPerFile = 0) : m_bytesPerFile(bytesPerFile)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = m_old;
        none.rlim_cur = bytesPerFile;
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    ~FullDisk()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool blocks(const QString& dir) const
    {
        QFile probe(QDir(dir).filePath(QStringLiteral("prova-scrittura")));
        const QByteArray troppo(qsizetype(m_bytesPerFile) + 1, 'x');
        const bool refused = !probe.open(QIODevice::WriteOnly) || probe.write(troppo) != troppo.size()
            || !probe.flush();
        probe.close();
        probe.remove();
        return refused;
    }

private:
    rlim_t m_bytesPerFile;
    rlimit m_old{};
    void (*m_oldHandler)(int) = SIG_DFL;
};

// Record files that can be read but not written (mode 444) in a folder that
// takes new files; as root, files are checked with the rights of an ordinary
// user (see ReadOnlyDir). blocks() tells whether writing a file is refused.
class ReadOnlyFiles {
public:
    explicit ReadOnlyFiles(const QString& dir) : m_dir(dir)
    {
        ::chmod(QFile::encodeName(dir).constData(), 0777);
        for (const QString& name : QDir(dir).entryList(QDir::Files))
            ::chmod(QFile::encodeName(QDir(dir).filePath(name)).constData(), 0444);
        if (::geteuid() == 0) {
            ::setfsuid(nobody);
            m_dropped = true;
        }
    }
    ~ReadOnlyFiles()
    {
        if (m_dropped)
            ::setfsuid(0);
        for (const QString& name : QDir(m_dir).entryList(QDir::Files))
            ::chmod(QFile::encodeName(QDir(m_dir).filePath(name)).constData(), 0644);
        ::chmod(QFile::encodeName(m_dir).constData(), 0700);
    }
    ReadOnlyFiles(const ReadOnlyFiles&) = delete;
    ReadOnlyFiles& operator=(const ReadOnlyFiles&) = delete;

    bool blocks(const QString& name) const
    {
        QFile file(QDir(m_dir).filePath(name));
        return !file.open(QIODevice::WriteOnly | QIODevice::Append);
    }

private:
    static constexpr uid_t nobody = 65534;
    QString m_dir;
    bool m_dropped = false;
};

// The folder (given mode dirMode) and its files (0666) open to everyone, and,
// when the test runs as root, files checked with the rights of an ordinary
// user (see ReadOnlyDir): what another user's entries in the folder, or a
// mode of the folder, do to a player who is not root.
class OrdinaryUser {
public:
    explicit OrdinaryUser(const QString& dir, mode_t dirMode = 0777) : m_dir(dir)
    {
        for (const QString& name : QDir(dir).entryList(QDir::Files))
            ::chmod(QFile::encodeName(QDir(dir).filePath(name)).constData(), 0666);
        ::chmod(QFile::encodeName(dir).constData(), dirMode);
        // The effective user, not only the file system's: the game compares
        // the owner of its state folder with it.
        if (::geteuid() == 0)
            m_dropped = ::seteuid(nobody) == 0;
    }
    ~OrdinaryUser()
    {
        if (m_dropped && ::seteuid(0) != 0)
            std::abort();
        ::chmod(QFile::encodeName(m_dir).constData(), 0700);
    }
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;

private:
    static constexpr uid_t nobody = 65534;
    QString m_dir;
    bool m_dropped = false;
};

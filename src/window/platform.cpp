#include "platform.h"

#include "runtime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace kit {

QString userDataDirectory()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (!QDir::isAbsolutePath(base)) {
        const QString home = QDir::homePath();
        if (!QDir::isAbsolutePath(home))
            return {};
        base = joinPath(home, QStringLiteral(".local\\share"));
    }
    const QString dir = joinPath(base, QStringLiteral("quorvia"));
    // Every folder made here is the player's alone (0700), as the XDG base
    // directory rules ask: whoever can read the record folder can also hold
    // its lock, and so keep every save of the player's out.
    const QFileDevice::Permissions own = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // The path as it will be opened, not cleaned: "<link>/.." is where the
    // system takes it, not where the text seems to point.
    const QStringList parts = dir.split(u'/', Qt::SkipEmptyParts);
    QString made;
    for (const QString& part : parts) {
        made += u'/' + part;
        if (!QFileInfo(made).isDir() && !QDir().mkdir(made, own) && !QFileInfo(made).isDir())
            return {};
    }
    return dir;
}

QString joinPath(const QString& folder, const QString& ownPath)
{
    QString tail = nativePath(ownPath);
    while (tail.startsWith(u'/'))
        tail.remove(0, 1);
    if (folder.isEmpty())
        return nativePath(ownPath);
    if (tail.isEmpty())
        return folder;
    return folder.endsWith(u'/') ? folder + tail : folder + u'/' + tail;
}

void setUpSignals()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

void endProcess(int status)
{
    std::fflush(nullptr);
    std::_Exit(status);
}

DesktopPlatform::DesktopPlatform()
    : m_random(std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()))
{
    m_platform.dialogs = &m_dialogs;
    m_platform.random = &m_random;
    m_platform.sound = &m_sound;
    m_platform.windowsDirectory = userDataDirectory;
    m_platform.appPath = QCoreApplication::applicationDirPath();
    m_platform.end = endProcess;
}

} // namespace kit

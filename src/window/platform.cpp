#include "platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace kit {

QString userDataDirectory()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
    const QString dir = QDir(base).filePath(QStringLiteral("quorvia"));
    if (!QDir().mkpath(dir))
        return {};
    return dir;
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

#include "platform.h"

#include "runtime.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QMainWindow>

#include <utility>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace kit {

QString userDataDirectory()
{
    // The environment's bytes are kept to the open (see decodePath): a name
    // that is no UTF-8 must not lead to another folder.
    QString base = decodePath(qgetenv("XDG_DATA_HOME"));
    if (!QDir::isAbsolutePath(base)) {
        const QByteArray casa = qgetenv("HOME");
        const QString home = casa.isEmpty() ? QDir::homePath() : decodePath(casa);
        if (!QDir::isAbsolutePath(home))
            return {};
        base = joinPath(home, QStringLiteral(".local\\share"));
    }
    const QString dir = joinPath(base, QStringLiteral("quorvia"));
    // Every folder made here is the player's alone (0700), as the XDG base
    // directory rules ask: whoever can read the record folder can also hold
    // its lock, and so keep every save of the player's out.
    // The path as it will be opened, not cleaned: "<link>/.." is where the
    // system takes it, not where the text seems to point.
    const QByteArray path = encodePath(dir);
    struct stat info {};
    for (qsizetype i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/')
            continue;
        const QByteArray made = path.left(i);
        const auto isDir = [&] { return ::stat(made.constData(), &info) == 0 && S_ISDIR(info.st_mode); };
        if (!isDir() && ::mkdir(made.constData(), 0700) != 0 && !isDir())
            return {};
    }
    return dir;
}

QString joinPath(const QString& folder, const QString& ownPath)
{
    QString tail = nativePath(ownPath);
    while (tail.startsWith(u'/'))
        tail.remove(0, 1);
    // With no folder, leading separators stay, so an absolute path remains absolute.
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
    // _Exit() need not flush stdio buffers, so pending output could be lost without this.
    std::fflush(nullptr);
    std::_Exit(status);
}

namespace {

// Runs its work, queued, after the first paint of the form's window (the one
// main window; boxes are dialogs).
class FirstPaint final : public QObject {
public:
    explicit FirstPaint(std::function<void()> work) : m_work(std::move(work)) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && qobject_cast<QMainWindow*>(watched)) {
            qApp->removeEventFilter(this);
            // After the paint is put on screen.
            QMetaObject::invokeMethod(this, m_work, Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> m_work;
};

} // namespace

DesktopPlatform::DesktopPlatform(std::string soundLibrary)
    : m_random(std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count())),
      m_sound(std::move(soundLibrary))
{
    m_platform.dialogs = &m_dialogs;
    m_platform.random = &m_random;
    m_platform.sound = &m_sound;
    m_platform.windowsDirectory = userDataDirectory;
    m_platform.appPath = QCoreApplication::applicationDirPath();
    m_platform.end = endProcess;
    // The first sound is the click that starts play: with the library loaded,
    // the server connected and the stream made before it, under load it is
    // as quick as the ones after it (at the first call, 75-270 ms late with 40
    // busy programs). Not earlier, so that neither the name box nor the
    // window is held up: a player driven by a script answers the boxes
    // within milliseconds, and the window would come while libpulse loads.
    m_firstPaint = std::make_unique<FirstPaint>([this] { m_sound.warmUp(); });
}

DesktopPlatform::~DesktopPlatform() = default;

} // namespace kit

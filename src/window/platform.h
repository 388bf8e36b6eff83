#pragma once
// What the form takes from the world outside it. The desktop program fills
// this with the real services; a test fills it with scripted ones.

#include "dialogs.h"
#include "filesystem.h"
#include "pulsesoundplayer.h"
#include "randomsource.h"

#include <QString>

#include <QObject>

#include <functional>
#include <memory>
#include <string>

namespace kit {

struct Platform {
    Dialogs* dialogs = nullptr;
    RandomSource* random = nullptr;
    SoundPlayer* sound = nullptr;
    // The calls the record files go through; null for the real ones.
    FileSystem* files = nullptr;
    // The folder where the record files live, created when missing. Returns
    // empty text when it cannot be had.
    std::function<QString()> windowsDirectory;
    // The program's own folder, without a trailing separator.
    QString appPath;
    // Ends the program with the given status. Must not return.
    std::function<void(int)> end;
};

// The per-user data folder of the desktop ($XDG_DATA_HOME/quorvia, by default
// ~/.local/share/quorvia), created when missing. A relative XDG_DATA_HOME is
// ignored, as the XDG base directory rules ask. A backslash in the folder's
// name is a character of the name.
QString userDataDirectory();

// A path under a folder that comes from the system (the data folder, the
// program's folder): the folder exactly as it is, then the program's own text
// after it, whose backslashes are separators (see nativePath). One separator
// stands between the two.
QString joinPath(const QString& folder, const QString& ownPath);

// The process-wide signal settings of the program: a write beyond the
// file-size limit fails with EFBIG, so the game reports it, instead of
// SIGXFSZ ending the process.
void setUpSignals();

// Leaves the process at once with the given status, after flushing the
// standard streams. No destructor and no statement after it runs.
[[noreturn]] void endProcess(int status);

// The real services of the desktop, owned for the life of the program. The
// sound service is warmed up once the form's window has first been drawn.
class DesktopPlatform {
public:
    // soundLibrary: the file of libpulse the sound service opens; tests give a
    // stand-in.
    explicit DesktopPlatform(std::string soundLibrary = "libpulse.so.0");
    ~DesktopPlatform();
    Platform& platform() { return m_platform; }

private:
    QtDialogs m_dialogs;
    Generator m_random;
    PulseSoundPlayer m_sound;
    Platform m_platform;
    std::unique_ptr<QObject> m_firstPaint;
};

} // namespace kit

#pragma once
// What the form takes from the world outside it. The desktop program fills
// this with the real services; a test fills it with scripted ones.

#include "dialogs.h"
#include "randomsource.h"
#include "soundplayer.h"

#include <QString>

#include <functional>

namespace kit {

struct Platform {
    Dialogs* dialogs = nullptr;
    RandomSource* random = nullptr;
    SoundPlayer* sound = nullptr;
    // The folder where the record files live, created when missing. Returns
    // empty text when it cannot be had.
    std::function<QString()> windowsDirectory;
    // The program's own folder, without a trailing separator.
    QString appPath;
    // Ends the program with the given status. Must not return.
    std::function<void(int)> end;
};

// The per-user data folder of the desktop ($XDG_DATA_HOME/quorvia, by default
// ~/.local/share/quorvia), created when missing.
QString userDataDirectory();

// Leaves the process at once with the given status, after flushing the
// standard streams. No destructor and no statement after it runs.
[[noreturn]] void endProcess(int status);

// The real services of the desktop, owned for the life of the program.
class DesktopPlatform {
public:
    DesktopPlatform();
    Platform& platform() { return m_platform; }

private:
    QtDialogs m_dialogs;
    Generator m_random;
    PulseSoundPlayer m_sound;
    Platform m_platform;
};

} // namespace kit

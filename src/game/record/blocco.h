#pragma once
// The record pair's lock: flock(2) on the record folder itself, taken with a
// bounded wait.
//
// Every load and save runs under it, so that two copies of the game, of any
// user, never mix their pairs. The kernel drops it when its holder's
// descriptor closes or the process dies, so it is never stale; it needs no
// file, so it works in a folder that takes no new file, and nothing of it
// lies anywhere else. A folder that cannot be opened for reading, or whose
// file system has no such locks, has no lock at all: every copy there works
// without one, at once. A record.lock file left by an older version is not
// used.

#include "cartella.h"

#include <QByteArray>

#include <utility>

namespace game {

// Held for the life of the object.
class Blocco {
public:
    // How long a lock held by another copy is waited for: by a save, with
    // the window on screen, and at the start, before the window shows. A copy
    // holds it for milliseconds only. The wait is made of pauses of
    // intervallo milliseconds (kit::FileSystem::lockRetryPause).
    static constexpr int attesaSalvataggio = 5000;
    static constexpr int attesaAvvio = 250;
    static constexpr int intervallo = 10;

    enum class Presa {
        Preso,        // held by this object
        Occupato,     // another copy held it for the whole wait
        Impossibile,  // it cannot be had here: the pair is used without
    };

    // Takes the lock of the open folder cartella, waiting up to about
    // attesa milliseconds while another copy holds it.
    static Blocco prendi(kit::FileSystem& files, const Aperta& cartella, int attesa);

    Blocco(Blocco&& altro) noexcept
        : files(altro.files), fd(std::exchange(altro.fd, -1)), presa(altro.presa) {}
    Blocco& operator=(Blocco&&) = delete;
    ~Blocco();
    // True when the pair may be worked on: the lock is held, or there is
    // none to have.
    explicit operator bool() const { return presa != Presa::Occupato; }
    Presa come() const { return presa; }

private:
    Blocco(kit::FileSystem& files, int fd, Presa presa) : files(&files), fd(fd), presa(presa) {}

    kit::FileSystem* files;
    int fd;
    Presa presa;
};

} // namespace game

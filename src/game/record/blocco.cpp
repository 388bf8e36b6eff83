// The pair's lock: flock on the record folder, tried again after short
// pauses while another copy holds it.

#include "blocco.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace game {

Blocco::~Blocco()
{
    // Closing the folder's last descriptor drops the lock.
    if (fd >= 0)
        files->close(fd);
}

Blocco Blocco::prendi(kit::FileSystem& files, const Aperta& cartella, int attesa)
{
    // The folder itself is locked: it is there whenever the pair is, every
    // user who can read it can open it, and nobody can put anything in its
    // place that would keep the game from locking it. It is opened again,
    // for reading, from the descriptor the pair is worked on by, so that
    // the folder locked is the one worked in.
    const int fd = files.openat(cartella ? cartella->fd : -1, ".", O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {files, -1, Presa::Impossibile};
    // The wait is counted in pauses, not read from a clock, so that a pause
    // cut short by the system cannot make it spin.
    int pause = 0;
    for (;;) {
        if (files.flock(fd, LOCK_EX | LOCK_NB) == 0)
            return {files, fd, Presa::Preso};
        if (errno == EINTR)
            continue;
        // EWOULDBLOCK is another copy holding it; anything else (EBADF where
        // the file system takes exclusive locks only on files open for
        // writing, ENOLCK, EINVAL) says that no copy can have it.
        if (errno != EWOULDBLOCK || pause >= attesa / intervallo) {
            const bool occupato = errno == EWOULDBLOCK;
            files.close(fd);
            return {files, -1, occupato ? Presa::Occupato : Presa::Impossibile};
        }
        ++pause;
        files.lockRetryPause(intervallo);
    }
}

} // namespace game

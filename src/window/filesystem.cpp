/*
 * Forwards file calls unchanged to the system, so short reads and writes, interrupted calls and
 * errno are left to the caller. Only the pause between lock attempts has logic of its own,
 * choosing between a plain sleep and a nested event loop.
 */
#include "filesystem.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kit {

int FileSystem::openat(int dir, const char* path, int flags, mode_t mode)
{
    // The leading :: picks the system's function; without it the name would find this method,
    // which would call itself without end.
    return ::openat(dir, path, flags, mode);
}

ssize_t FileSystem::read(int fd, void* buffer, size_t size)
{
    return ::read(fd, buffer, size);
}

ssize_t FileSystem::write(int fd, const void* buffer, size_t size)
{
    return ::write(fd, buffer, size);
}

int FileSystem::fstat(int fd, struct stat* info)
{
    return ::fstat(fd, info);
}

int FileSystem::fstatat(int dir, const char* path, struct stat* info, int flags)
{
    return ::fstatat(dir, path, info, flags);
}

ssize_t FileSystem::readlinkat(int dir, const char* path, char* buffer, size_t size)
{
    return ::readlinkat(dir, path, buffer, size);
}

int FileSystem::fsync(int fd)
{
    return ::fsync(fd);
}

int FileSystem::fchmod(int fd, mode_t mode)
{
    return ::fchmod(fd, mode);
}

int FileSystem::fchown(int fd, uid_t owner, gid_t group)
{
    return ::fchown(fd, owner, group);
}

int FileSystem::ftruncate(int fd, off_t length)
{
    return ::ftruncate(fd, length);
}

int FileSystem::close(int fd)
{
    return ::close(fd);
}

int FileSystem::renameat(int fromDir, const char* from, int toDir, const char* to)
{
    return ::renameat(fromDir, from, toDir, to);
}

int FileSystem::unlinkat(int dir, const char* path, int flags)
{
    return ::unlinkat(dir, path, flags);
}

int FileSystem::mkdirat(int dir, const char* path, mode_t mode)
{
    return ::mkdirat(dir, path, mode);
}

char* FileSystem::realpath(const char* path, char* resolved)
{
    return ::realpath(path, resolved);
}

int FileSystem::flock(int fd, int operation)
{
    return ::flock(fd, operation);
}

void FileSystem::lockRetryPause(int milliseconds)
{
    // With no application object there are no events to serve, so the thread just sleeps: 50
    // milliseconds become 50000 microseconds.
    if (!QCoreApplication::instance()) {
        ::usleep(useconds_t(milliseconds) * 1000);
        return;
    }
    // A click handled here could start a new game under the save that is
    // waiting, so only what keeps the window drawn and the clock going runs.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    // Input is held back, not lost: it is delivered once events are next processed without this
    // flag. Other timers' handlers can run before this returns.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

FileSystem& FileSystem::real()
{
    // Built on the first call and kept until the program exits; callers must not delete it.
    static FileSystem calls;
    return calls;
}

} // namespace kit

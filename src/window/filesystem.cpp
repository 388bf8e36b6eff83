/*
 * Forwards file operations straight to the operating system, passing results and errno back
 * untouched, with no retry after a short count or an interrupted call. Callers reach them through
 * one shared object, and since the calls are virtual a derived class can replace any of them. Only
 * the pause between lock attempts has logic of its own: it sleeps or runs a nested event loop.
 */
#include "filesystem.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kit {

int FileSystem::open(const char* path, int flags, mode_t mode)
{
    // The leading :: selects the system call; without it the name would find this member, which
    // would call itself without end.
    return ::open(path, flags, mode);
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

int FileSystem::stat(const char* path, struct stat* info)
{
    return ::stat(path, info);
}

int FileSystem::lstat(const char* path, struct stat* info)
{
    return ::lstat(path, info);
}

ssize_t FileSystem::readlink(const char* path, char* buffer, size_t size)
{
    return ::readlink(path, buffer, size);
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

int FileSystem::close(int fd)
{
    return ::close(fd);
}

int FileSystem::rename(const char* from, const char* to)
{
    return std::rename(from, to);
}

int FileSystem::unlink(const char* path)
{
    return ::unlink(path);
}

int FileSystem::mkdir(const char* path, mode_t mode)
{
    return ::mkdir(path, mode);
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
    // A Qt event loop needs an application object, so without one the thread simply sleeps: 50 ms
    // becomes 50000 microseconds.
    if (!QCoreApplication::instance()) {
        ::usleep(useconds_t(milliseconds) * 1000);
        return;
    }
    // A click handled here could start a new game under the save that is
    // waiting, so only what keeps the window drawn and the clock going runs.
    QEventLoop loop;
    // With the loop as its receiver, the timer cannot fire into a loop already destroyed.
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    // Timer handlers run inside this call, so state the caller read earlier may have changed on
    // return. User input stays queued for later.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

FileSystem& FileSystem::real()
{
    // Built on the first call and kept until the program exits; callers borrow it and must not
    // delete it.
    static FileSystem calls;
    return calls;
}

} // namespace kit

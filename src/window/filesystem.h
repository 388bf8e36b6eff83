#pragma once
// The system calls the record files are read and written with. The desktop
// uses the real ones; a test puts a fault or a stop between any two of them.
// Every call that reads or changes a record file, its folder or the game's
// state folder goes through one of these.

#include <sys/stat.h>
#include <sys/types.h>

namespace kit {

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Each behaves as the POSIX call of the same name: -1 and errno on
    // failure. The *at calls name a file relative to an open folder (or
    // AT_FDCWD), so that a folder opened once is the one worked in, whatever
    // is later renamed or linked in its place on the way to it.
    virtual int openat(int dir, const char* path, int flags, mode_t mode = 0);
    virtual ssize_t read(int fd, void* buffer, size_t size);
    virtual ssize_t write(int fd, const void* buffer, size_t size);
    virtual int fstat(int fd, struct stat* info);
    virtual int fstatat(int dir, const char* path, struct stat* info, int flags);
    virtual ssize_t readlinkat(int dir, const char* path, char* buffer, size_t size);
    virtual int fsync(int fd);
    virtual int fchmod(int fd, mode_t mode);
    virtual int fchown(int fd, uid_t owner, gid_t group);
    virtual int ftruncate(int fd, off_t length);
    virtual int close(int fd);
    virtual int renameat(int fromDir, const char* from, int toDir, const char* to);
    virtual int unlinkat(int dir, const char* path, int flags);
    virtual int mkdirat(int dir, const char* path, mode_t mode);
    // resolved holds at least PATH_MAX bytes; the result is resolved or null.
    virtual char* realpath(const char* path, char* resolved);

    // The lock of the record pair: flock(2) on an open descriptor, as POSIX
    // calls go above; and the pause before a lock held by another process is
    // tried again, about the given milliseconds, during which the program's
    // timers and paint events are handled (user input is not), so that a
    // window on screen stays drawn.
    virtual int flock(int fd, int operation);
    virtual void lockRetryPause(int milliseconds);

    // The real calls, shared by everything that is given no other.
    static FileSystem& real();
};

} // namespace kit

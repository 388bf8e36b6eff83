#pragma once
// The record files' system calls for a test: each one counted and shown to a
// hook before it runs, which can let it go on, fail it with an errno, or stop
// the whole process right there.

#include "filesystem.h"

#include <QByteArray>
#include <QMap>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

class CountedFiles : public kit::FileSystem {
public:
    // call: "open", "read", "write", "fstat", "stat", "fsync", "fchmod",
    // "fchown", "ftruncate", "close", "rename", "unlink", "mkdir",
    // "realpath", "lstat", "readlink" or "flock" (an *at call goes by the
    // name of its plain form: fstatat is "lstat" with AT_SYMLINK_NOFOLLOW,
    // else "stat");
    // path: the file it works on, as the path of its folder's descriptor
    // and its name (the source of a rename, the file an fd was opened from).
    // Returns 0, or the errno the call fails with.
    std::function<int(const QByteArray& call, const QByteArray& path)> before;
    // The calls made so far, this one included while the hook runs.
    int count = 0;
    // Runs in place of the pause before a held lock is tried again; unset,
    // the real pause runs. Not counted as a call.
    std::function<void(int milliseconds)> pause;
    int pauses = 0;

    int openat(int dir, const char* path, int flags, mode_t mode) override
    {
        const QByteArray whole = under(dir, path);
        if (const int e = check("open", whole))
            return fail(e);
        const int fd = FileSystem::openat(dir, path, flags, mode);
        if (fd >= 0)
            m_paths[fd] = whole;
        return fd;
    }
    ssize_t read(int fd, void* buffer, size_t size) override
    {
        if (const int e = check("read", m_paths.value(fd)))
            return fail(e);
        return FileSystem::read(fd, buffer, size);
    }
    ssize_t write(int fd, const void* buffer, size_t size) override
    {
        if (const int e = check("write", m_paths.value(fd)))
            return fail(e);
        return FileSystem::write(fd, buffer, size);
    }
    int fstat(int fd, struct stat* info) override
    {
        if (const int e = check("fstat", m_paths.value(fd)))
            return fail(e);
        return FileSystem::fstat(fd, info);
    }
    int fstatat(int dir, const char* path, struct stat* info, int flags) override
    {
        if (const int e = check(flags & AT_SYMLINK_NOFOLLOW ? "lstat" : "stat", under(dir, path)))
            return fail(e);
        return FileSystem::fstatat(dir, path, info, flags);
    }
    ssize_t readlinkat(int dir, const char* path, char* buffer, size_t size) override
    {
        if (const int e = check("readlink", under(dir, path)))
            return fail(e);
        return FileSystem::readlinkat(dir, path, buffer, size);
    }
    int fsync(int fd) override
    {
        if (const int e = check("fsync", m_paths.value(fd)))
            return fail(e);
        return FileSystem::fsync(fd);
    }
    int fchmod(int fd, mode_t mode) override
    {
        if (const int e = check("fchmod", m_paths.value(fd)))
            return fail(e);
        return FileSystem::fchmod(fd, mode);
    }
    int fchown(int fd, uid_t owner, gid_t group) override
    {
        if (const int e = check("fchown", m_paths.value(fd)))
            return fail(e);
        return FileSystem::fchown(fd, owner, group);
    }
    int ftruncate(int fd, off_t length) override
    {
        if (const int e = check("ftruncate", m_paths.value(fd)))
            return fail(e);
        return FileSystem::ftruncate(fd, length);
    }
    // A close that fails still releases the descriptor, as on Linux.
    int close(int fd) override
    {
        const int e = check("close", m_paths.value(fd));
        m_paths.remove(fd);
        const int result = FileSystem::close(fd);
        return e ? fail(e) : result;
    }
    int renameat(int fromDir, const char* from, int toDir, const char* to) override
    {
        if (const int e = check("rename", under(fromDir, from)))
            return fail(e);
        return FileSystem::renameat(fromDir, from, toDir, to);
    }
    int unlinkat(int dir, const char* path, int flags) override
    {
        if (const int e = check("unlink", under(dir, path)))
            return fail(e);
        return FileSystem::unlinkat(dir, path, flags);
    }
    int mkdirat(int dir, const char* path, mode_t mode) override
    {
        if (const int e = check("mkdir", under(dir, path)))
            return fail(e);
        return FileSystem::mkdirat(dir, path, mode);
    }
    char* realpath(const char* path, char* resolved) override
    {
        if (const int e = check("realpath", path)) {
            errno = e;
            return nullptr;
        }
        return FileSystem::realpath(path, resolved);
    }

    int flock(int fd, int operation) override
    {
        if (const int e = check("flock", m_paths.value(fd)))
            return fail(e);
        return FileSystem::flock(fd, operation);
    }
    void lockRetryPause(int milliseconds) override
    {
        ++pauses;
        if (pause)
            pause(milliseconds);
        else
            FileSystem::lockRetryPause(milliseconds);
    }

private:
    // The path a call names: its folder's as that was opened, then the name.
    QByteArray under(int dir, const char* path) const
    {
        const QByteArray name(path);
        if (dir == AT_FDCWD || name.startsWith('/'))
            return name;
        const QByteArray folder = m_paths.value(dir);
        if (name == ".")
            return folder;
        return folder.endsWith('/') ? folder + name : folder + '/' + name;
    }
    int check(const char* call, const QByteArray& path)
    {
        ++count;
        return before ? before(QByteArray(call), path) : 0;
    }
    static int fail(int e)
    {
        errno = e;
        return -1;
    }
    QMap<int, QByteArray> m_paths;
};

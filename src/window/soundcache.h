#pragma once
// The converted sounds of the files played lately, so that a file in another
// format than the streams' is converted at its first play only.

#include <QByteArray>
#include <QString>

#include <list>
#include <memory>
#include <optional>

namespace kit {

class SoundCache {
public:
    // What tells one file's contents from another's without reading them: a
    // file written again, or another file put in its place, has another key
    // (its change time moves with any write, and cannot be set back).
    struct Key {
        QString path;
        qint64 device = 0;
        qint64 inode = 0;
        qint64 size = 0;
        qint64 modified = 0;  // ns
        qint64 changed = 0;   // ns
        bool operator==(const Key&) const = default;
    };
    // The key of the file at path now; nothing when it cannot be looked at.
    static std::optional<Key> keyOf(const QString& path);

    // Holds at most most bytes of samples in all.
    explicit SoundCache(qsizetype most);

    // The samples kept for that file as it is, or nothing.
    std::shared_ptr<const QByteArray> find(const Key& key);
    // Keeps the samples of that file in place of any it had, the sounds
    // played least lately making room; a sound larger than the whole is not
    // kept.
    void keep(const Key& key, std::shared_ptr<const QByteArray> samples);

private:
    struct Kept {
        Key key;
        std::shared_ptr<const QByteArray> samples;
    };
    void forget(const QString& path);

    const qsizetype m_most;
    qsizetype m_held = 0;
    // The one played last first.
    std::list<Kept> m_kept;
};

} // namespace kit

// The converted sounds kept between plays (soundcache.h).
#include "soundcache.h"

#include <QFile>

#include <sys/stat.h>

#include <utility>

namespace kit {

// Keeps converted samples in one list, last used in front, with m_held the sum of their sizes.
// find moves a hit to the front, so keep can make room from the back; forget leaves each path at
// most one entry.
std::optional<SoundCache::Key> SoundCache::keyOf(const QString& path)
{
    struct stat status {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    // Widened before multiplying, so a 32-bit time_t cannot overflow: 2 s and 5 ns give
    // 2000000005.
    const auto ns = [](const timespec& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return Key{path, qint64(status.st_dev), qint64(status.st_ino), qint64(status.st_size), ns(status.st_mtim),
               ns(status.st_ctim)};
}

SoundCache::SoundCache(qsizetype most) : m_most(most) {}

std::shared_ptr<const QByteArray> SoundCache::find(const Key& key)
{
    for (auto kept = m_kept.begin(); kept != m_kept.end(); ++kept)
        if (kept->key == key) {
            // Relinks the node without copying; kept stays valid for the return.
            m_kept.splice(m_kept.begin(), m_kept, kept);
            return kept->samples;
        }
    return nullptr;
}

void SoundCache::keep(const Key& key, std::shared_ptr<const QByteArray> samples)
{
    // Done before the checks below, so null or oversized samples still drop the path's old entry.
    forget(key.path);
    if (!samples || samples->size() > m_most)
        return;
    // With m_most 100 and 90 held, 30 new bytes evict from the back until at most 70 remain.
    while (!m_kept.empty() && m_held + samples->size() > m_most) {
        m_held -= m_kept.back().samples->size();
        m_kept.pop_back();
    }
    m_held += samples->size();
    m_kept.push_front(Kept{key, std::move(samples)});
}

void SoundCache::forget(const QString& path)
{
    for (auto kept = m_kept.begin(); kept != m_kept.end(); ++kept)
        if (kept->key.path == path) {
            m_held -= kept->samples->size();
            // Invalidates kept, so the loop must end here.
            m_kept.erase(kept);
            return;
        }
}

} // namespace kit

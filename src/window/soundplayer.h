#pragma once
// The sound service of the toolkit: asynchronous playback of a wave file.

#include <QHash>
#include <QObject>
#include <QString>

class QSoundEffect;

namespace kit {

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Starts playing the wave file at the native path and returns at once.
    // One sound at a time: a sound still playing stops. A file that is
    // missing or cannot be played gives silence and no report.
    virtual void play(const QString& path) = 0;
};

// Plays through Qt Multimedia. Each file gets one QSoundEffect, kept loaded
// for the next time it is played.
class QtSoundPlayer final : public SoundPlayer {
public:
    QtSoundPlayer();
    ~QtSoundPlayer() override;
    void play(const QString& path) override;

private:
    QObject m_owner;
    QHash<QString, QSoundEffect*> m_effects;
    QSoundEffect* m_current = nullptr;
};

} // namespace kit

#pragma once
// The sound service of the toolkit: asynchronous playback of a wave file.

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

class QSoundEffect;

namespace kit {

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Starts playing the wave file at the native path and returns at once.
    // One sound at a time: a sound still playing stops. A file that is
    // missing or cannot be played gives silence and no report.
    virtual void play(const QString& nativePath) = 0;
};

// Plays through Qt Multimedia. Each file gets one QSoundEffect, kept loaded
// for the next time it is played. Without any audio device play() still
// returns at once and nothing is heard.
class QtSoundPlayer final : public SoundPlayer {
public:
    QtSoundPlayer();
    ~QtSoundPlayer() override;
    QtSoundPlayer(const QtSoundPlayer&) = delete;
    QtSoundPlayer& operator=(const QtSoundPlayer&) = delete;

    void play(const QString& nativePath) override;

    // True from play() of a file that exists until that sound comes to its
    // end, turns out unplayable, or a newer play() stops it. Without an audio
    // device the sound never comes to its end.
    bool isPlaying() const { return m_current != nullptr; }
    // Called from the event loop each time the current sound comes to its end
    // by itself or turns out unplayable; never for a sound a newer one stops.
    void setFinishedHandler(std::function<void()> handler) { m_finished = std::move(handler); }

private:
    QSoundEffect* effectFor(const QString& file);
    void ended(QSoundEffect* effect);

    QObject m_owner;
    QHash<QString, QSoundEffect*> m_effects;
    QSoundEffect* m_current = nullptr;
    std::function<void()> m_finished;
};

} // namespace kit

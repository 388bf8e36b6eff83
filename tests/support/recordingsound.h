#pragma once
// A sound service that records what it was asked to play. onPlay, when set,
// runs at the moment a sound starts, so a test can look at the state of the
// program at that step.

#include "soundplayer.h"

#include <QStringList>

#include <functional>

class RecordingSound final : public kit::SoundPlayer {
public:
    void play(const QString& path) override
    {
        played << path;
        if (onPlay)
            onPlay(path);
    }
    QStringList played;
    std::function<void(const QString&)> onPlay;
};

#pragma once
// A sound service that records what it was asked to play.

#include "soundplayer.h"

#include <QStringList>

class RecordingSound final : public kit::SoundPlayer {
public:
    void play(const QString& path) override { played << path; }
    QStringList played;
};

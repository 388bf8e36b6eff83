#pragma once
// The one format the sound player's streams take, and any sound the wave
// reader gives turned into it.

#include "wavedecoder.h"

#include <QByteArray>

#include <cstdint>
#include <functional>

namespace kit {

class SampleConverter {
public:
    // 16-bit signed little-endian mono at this rate: the shipped files' own
    // format, in which they pass unchanged.
    static constexpr std::uint32_t rate = 44100;
    static constexpr int bytesPerFrame = 2;
    // The most bytes a converted sound may take: as much as the wave reader
    // takes of a file, so that a sound may be as long in another format as
    // in this one (12 min 40 s).
    static constexpr qsizetype largest = qsizetype(64) << 20;

    // True for a sound already in the streams' format.
    static bool inStreamFormat(const WaveSound& sound);

    // The sound's samples in that format: its channels mixed down to one
    // (their mean), its rate changed by band-limited interpolation, each
    // sample rounded to the nearest 16-bit value and held within full scale.
    // A 16-bit sample (and an 8-bit, A-law or mu-law one) comes out exactly
    // as the server itself would turn it into 16 bits.
    // Nothing, without converting anything, for a sound at a rate outside
    // the wave reader's range or one that would come out longer than largest.
    // The conversion goes in pieces of a tenth of a second of sound; before
    // each, overtaken (if given) is asked, and once it says true the
    // conversion stops and gives nothing.
    static QByteArray convert(const WaveSound& sound, const std::function<bool()>& overtaken = {});

    // The pieces converted so far in this process. For tests.
    static long piecesConverted();
};

} // namespace kit

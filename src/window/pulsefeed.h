#pragma once
// The one format of the sound player's streams, and a sound's samples (in the
// converter's format, sampleconverter.h) handed to a stream in it.

#include "pulselibrary.h"
#include "sampleconverter.h"

#include <QByteArray>

#include <cstddef>

namespace kit {

class PulseFeed {
public:
    // The converter's: 16-bit little-endian mono at its rate.
    static constexpr pa_sample_spec format{PA_SAMPLE_S16LE, SampleConverter::rate, 1};

    // Writes the samples from written on: at the first write (written 0) as
    // much as the server's buffer for the stream holds, so that no delay on
    // this side can break a sound up; after it what the server asked for
    // (asked bytes). Whole frames only. Returns the bytes written: 0 when
    // none were, or the write failed.
    static std::size_t write(const PulseLibrary& pa, pa_stream* stream, const QByteArray& samples,
                             qsizetype written, std::size_t asked);
};

} // namespace kit

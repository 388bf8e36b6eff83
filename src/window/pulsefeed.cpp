// Writing a sound's samples to a stream (pulsefeed.h).
#include "pulsefeed.h"

#include <algorithm>

namespace kit {

namespace {

// A short sound is handed to the server whole at its first request, so no
// delay on this side can break it up; a long one is then fed as asked.
constexpr std::size_t firstWrite = 1 << 20;

} // namespace

std::size_t PulseFeed::write(const PulseLibrary& pa, pa_stream* stream, const QByteArray& samples, qsizetype written,
                             std::size_t asked)
{
    const std::size_t left = std::size_t(samples.size() - written);
    std::size_t chunk = std::min(left, written == 0 ? std::max(asked, firstWrite) : asked);
    const std::size_t frame = SampleConverter::bytesPerFrame;
    chunk -= chunk % frame;
    if (chunk == 0)
        return 0;
    if (pa.pa_stream_write(stream, samples.constData() + written, chunk, nullptr, 0, PA_SEEK_RELATIVE) < 0)
        return 0;
    return chunk;
}

} // namespace kit

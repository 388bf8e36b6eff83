// Writing a sound's samples to a stream (pulsefeed.h).
#include "pulsefeed.h"

#include <algorithm>

namespace kit {

std::size_t PulseFeed::write(const PulseLibrary& pa, pa_stream* stream, const QByteArray& samples, qsizetype written,
                             std::size_t asked)
{
    std::size_t most = asked;
    if (written == 0) {
        // The whole sound where the server's buffer holds it (4 MiB, 47 s, by
        // default under PulseAudio and PipeWire alike), so that once started
        // it does not depend on this side keeping up (a thread stopped for
        // 300 ms left as long a gap); the rest of a longer one follows as
        // asked, as the server drops what goes past its buffer.
        if (const pa_buffer_attr* buffer = pa.pa_stream_get_buffer_attr(stream))
            most = std::max(most, std::size_t(buffer->maxlength));
    }
    const std::size_t left = std::size_t(samples.size() - written);
    std::size_t chunk = std::min(left, most);
    const std::size_t frame = SampleConverter::bytesPerFrame;
    chunk -= chunk % frame;
    if (chunk == 0)
        return 0;
    if (pa.pa_stream_write(stream, samples.constData() + written, chunk, nullptr, 0, PA_SEEK_RELATIVE) < 0)
        return 0;
    return chunk;
}

} // namespace kit

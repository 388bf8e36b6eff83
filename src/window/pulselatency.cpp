// The latency a stream asks of the server (pulselatency.h).
#include "pulselatency.h"

#include "pulsefeed.h"

#include <cstring>

namespace kit {

namespace {

// The target latency of a stream playing: the server's mixing goes this far
// ahead, which is also how late a sound may start after the one before.
constexpr std::uint64_t playingLatencyUs = 20000;
// The latency a spare asks for while it waits. PulseAudio keeps a sink at the
// lowest latency any of its streams asks for, corked ones included: a spare
// at the playing latency made it wake 200 times as often while another
// program played (measured: 2 -> 388 wakeups a second), for as long as the
// game was open. Two seconds is the longest a PulseAudio sink runs at. Not
// under PipeWire (serverIs).
constexpr std::uint64_t waitingLatencyUs = 2000000;

} // namespace

// PipeWire's stand-in keeps corked streams out of its graph, so a spare costs
// nothing while it waits, whatever its latency; but it does not take a new
// latency for a stream made with another: measured with 40 busy loops, a
// spare made at 2 s and set to 20 ms at the uncork played sounds 180 ms late.
// So there the spare is made at the playing latency.
void PulseLatency::serverIs(const char* name)
{
    const bool pipeWire = name && std::strstr(name, "PipeWire");
    m_waitingUs = pipeWire ? playingLatencyUs : waitingLatencyUs;
}

pa_buffer_attr PulseLatency::waiting(const PulseLibrary& pa) const
{
    return buffer(pa, m_waitingUs);
}

void PulseLatency::play(const PulseLibrary& pa, pa_stream* stream) const
{
    if (m_waitingUs == playingLatencyUs)
        return;
    pa_buffer_attr attributes = buffer(pa, playingLatencyUs);
    if (pa_operation* setting = pa.pa_stream_set_buffer_attr(stream, &attributes, nullptr, nullptr))
        pa.pa_operation_unref(setting);
}

// The target latency only; the server picks the rest.
pa_buffer_attr PulseLatency::buffer(const PulseLibrary& pa, std::uint64_t latencyUs)
{
    pa_buffer_attr attributes;
    attributes.maxlength = std::uint32_t(-1);
    attributes.tlength = std::uint32_t(pa.pa_usec_to_bytes(latencyUs, &PulseFeed::format));
    attributes.prebuf = std::uint32_t(-1);
    attributes.minreq = std::uint32_t(-1);
    attributes.fragsize = std::uint32_t(-1);
    return attributes;
}

} // namespace kit

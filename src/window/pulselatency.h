#pragma once
// The target latency of the sound player's streams: the low one a sound plays
// at, and the one a spare waits at, which depends on the server.

#include "pulselibrary.h"

#include <cstdint>

namespace kit {

class PulseLatency {
public:
    // Forgets the server: unknown until serverIs().
    void forget() { m_waitingUs = 0; }
    // Learns the server from its name (pa_server_info's server_name; null
    // when it gave none).
    void serverIs(const char* name);
    bool known() const { return m_waitingUs != 0; }
    // The buffer of a new spare: the latency it waits at. Only once known.
    pa_buffer_attr waiting(const PulseLibrary& pa) const;
    // Asks the playing latency of a spare about to be uncorked, where it
    // waited at another; the server answers before the uncork.
    void play(const PulseLibrary& pa, pa_stream* stream) const;

private:
    static pa_buffer_attr buffer(const PulseLibrary& pa, std::uint64_t latencyUs);

    std::uint64_t m_waitingUs = 0;
};

} // namespace kit

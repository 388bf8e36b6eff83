#include "randomsource.h"

#include <chrono>
#include <utility>

namespace kit {

namespace {

std::uint64_t mix(std::uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace

Generator::Generator(std::uint64_t seed, Clock clock) : m_state(seed), m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = [] {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
        };
}

Single Generator::rnd()
{
    m_state += 0x9E3779B97F4A7C15ull;
    // 24 bits fill a float's mantissa exactly, so the draw is below 1.
    return Single(mix(m_state) >> 40) * (1.0f / 16777216.0f);
}

void Generator::randomize()
{
    m_state = mix(m_state ^ m_clock());
}

void Generator::randomize(Integer v)
{
    // Folding the value into the present state, rather than replacing it,
    // keeps the fixed reseeds of the game from dealing the same numbers every
    // time.
    m_state = mix(m_state ^ (std::uint64_t(std::uint16_t(v)) * 0xD6E8FEB86659FD93ull));
}

} // namespace kit

#pragma once
// The random source of the toolkit: Rnd and Randomize.

#include "runtime.h"

#include <cstdint>
#include <functional>

namespace kit {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // A uniform draw in [0, 1).
    virtual Single rnd() = 0;
    // Reseeds from a high-resolution clock.
    virtual void randomize() = 0;
    // Reseeds from v together with the present state, so the same v given at
    // different moments does not repeat the same draws.
    virtual void randomize(Integer v) = 0;
};

// The shipped generator: a 64-bit state stepped by SplitMix64.
class Generator final : public RandomSource {
public:
    // The clock Randomize without a value reads: any count that moves on
    // between calls (by default nanoseconds of a steady clock).
    using Clock = std::function<std::uint64_t()>;

    explicit Generator(std::uint64_t seed = 0x2545F4914F6CDD1Dull, Clock clock = {});
    Single rnd() override;
    void randomize() override;
    void randomize(Integer v) override;

private:
    std::uint64_t m_state;
    Clock m_clock;
};

} // namespace kit

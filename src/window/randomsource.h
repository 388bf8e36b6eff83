#pragma once
// The random source of the toolkit: Rnd and Randomize.

#include "runtime.h"

#include <cstdint>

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
    explicit Generator(std::uint64_t seed = 0x2545F4914F6CDD1Dull);
    Single rnd() override;
    void randomize() override;
    void randomize(Integer v) override;

private:
    std::uint64_t m_state;
};

} // namespace kit

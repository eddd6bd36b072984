// The random source of the water models and the particle code, reached through the Environment.
// A host may install its own generator (Environment::SetRandomNumberGenerator); the library's
// default is a small deterministic generator so that the same seed gives the same waves on every
// platform and C library.
#ifndef WAVORA_RANDOM_NUMBER_GENERATOR_H
#define WAVORA_RANDOM_NUMBER_GENERATOR_H

#include "MemObject.h"

#include <cstdint>

namespace Wavora {

class RandomNumberGenerator : public MemObject {
public:
    virtual ~RandomNumberGenerator() {}

    // A uniformly distributed value from min to max, both ends included. The two are swapped when
    // max < min.
    virtual double GetRandomDouble(double min, double max) = 0;

    // A value from min to max - 1; min itself when max <= min.
    virtual int GetRandomInt(int min, int max) = 0;

    // Restarts the sequence. The same seed repeats the same sequence.
    virtual void SetRandomSeed(unsigned int seed) = 0;
};

// The library's own 15-bit linear congruential generator: state = state * 214013 + 2531011 (mod
// 2^32), each draw yields (state >> 16) & 0x7FFF, a value from 0 to 32767. Each instance has its
// own state, initially seeded with 1.
class DefaultRandomNumberGenerator : public RandomNumberGenerator {
public:
    // The largest raw draw.
    static const int kRandomMax = 0x7FFF;

    DefaultRandomNumberGenerator();
    ~DefaultRandomNumberGenerator() override;

    // min + r / 32767 * (max - min): both ends can occur, and only 32768 distinct values exist.
    double GetRandomDouble(double min, double max) override;

    // min + r mod (max - min): spans above 32768 leave gaps.
    int GetRandomInt(int min, int max) override;

    void SetRandomSeed(unsigned int seed) override;

    // The next raw draw, 0 to kRandomMax.
    int Next();

private:
    std::uint32_t state_;
};

} // namespace Wavora

#endif

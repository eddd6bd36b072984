#include "RandomNumberGenerator.h"

namespace Wavora {

DefaultRandomNumberGenerator::DefaultRandomNumberGenerator() : state_(1u) {}

DefaultRandomNumberGenerator::~DefaultRandomNumberGenerator() {}

int DefaultRandomNumberGenerator::Next()
{
    // Unsigned arithmetic wraps modulo 2^32, which is the generator's modulus.
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFFu);
}

double DefaultRandomNumberGenerator::GetRandomDouble(double min, double max)
{
    if (max < min) {
        const double swap = min;
        min = max;
        max = swap;
    }
    return min + (static_cast<double>(Next()) / static_cast<double>(kRandomMax)) * (max - min);
}

int DefaultRandomNumberGenerator::GetRandomInt(int min, int max)
{
    if (max <= min) return min;
    // The span and the sum are formed in 64 bits: max - min may not fit an int, the result does.
    const long long span = static_cast<long long>(max) - static_cast<long long>(min);
    return static_cast<int>(static_cast<long long>(min) + static_cast<long long>(Next()) % span);
}

void DefaultRandomNumberGenerator::SetRandomSeed(unsigned int seed)
{
    state_ = static_cast<std::uint32_t>(seed);
}

} // namespace Wavora

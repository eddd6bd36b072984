// The on-disk form of compiled effects (the compiler's disk cache).
#ifndef WAVORA_PLATFORM_HLSL_EFFECT_SERIALIZER_H
#define WAVORA_PLATFORM_HLSL_EFFECT_SERIALIZER_H

#include "HLSLEffect.h"

#include <memory>
#include <string>

namespace hlsl {

// The bytes of `effect`, tagged with the cache key it was compiled for.
std::string SerializeEffect(const std::string& key, const Effect& effect);
// The effect stored in `bytes`, or null when they are damaged, of another format version or of
// another key.
std::shared_ptr<Effect> DeserializeEffect(const std::string& key, const std::string& bytes);

} // namespace hlsl

#endif

// Shared doubles of the wake, particle and spray tests: an Environment with a configuration file
// of the test's own (NO_RENDERER), camera helpers in the library's row-vector layout, a particle
// system that records what it is asked to do, and a scripted random source.
#ifndef WAVORA_TEST_WAKE_TEST_SUPPORT_H
#define WAVORA_TEST_WAKE_TEST_SUPPORT_H

#include <cmath>
#include <deque>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "Environment.h"
#include "Matrix4.h"
#include "ParticleSystem.h"
#include "ProjectedGrid.h"
#include "RandomNumberGenerator.h"
#include "ResourceLoader.h"
#include "TempDir.h"
#include "TestScene.h"
#include "Vector3.h"

namespace WakeTesting {

using Wavora::Matrix4;
using Wavora::Vector3;

const double kPi = 3.14159265358979323846;

// World-to-view matrix of an eye at 'eye' looking along 'forward' with 'upHint' up, in the
// library's row-vector layout (p_view = p × V).
inline Matrix4 LookAt(const Vector3& eye, const Vector3& forward, const Vector3& upHint)
{
    Vector3 f = forward;
    f.Normalize();
    Vector3 r = f.Cross(upHint);
    r.Normalize();
    const Vector3 u = r.Cross(f);
    return Matrix4(r.x, u.x, -f.x, 0.0,
                   r.y, u.y, -f.y, 0.0,
                   r.z, u.z, -f.z, 0.0,
                   -r.Dot(eye), -u.Dot(eye), f.Dot(eye), 1.0);
}

// OpenGL-style perspective projection (depth -1..1) in row-vector layout.
inline Matrix4 Perspective(double fovyRadians, double aspect, double zNear, double zFar)
{
    const double t = 1.0 / std::tan(fovyRadians / 2.0);
    return Matrix4(t / aspect, 0, 0, 0,
                   0, t, 0, 0,
                   0, 0, (zFar + zNear) / (zNear - zFar), -1.0,
                   0, 0, 2.0 * zFar * zNear / (zNear - zFar), 0);
}

// The shared test scene (NO_RENDERER) over a configuration file with the given lines, and an
// initialised base projected grid.
class Scene : public WavoraTest::TestScene {
public:
    explicit Scene(Wavora::CoordinateSystem cs, const std::string& configLines = "",
                   double worldUnits = 1.0)
        : WavoraTest::TestScene(SceneOptions(cs, configLines, worldUnits))
    {
        grid_ = new Wavora::ProjectedGrid(false);
        gridReady_ = grid_->Initialize(environment, Wavora::FFT_JONSWAP, 128);
    }
    ~Scene() override { delete grid_; }

    bool Ready() const { return initializeResult == 0 && gridReady_; }
    Wavora::Environment* Env() { return environment; }
    Wavora::ProjectedGrid* Grid() { return grid_; }

    // An eye at 'eye' looking along 'forward' (60° field of view, square, depth 1 to 5000).
    void Look(const Vector3& eye, const Vector3& forward, const Vector3& upHint)
    {
        const Matrix4 view = LookAt(eye, forward, upHint);
        const Matrix4 projection = Perspective(kPi / 3.0, 1.0, 1.0, 5000.0);
        environment->SetCameraMatrix(view.m);
        environment->SetProjectionMatrix(projection.m);
    }

private:
    static Options SceneOptions(Wavora::CoordinateSystem cs, const std::string& configLines,
                                double worldUnits)
    {
        Options options;
        options.coordinates = cs;
        options.worldUnits = worldUnits;
        options.config = "enable-debug-messages=false\n" + configLines;
        return options;
    }

    Wavora::ProjectedGrid* grid_ = nullptr;
    bool gridReady_ = false;
};

// A random source that plays back a script of doubles (cycling) and returns ints from another
// script; every request is counted.
class ScriptedRandom : public Wavora::RandomNumberGenerator {
public:
    std::vector<double> doubles;
    std::vector<int> ints;
    int doubleCalls = 0;
    int intCalls = 0;
    std::vector<std::pair<double, double> > doubleRanges;

    double GetRandomDouble(double min, double max) override
    {
        doubleRanges.push_back(std::make_pair(min, max));
        const double unit = doubles.empty() ? 0.5 : doubles[doubleCalls % doubles.size()];
        ++doubleCalls;
        // A scripted unit value in [0, 1] placed in the range.
        return min + unit * (max - min);
    }
    int GetRandomInt(int min, int max) override
    {
        const int value = ints.empty() ? 0 : ints[intCalls % ints.size()];
        ++intCalls;
        (void)max;
        return min + value;
    }
    void SetRandomSeed(unsigned int) override {}
};

// A particle system that keeps its particles in memory, built with the base class's shared
// emission steps, and records every call.
class RecordingParticleSystem : public Wavora::ParticleSystem {
public:
    struct EmitCall {
        double time;
        Vector3 direction;
        float directionVariation, speed, speedVariation;
        Vector3 position;
        float positionVariation, size, sizeVariation;
    };
    struct BatchCall {
        double time;
        std::vector<Vector3> positions;
        Vector3 direction;
        float directionVariance, velocity, velocityVariance, positionVariance, size, sizeVariance;
        int firstSlot, written;
    };

    explicit RecordingParticleSystem(Wavora::Environment* env, int* destroyed = nullptr,
                                     std::vector<int>* drawLog = nullptr, int id = 0)
        : Wavora::ParticleSystem(env), destroyed_(destroyed), drawLog_(drawLog), id_(id)
    {
    }
    ~RecordingParticleSystem() override
    {
        if (destroyed_) ++*destroyed_;
    }

    bool Initialize(void* texture, Wavora::ShaderHandle shader, int maxParticles,
                    Wavora::ProjectedGrid* projectedGrid) override
    {
        texture_ = texture;
        shader_ = shader;
        grid = projectedGrid;
        capacity = maxParticles > 0 ? maxParticles : 0;
        buffer.assign(static_cast<std::size_t>(capacity), Wavora::ParticleRecord());
        written.assign(static_cast<std::size_t>(capacity), false);
        return true;
    }

    void Emit(double time, const Vector3* direction, float directionVariation, float speed,
              float speedVariation, const Vector3* position, float positionVariation, float size,
              float sizeVariation) override
    {
        emits.push_back(EmitCall{time, *direction, directionVariation, speed, speedVariation,
                                 *position, positionVariation, size, sizeVariation});
        BeginEmit(time, positionVariation, speed, speedVariation);
        const int n = GenerateBurst(time, *direction, directionVariation, speed, speedVariation,
                                    *position, positionVariation, size, sizeVariation, capacity,
                                    buffer.data());
        for (int i = 0; i < n; ++i) written[static_cast<std::size_t>(i)] = true;
    }

    void EmitBatch(double time, const Wavora::ParticlePositionList* positions,
                   const Vector3* direction, float directionVariance, float velocity,
                   float velocityVariance, float positionVariance, float size,
                   float sizeVariance) override
    {
        BatchCall call{time, std::vector<Vector3>(positions->begin(), positions->end()),
                       *direction, directionVariance, velocity, velocityVariance,
                       positionVariance, size, sizeVariance, 0, 0};
        BeginEmitBatch(time);
        int first = 0;
        const int count = ReserveBatch(static_cast<int>(positions->size()), capacity, first);
        call.firstSlot = first;
        if (count > 0) {
            call.written = GenerateBatch(time, *positions, 0, count, *direction,
                                         directionVariance, velocity, velocityVariance,
                                         positionVariance, size, sizeVariance,
                                         buffer.data() + first);
            for (int i = 0; i < call.written; ++i) written[static_cast<std::size_t>(first + i)] = true;
        }
        batches.push_back(call);
    }

    bool Draw(double time) override
    {
        draws.push_back(time);
        if (drawLog_) drawLog_->push_back(id_);
        return true;
    }

    // The shared steps, open to the tests.
    using Wavora::ParticleSystem::BeginEmit;
    using Wavora::ParticleSystem::BeginEmitBatch;
    using Wavora::ParticleSystem::GenerateBatch;
    using Wavora::ParticleSystem::GenerateBurst;
    using Wavora::ParticleSystem::GenerateParticle;
    using Wavora::ParticleSystem::GetDrawValues;
    using Wavora::ParticleSystem::ReserveBatch;

    void* Texture() const { return texture_; }
    Wavora::ShaderHandle Shader() const { return shader_; }

    int capacity = 0;
    std::vector<Wavora::ParticleRecord> buffer;
    std::vector<bool> written;
    std::vector<EmitCall> emits;
    std::vector<BatchCall> batches;
    std::vector<double> draws;

private:
    int* destroyed_;
    std::vector<int>* drawLog_;
    int id_;
    void* texture_ = nullptr;
    Wavora::ShaderHandle shader_ = nullptr;
};

} // namespace WakeTesting

#endif

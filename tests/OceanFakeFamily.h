// A renderer family of recording stand-ins for the Ocean tests. Each component logs what is done
// to it ("grid.PushState", "~water", ...) into one event list and answers as the test's Behaviour
// says, so that construction order, failure paths, drawing sequences, forwarding and teardown can
// be observed without a graphics API. Installed for a family id by FakeFamilyScope, which puts the
// previous table back at the end.
#ifndef WAVORA_TEST_OCEAN_FAKE_FAMILY_H
#define WAVORA_TEST_OCEAN_FAKE_FAMILY_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Environment.h"
#include "Matrix3.h"
#include "Matrix4.h"
#include "OceanLightingModel.h"
#include "ProjectedGrid.h"
#include "RendererFamily.h"
#include "SprayManager.h"
#include "WakeManager.h"
#include "WaterModel.h"

namespace OceanFake {

// What the stand-ins answer.
struct Behaviour {
    bool gridInitialize = true;
    bool wakeInitialize = true;
    bool sprayInitialize = true;
    bool waterInitialize = true;        // Initialize with GPU back ends allowed
    bool waterRebuildInitialize = true; // Initialize with noGPGPU set
    bool waterUpdate = true;            // UpdateSimulation result
    bool lightingInitialize = true;
    bool makeSpray = true;
    bool makeLighting = true;
    bool makeWater = true;
    bool gridSetPatchShader = true;
    bool gridReload = true;
    bool wakeReload = true;
    bool sprayReload = true;
    float height = 1.5f;                // GetHeight of the water model
    Wavora::Vector3 normal = Wavora::Vector3(0.0, 0.0, 1.0);
    // Spin time of the water model's UpdateSimulation, to widen race windows in thread tests.
    int updateMicroseconds = 0;
};

// The shared state of the stand-ins (one family in use at a time).
struct Record {
    std::mutex mutex;
    std::vector<std::string> events;
    Behaviour behaviour;
    // Overlap detection between the water model's update and its height queries.
    std::atomic<int> updating{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> heightQueries{0};
    // The wake manager's basis as handed to Initialize.
    Wavora::Matrix3 wakeBasis;
    // The model matrix handed to the grid's SetPatchShader.
    Wavora::Matrix4 patchModel;

    void Add(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.clear();
    }
};

inline Record& State()
{
    static Record record;
    return record;
}

inline std::string Flag(const char* name, bool value)
{
    return std::string(name) + (value ? "=1" : "=0");
}

// A non-null shader handle, as a renderer's grid would hand out.
inline Wavora::ShaderHandle FakeShader()
{
    return reinterpret_cast<Wavora::ShaderHandle>(static_cast<std::uintptr_t>(0x5EAD));
}

class Grid : public Wavora::ProjectedGrid {
public:
    explicit Grid(bool breakingWaves) : ProjectedGrid(breakingWaves) {}
    ~Grid() override { State().Add("~grid"); }

    bool Initialize(Wavora::Environment* env, Wavora::WaterModelType type, int resolution) override
    {
        State().Add("grid.Initialize resolution=" + std::to_string(resolution));
        return ProjectedGrid::Initialize(env, type, resolution) && State().behaviour.gridInitialize;
    }
    bool SetPatchShader(double, int stride, int offset, bool doubles, const Wavora::Matrix4* model,
                        bool aboveWater) override
    {
        if (model) State().patchModel = *model;
        State().Add("grid.SetPatchShader stride=" + std::to_string(stride) + " offset=" +
                    std::to_string(offset) + " " + Flag("doubles", doubles) + " " +
                    Flag("above", aboveWater));
        return State().behaviour.gridSetPatchShader;
    }
    bool UnsetPatchShader() override
    {
        State().Add("grid.UnsetPatchShader");
        return true;
    }
    void Draw(double, bool depthWrite, bool aboveWater) override
    {
        State().Add("grid.Draw " + Flag("depthWrite", depthWrite) + " " + Flag("above", aboveWater));
    }
    Wavora::ShaderHandle GetShader() override { return FakeShader(); }
    Wavora::ShaderHandle GetPatchShader() override { return FakeShader(); }
    void D3D9DeviceLost() override { State().Add("grid.Lost"); }
    void D3D9DeviceReset() override { State().Add("grid.Reset"); }
    bool PushState() override
    {
        State().Add("grid.PushState");
        return true;
    }
    bool PopState() override
    {
        State().Add("grid.PopState");
        return true;
    }
    bool SetDefaultState() override
    {
        State().Add("grid.SetDefaultState");
        return true;
    }
    bool ReloadShaders(const UserShaderList& shaders) override
    {
        State().Add("grid.ReloadShaders n=" + std::to_string(shaders.size()));
        return State().behaviour.gridReload;
    }
};

class Wake : public Wavora::WakeManager {
public:
    Wake(double worldUnits, Wavora::ParticleSystemManager* systems) : WakeManager(worldUnits, systems) {}
    ~Wake() override { State().Add("~wake"); }

    bool Initialize(Wavora::ProjectedGrid*, const Wavora::Matrix3* basis, Wavora::Environment*) override
    {
        if (basis) State().wakeBasis = *basis;
        State().Add("wake.Initialize");
        return State().behaviour.wakeInitialize;
    }
    void D3D9DeviceLost() override { State().Add("wake.Lost"); }
    void D3D9DeviceReset() override { State().Add("wake.Reset"); }
    bool ReloadShaders(const UserShaderList&) override
    {
        State().Add("wake.ReloadShaders");
        return State().behaviour.wakeReload;
    }
};

class Spray : public Wavora::SprayManager {
public:
    explicit Spray(Wavora::Environment* env) : SprayManager(env) {}
    ~Spray() override { State().Add("~spray"); }

    bool Initialize(Wavora::ProjectedGrid*) override
    {
        State().Add("spray.Initialize");
        return State().behaviour.sprayInitialize;
    }
    bool Update(double, float waveDirection, const Wavora::BoundingBox* box) override
    {
        std::ostringstream text;
        text << "spray.Update " << Flag("box", box != nullptr) << " direction=" << waveDirection;
        State().Add(text.str());
        return true;
    }
    void D3D9DeviceLost() override { State().Add("spray.Lost"); }
    void D3D9DeviceReset() override { State().Add("spray.Reset"); }
    bool ReloadShaders(const UserShaderList&) override
    {
        State().Add("spray.ReloadShaders");
        return State().behaviour.sprayReload;
    }
};

class Water : public Wavora::WaterModel {
public:
    explicit Water(Wavora::Environment* env) : WaterModel(env) {}
    ~Water() override { State().Add("~water"); }

    bool Initialize(Wavora::ShaderHandle shaderHandle, Wavora::ShaderHandle patch,
                    bool enableHeightReads, bool noGPGPU) override
    {
        State().Add("water.Initialize " + Flag("heightReads", enableHeightReads) + " " +
                    Flag("noGPGPU", noGPGPU) + " " + Flag("shader", shaderHandle == FakeShader()));
        WaterModel::Initialize(shaderHandle, patch, enableHeightReads, noGPGPU);
        return noGPGPU ? State().behaviour.waterRebuildInitialize : State().behaviour.waterInitialize;
    }
    bool UpdateSimulation(double time) override
    {
        State().updating.fetch_add(1);
        std::ostringstream text;
        text << "water.Update t=" << time;
        State().Add(text.str());
        if (State().behaviour.updateMicroseconds > 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(State().behaviour.updateMicroseconds));
        }
        State().updating.fetch_sub(1);
        return State().behaviour.waterUpdate;
    }
    float GetHeight(const Wavora::Vector3&, Wavora::ProjectedGrid*, Wavora::Vector3& n, bool) override
    {
        if (State().updating.load() != 0) State().overlaps.fetch_add(1);
        State().heightQueries.fetch_add(1);
        n = State().behaviour.normal;
        return State().behaviour.height;
    }
};

class Lighting : public Wavora::OceanLightingModel {
public:
    explicit Lighting(Wavora::Environment* env) : OceanLightingModel(env) {}
    ~Lighting() override { State().Add("~lighting"); }

    bool Initialize(Wavora::ShaderHandle, Wavora::ShaderHandle) override
    {
        State().Add("lighting.Initialize");
        return State().behaviour.lightingInitialize;
    }
    bool PrepShaders() override { return true; }
};

inline Wavora::ProjectedGrid* MakeGrid(bool breakingWaves, Wavora::UserShaderList* shaders)
{
    State().Add("make grid " + Flag("shaders", shaders != nullptr));
    return new Grid(breakingWaves);
}
inline Wavora::WakeManager* MakeWake(double worldUnits, Wavora::ParticleSystemManager* systems,
                                     Wavora::UserShaderList*)
{
    State().Add("make wake " + Flag("systems", systems != nullptr));
    return new Wake(worldUnits, systems);
}
inline Wavora::SprayManager* MakeSpray(Wavora::Environment* env, Wavora::UserShaderList*)
{
    if (!State().behaviour.makeSpray) return nullptr;
    State().Add("make spray");
    return new Spray(env);
}
inline Wavora::WaterModel* MakeGerstner(Wavora::Environment* env)
{
    if (!State().behaviour.makeWater) return nullptr;
    State().Add("make water gerstner");
    return new Water(env);
}
inline Wavora::WaterModel* MakeFFT(Wavora::Environment* env, Wavora::WaterModelType type)
{
    if (!State().behaviour.makeWater) return nullptr;
    State().Add("make water fft type=" + std::to_string(static_cast<int>(type)));
    return new Water(env);
}
inline Wavora::OceanLightingModel* MakeLighting(Wavora::Environment* env)
{
    if (!State().behaviour.makeLighting) return nullptr;
    State().Add("make lighting");
    return new Lighting(env);
}

inline Wavora::RendererFamily Family()
{
    Wavora::RendererFamily family;
    family.CreateProjectedGrid = MakeGrid;
    family.CreateWakeManager = MakeWake;
    family.CreateSprayManager = MakeSpray;
    family.CreateGerstnerWaterModel = MakeGerstner;
    family.CreateFFTWaterModel = MakeFFT;
    family.CreateLightingModel = MakeLighting;
    return family;
}

// Installs a table for a family id for its lifetime and resets the shared state.
class FamilyScope {
public:
    FamilyScope(Wavora::RendererFamilyId id, const Wavora::RendererFamily& family) : id_(id)
    {
        State().Clear();
        State().behaviour = Behaviour();
        State().overlaps = 0;
        State().heightQueries = 0;
        previous_ = Wavora::RegisterRendererFamily(id, family);
    }
    explicit FamilyScope(Wavora::RendererFamilyId id) : FamilyScope(id, Family()) {}
    ~FamilyScope() { Wavora::RegisterRendererFamily(id_, previous_); }
    FamilyScope(const FamilyScope&) = delete;
    FamilyScope& operator=(const FamilyScope&) = delete;

private:
    Wavora::RendererFamilyId id_;
    Wavora::RendererFamily previous_;
};

} // namespace OceanFake

#endif

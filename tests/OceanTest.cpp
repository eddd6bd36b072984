// Ocean construction, ownership and teardown, and the sequencing of its per-frame operations.
//
// The NO_RENDERER rows run the real API-neutral components. The renderer rows run a family of
// recording stand-ins (OceanFakeFamily.h) installed on the Direct3D ids, so that construction
// order, every failure path, drawing sequences, forwarding and teardown can be observed without a
// graphics API. A counting allocator checks that every path returns what it took.
#include "Ocean.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Environment.h"
#include "OceanFakeFamily.h"
#include "OceanTestSupport.h"
#include "ProjectedGrid.h"
#include "RendererFamily.h"
#include "WakeManager.h"
#include "WaterModel.h"

using OceanTest::CountingAllocator;
using OceanTest::InOrder;
using OceanTest::Join;
using OceanTest::Messages;
using OceanTest::Scene;
using Wavora::Ocean;
using Wavora::Vector3;

namespace {

const char kNullEnvironment[] = "Null environment passed into Ocean::Create";
const char kNullGerstnerShader[] = "Null shader passed into GerstnerWaterModel::Initialize";
const char kWaterFailed[] = "Water model failed to initialize.";
const char kLightingFailed[] = "Lighting model failed to initialize.";
const char kInvalidType[] = "Invalid water model type in Ocean constructor.";
const char kInvalidRenderer[] = "Invalid renderer in Ocean constructor.";
const char kNoGrid[] = "Unable to create grid and associated models.";
const char kGridFailed[] = "Failed to initialize projected grid. Did you create your Ocean from a "
                           "different thread than the one you created your graphics context in?";
const char kWakeFailed[] = "Failed to initialize the wake manager.";
const char kSprayFailed[] = "Failed to initialize the spray manager.";
const char kRebuilding[] =
    "Original FFT implementation failed; recreating water model class without GPGPU support.";
const char kRebuilt[] = "Water model successfully recreated.";

// A stand-in device pointer for the Direct3D renderers (never dereferenced by the core).
void* FakeDevice()
{
    static int device;
    return &device;
}

Scene::Options Direct3DOptions(Wavora::Renderer renderer,
                               Wavora::CoordinateSystem coordinates = Wavora::FLAT_Z_UP)
{
    Scene::Options options;
    options.renderer = renderer;
    options.device = FakeDevice();
    options.coordinates = coordinates;
    return options;
}

bool Contains(const std::vector<std::string>& events, const std::string& event)
{
    for (const std::string& e : events) {
        if (e == event) return true;
    }
    return false;
}

int CountPrefix(const std::vector<std::string>& events, const std::string& prefix)
{
    int n = 0;
    for (const std::string& e : events) n += e.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return n;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Create outcomes with the real API-neutral family.

TEST(OceanCreate, NullEnvironmentLogsOneLineAndReturnsNull)
{
    WavoraTest::LogCapture log;
    EXPECT_EQ(Ocean::Create(nullptr, Wavora::FFT_JONSWAP, false, false), nullptr);
    EXPECT_EQ(Messages(log), std::vector<std::string>{kNullEnvironment});
}

// An environment whose Initialize failed holds no configuration (and, for OpenGL, no entry
// points): an ocean on it would run on presets the host never chose.
TEST(OceanCreate, AnEnvironmentWhoseInitializeFailedGetsNoOcean)
{
    const std::string refused = "Ocean::Create needs an environment whose Initialize succeeded; "
                                "no ocean was created.";
    {
        Scene::Options options;
        options.renderer = Wavora::DIRECT3D11; // no device
        Scene scene(options);
        ASSERT_EQ(scene.initializeResult, Wavora::Environment::INITIALIZE_NO_DEVICE);
        WavoraTest::LogCapture log;
        EXPECT_EQ(Ocean::Create(scene.environment, Wavora::FFT_JONSWAP, false, false), nullptr);
        EXPECT_EQ(Messages(log), std::vector<std::string>{refused});
        EXPECT_TRUE(scene.environment->GetOceans().empty());
    }
    {
        Wavora::Environment* never = new Wavora::Environment();
        WavoraTest::LogCapture log;
        EXPECT_EQ(Ocean::Create(never, Wavora::FFT_JONSWAP, false, false), nullptr);
        EXPECT_EQ(Messages(log), std::vector<std::string>{refused});
        delete never;
    }
}

struct CreateCase {
    const char* name;
    Wavora::Renderer renderer;
    Wavora::WaterModelType type;
    bool created;
    std::vector<std::string> messages; // in this order
};

TEST(OceanCreate, OutcomesWithoutARendererLogTheirReasonAndLeakNothing)
{
    const CreateCase cases[] = {
        {"Gerstner needs a shader", Wavora::NO_RENDERER, Wavora::GERSTNER, false,
         {kNullGerstnerShader, kWaterFailed}},
        {"FFT JONSWAP", Wavora::NO_RENDERER, Wavora::FFT_JONSWAP, true, {kLightingFailed}},
        {"FFT Phillips", Wavora::NO_RENDERER, Wavora::FFT_PHILLIPS, true, {kLightingFailed}},
        {"FFT Pierson-Moskowitz", Wavora::NO_RENDERER, Wavora::FFT_PIERSON_MOSKOWITZ, true,
         {kLightingFailed}},
        {"water model type 4", Wavora::NO_RENDERER, static_cast<Wavora::WaterModelType>(4), false,
         {kInvalidType, kNoGrid}},
        {"renderer 8", static_cast<Wavora::Renderer>(8), Wavora::FFT_JONSWAP, false,
         {kInvalidRenderer, kNoGrid}},
    };

    for (const CreateCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scene::Options options;
        options.renderer = c.renderer;
        Scene scene(options);
        ASSERT_EQ(scene.initializeResult, 0);

        CountingAllocator counting;
        WavoraTest::LogCapture log;
        Ocean* ocean = Ocean::Create(scene.environment, c.type, false, false);
        EXPECT_EQ(ocean != nullptr, c.created);
        const std::vector<std::string> lines = Messages(log);
        EXPECT_TRUE(InOrder(lines, c.messages)) << Join(lines);
        for (const char* m : {kNullGerstnerShader, kWaterFailed, kLightingFailed, kInvalidType,
                                     kInvalidRenderer, kNoGrid}) {
            EXPECT_LE(log.Count(m), 1) << m;
        }

        if (ocean) {
            ASSERT_EQ(scene.environment->GetOceans().size(), 1u);
            EXPECT_EQ(scene.environment->GetOceans()[0], ocean);
            // No drawing without a renderer: no spray manager, no lighting model, and the wake
            // manager exists but is not attached to the grid.
            EXPECT_EQ(ocean->GetSprayManager(), nullptr);
            ASSERT_NE(ocean->GetProjectedGrid(), nullptr);
            EXPECT_NE(ocean->GetWakeManager(), nullptr);
            EXPECT_EQ(ocean->GetProjectedGrid()->GetWakeManager(), nullptr);
            EXPECT_EQ(ocean->GetProjectedGrid()->GetLightingModel(), nullptr);
            EXPECT_NE(ocean->GetWaterModel(), nullptr);
            EXPECT_EQ(ocean->GetWaterModelType(), c.type);
            delete ocean;
        }
        EXPECT_TRUE(scene.environment->GetOceans().empty());
        EXPECT_EQ(counting.outstanding.load(), 0);
    }
}

TEST(OceanCreate, AFamilyThatHasNotRegisteredBuildsNothing)
{
    // The OpenGL, Direct3D 9 and Direct3D 11 rows stay empty until their code registers.
    const Wavora::RendererFamily empty = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    OceanFake::FamilyScope scope(Wavora::RENDERER_FAMILY_DIRECT3D11, empty);
    Scene scene(Direct3DOptions(Wavora::DIRECT3D11));
    ASSERT_EQ(scene.initializeResult, 0);

    CountingAllocator counting;
    WavoraTest::LogCapture log;
    EXPECT_EQ(Ocean::Create(scene.environment, Wavora::FFT_JONSWAP, false, false), nullptr);
    EXPECT_EQ(Messages(log), std::vector<std::string>{kNoGrid});
    EXPECT_EQ(counting.outstanding.load(), 0);
}

TEST(OceanCreate, FamilyTableMapsEveryRendererValue)
{
    EXPECT_EQ(Wavora::GetRendererFamilyId(Wavora::OPENGL_2), Wavora::RENDERER_FAMILY_OPENGL);
    EXPECT_EQ(Wavora::GetRendererFamilyId(Wavora::OPENGL_CORE_C), Wavora::RENDERER_FAMILY_OPENGL);
    EXPECT_EQ(Wavora::GetRendererFamilyId(Wavora::DIRECT3D9), Wavora::RENDERER_FAMILY_DIRECT3D9);
    EXPECT_EQ(Wavora::GetRendererFamilyId(Wavora::DIRECT3D9_DEFAULT_POOL),
              Wavora::RENDERER_FAMILY_DIRECT3D9);
    EXPECT_EQ(Wavora::GetRendererFamilyId(Wavora::DIRECT3D11), Wavora::RENDERER_FAMILY_DIRECT3D11);
    EXPECT_EQ(Wavora::GetRendererFamilyId(Wavora::NO_RENDERER), Wavora::RENDERER_FAMILY_NONE);
    // Below DIRECT3D9 every value is OpenGL, as for the Environment; above NO_RENDERER none.
    EXPECT_EQ(Wavora::GetRendererFamilyId(-1), Wavora::RENDERER_FAMILY_OPENGL);
    EXPECT_EQ(Wavora::GetRendererFamilyId(-1000), Wavora::RENDERER_FAMILY_OPENGL);
    EXPECT_EQ(Wavora::GetRendererFamilyId(8), Wavora::RENDERER_FAMILY_COUNT);
    EXPECT_EQ(Wavora::GetRendererFamily(8), nullptr);

    // The base family: grid, wake manager and both water models, but no spray and no lighting.
    const Wavora::RendererFamily* base = Wavora::GetRendererFamily(Wavora::NO_RENDERER);
    ASSERT_NE(base, nullptr);
    EXPECT_NE(base->CreateProjectedGrid, nullptr);
    EXPECT_NE(base->CreateWakeManager, nullptr);
    EXPECT_NE(base->CreateGerstnerWaterModel, nullptr);
    EXPECT_NE(base->CreateFFTWaterModel, nullptr);
    EXPECT_EQ(base->CreateSprayManager, nullptr);
    EXPECT_EQ(base->CreateLightingModel, nullptr);
}

TEST(OceanCreate, NegativeRendererBuildsTheOpenGLFamilyAsTheEnvironmentDoes)
{
    OceanFake::FamilyScope family(Wavora::RENDERER_FAMILY_OPENGL);
    for (int renderer : {-1, -7}) {
        SCOPED_TRACE(renderer);
        OceanFake::State().Clear();
        Scene::Options options;
        options.renderer = static_cast<Wavora::Renderer>(renderer);
        Scene scene(options);
        ASSERT_EQ(scene.initializeResult, 0);
        EXPECT_TRUE(Wavora::IsOpenGLRenderer(scene.environment->GetRenderer()));

        WavoraTest::LogCapture log;
        Ocean* ocean = Ocean::Create(scene.environment, Wavora::FFT_JONSWAP, false, false);
        ASSERT_NE(ocean, nullptr) << log.Text();
        EXPECT_FALSE(log.Contains(kInvalidRenderer)) << log.Text();
        EXPECT_TRUE(Contains(OceanFake::State().Events(), "make grid shaders=1"));
        delete ocean;
    }
}

// ---------------------------------------------------------------------------------------------
// Registration, settings and teardown.

TEST(OceanLifetime, RegistersOnceAndUnregistersOnDelete)
{
    Scene scene;
    Ocean* first = Ocean::Create(scene.environment, Wavora::FFT_JONSWAP, false, false);
    Ocean* second = Ocean::Create(scene.environment, Wavora::FFT_PHILLIPS, false, false);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(scene.environment->GetOceans().size(), 2u);
    EXPECT_EQ(scene.environment->GetOceans()[0], first);
    EXPECT_EQ(scene.environment->GetOceans()[1], second);

    delete first;
    ASSERT_EQ(scene.environment->GetOceans().size(), 1u);
    EXPECT_EQ(scene.environment->GetOceans()[0], second);
    delete second;
    EXPECT_TRUE(scene.environment->GetOceans().empty());
}

TEST(OceanLifetime, DeletingTheEnvironmentFirstDetachesTheOcean)
{
    // The process-wide configuration store keeps its table between loads: let it be made before
    // counting starts.
    Scene warmUp;
    CountingAllocator counting;
    Ocean* ocean = nullptr;
    {
        Scene scene;
        ocean = Ocean::Create(scene.environment, Wavora::FFT_JONSWAP, false, false);
        ASSERT_NE(ocean, nullptr);
        scene.DeleteEnvironment();
        EXPECT_EQ(ocean->GetEnvironment(), nullptr);
        // Queries that need the environment now fail quietly.
        float height = 1.0f;
        Vector3 normal;
        EXPECT_FALSE(ocean->GetHeight(Vector3(0, 0, 10), Vector3(0, 0, -1), height, normal, false,
                                      true, false, true));
        EXPECT_FALSE(ocean->IsCameraAboveWater());

        // Every other call answers without reaching the deleted environment through the grid or
        // the water model (AddressSanitizer reports any such use).
        Vector3 hit(7, 7, 7);
        EXPECT_FALSE(ocean->GetIntersection(Vector3(0, 0, 10), Vector3(0, 0, -1), hit));
        ocean->UpdateSimulation(1.0);
        ocean->UpdateSimulation(2.0);
        EXPECT_FALSE(ocean->IsSimulationUpdated());
        ocean->SetDepth(20.0f, Vector3(0.3, 0, 1));
        ocean->UpdateWaveDirection();
        ocean->Draw(3.0, true, true, true);
        EXPECT_FALSE(ocean->SetPatchShader(4.0, 12, 0, false, nullptr));
        Wavora::BoundingBox box;
        ocean->UnsetPatchShader(4.0, &box);
        EXPECT_FALSE(ocean->ReloadShaders(Wavora::UserShaderList()));
        ocean->D3D9DeviceLost();
        ocean->D3D9DeviceReset();
        ocean->EnableSpray(false);
        EXPECT_NE(ocean->GetFFTTechniqueName(), nullptr);
        EXPECT_FALSE(ocean->GetHeight(Vector3(0, 0, 10), Vector3(0, 0, -1), height, normal, true,
                                      true, true, false));
    }
    // The unregistration is skipped; everything else is freed.
    delete ocean;
    EXPECT_EQ(counting.outstanding.load(), 0);
}

TEST(OceanLifetime, SettingsComeFromTheConfigurationScaledByWorldUnits)
{
    struct Case {
        const char* config;
        double worldUnits;
        double damping;
        bool wakeHeights;
    };
    const Case cases[] = {
        {"", 1.0, 1000.0, true},
        {"", 2.0, 500.0, true},
        {"fft-displacement-damping-distance = 3000\nwake-kelvin-wakes = no\n", 2.0, 1500.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        Scene::Options options;
        options.config = OceanTest::SmallSeaConfig() + c.config;
        options.worldUnits = c.worldUnits;
        Scene scene(options);
        Ocean* ocean = Ocean::Create(scene.environment, Wavora::FFT_JONSWAP, true, false);
        ASSERT_NE(ocean, nullptr);
        EXPECT_DOUBLE_EQ(ocean->GetDampingDistance(), c.damping);
        EXPECT_EQ(ocean->GetWakeHeights(), c.wakeHeights);
        EXPECT_TRUE(ocean->GetEnableHeightReads());
        EXPECT_TRUE(ocean->IsSprayEnabled());
        EXPECT_FALSE(ocean->IsSimulationUpdated());
        EXPECT_EQ(ocean->GetWaveDirection(), 0.0f);
        EXPECT_EQ(ocean->GetLastUpdateTime(), 0.0);
        delete ocean;
    }
}

namespace {

// A dependent that records when it is detached, and whether its ocean was still registered and
// still had its grid at that moment.
class Watcher : public Wavora::OceanDependent {
public:
    Watcher() : ocean(nullptr), environment(nullptr), registeredAtDetach(false), gridAtDetach(false) {}
    void DetachOcean(Ocean* o) override
    {
        EXPECT_EQ(o, ocean);
        OceanFake::State().Add("dependent.Detach");
        if (environment) {
            for (Ocean* listed : environment->GetOceans()) registeredAtDetach |= listed == o;
        }
        gridAtDetach = o->GetProjectedGrid() != nullptr;
        ocean = nullptr;
    }
    Ocean* ocean;
    Wavora::Environment* environment;
    bool registeredAtDetach;
    bool gridAtDetach;
};

} // namespace

TEST(OceanFamily, BuildsInitialisesAndTearsDownInOrder)
{
    OceanFake::FamilyScope family(Wavora::RENDERER_FAMILY_DIRECT3D11);
    Scene scene(Direct3DOptions(Wavora::DIRECT3D11, Wavora::FLAT_Y_UP));
    ASSERT_EQ(scene.initializeResult, 0);

    CountingAllocator counting;
    WavoraTest::LogCapture log;
    Ocean* ocean = Ocean::Create(scene.environment, Wavora::FFT_JONSWAP, true, false);
    ASSERT_NE(ocean, nullptr);
    EXPECT_FALSE(log.Contains(kLightingFailed)) << log.Text();

    const std::vector<std::string> built = OceanFake::State().Events();
    const std::vector<std::string> expected = {
        "make grid shaders=1", "make wake systems=1", "make spray", "grid.Initialize resolution=512",
        "wake.Initialize", "spray.Initialize", "make water fft type=3", "make lighting",
        "water.Initialize heightReads=1 noGPGPU=0 shader=1", "lighting.Initialize"};
    EXPECT_EQ(built, expected) << Join(built);

    // Flat worlds hand the wake manager the grid's basis (here the y-up one).
    Wavora::ProjectedGrid* grid = ocean->GetProjectedGrid();
    for (int i = 0; i < 9; ++i) EXPECT_EQ(OceanFake::State().wakeBasis.m[i], grid->GetBasis().m[i]);

    // The grid holds the water model, the lighting model and (not owned) the wake manager.
    EXPECT_NE(grid->GetWaterModel(), nullptr);
    EXPECT_NE(grid->GetLightingModel(), nullptr);
    EXPECT_EQ(grid->GetWakeManager(), ocean->GetWakeManager());

    Watcher watcher;
    watcher.ocean = ocean;
    watcher.environment = scene.environment;
    ocean->RegisterDependent(&watcher);
    ocean->RegisterDependent(&watcher);
    EXPECT_EQ(ocean->GetDependents().size(), 1u);

    OceanFake::State().Clear();
    delete ocean;
    const std::vector<std::string> teardown = OceanFake::State().Events();
    const std::vector<std::string> expectedTeardown = {"dependent.Detach", "~grid", "~water",
                                                       "~lighting", "~wake", "~spray"};
    EXPECT_EQ(teardown, expectedTeardown) << Join(teardown);
    EXPECT_EQ(watcher.ocean, nullptr);
    EXPECT_TRUE(watcher.registeredAtDetach);
    EXPECT_TRUE(watcher.gridAtDetach);
    EXPECT_TRUE(scene.environment->GetOceans().empty());
    EXPECT_EQ(counting.outstanding.load(), 0);
}

TEST(OceanFamily, CurvedWorldsGiveTheWakeManagerTheIdentityBasis)
{
    OceanFake::FamilyScope family(Wavora::RENDERER_FAMILY_DIRECT3D11);
    Scene scene(Direct3DOptions(Wavora::DIRECT3D11, Wavora::SPHERE_Y_UP));
    OceanFake::State().wakeBasis.m[0] = 7.0;
    Ocean* ocean = Ocean::Create(scene.environment, Wavora::FFT_JONSWAP, false, false);
    ASSERT_NE(ocean, nullptr);
    const Wavora::Matrix3 identity;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(OceanFake::State().wakeBasis.m[i], identity.m[i]);
    delete ocean;
}

TEST(OceanFamily, EveryFailureStepLogsItsReasonAndFreesWhatWasBuilt)
{
    struct Case {
        const char* name;
        void (*setup)(OceanFake::Behaviour&);
        Wavora::WaterModelType type;
        bool created;
        std::vector<std::string> messages;
        std::vector<std::string> absentEvents;
    };
    const Case cases[] = {
        {"grid", [](OceanFake::Behaviour& b) { b.gridInitialize = false; }, Wavora::FFT_JONSWAP,
         false, {kGridFailed}, {"wake.Initialize", "make water fft type=3"}},
        {"wake", [](OceanFake::Behaviour& b) { b.wakeInitialize = false; }, Wavora::FFT_JONSWAP,
         false, {kWakeFailed}, {"spray.Initialize", "make water fft type=3"}},
        {"spray", [](OceanFake::Behaviour& b) { b.sprayInitialize = false; }, Wavora::FFT_JONSWAP,
         false, {kSprayFailed}, {"make water fft type=3"}},
        {"no water model", [](OceanFake::Behaviour& b) { b.makeWater = false; },
         Wavora::FFT_JONSWAP, false, {kNoGrid}, {"make lighting"}},
        {"water model", [](OceanFake::Behaviour& b) { b.waterInitialize = false; },
         Wavora::GERSTNER, false, {kWaterFailed}, {"lighting.Initialize"}},
        {"lighting", [](OceanFake::Behaviour& b) { b.lightingInitialize = false; },
         Wavora::FFT_PHILLIPS, true, {kLightingFailed}, {}},
        {"no lighting model", [](OceanFake::Behaviour& b) { b.makeLighting = false; },
         Wavora::FFT_PHILLIPS, true, {kLightingFailed}, {"lighting.Initialize"}},
        {"no spray manager", [](OceanFake::Behaviour& b) { b.makeSpray = false; },
         Wavora::FFT_PHILLIPS, true, {}, {"wake.Initialize", "spray.Initialize"}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OceanFake::FamilyScope family(Wavora::RENDERER_FAMILY_DIRECT3D11);
        c.setup(OceanFake::State().behaviour);
        Scene scene(Direct3DOptions(Wavora::DIRECT3D11));

        CountingAllocator counting;
        WavoraTest::LogCapture log;
        Ocean* ocean = Ocean::Create(scene.environment, c.type, false, false);
        EXPECT_EQ(ocean != nullptr, c.created);
        const std::vector<std::string> lines = Messages(log);
        EXPECT_TRUE(InOrder(lines, c.messages)) << Join(lines);
        EXPECT_EQ(lines.size(), c.messages.size()) << Join(lines);

        const std::vector<std::string> events = OceanFake::State().Events();
        for (const std::string& absent : c.absentEvents) {
            EXPECT_FALSE(Contains(events, absent)) << absent << "\n" << Join(events);
        }
        if (ocean) {
            // Without a working lighting model nothing is attached for drawing.
            const bool lit = ocean->GetProjectedGrid()->GetLightingModel() != nullptr;
            EXPECT_EQ(lit, c.messages.empty());
            EXPECT_EQ(ocean->GetProjectedGrid()->GetWakeManager() != nullptr, lit);
            delete ocean;
        }
        // Everything that was made was deleted exactly once.
        const std::vector<std::string> all = OceanFake::State().Events();
        EXPECT_EQ(CountPrefix(all, "make grid"), CountPrefix(all, "~grid"));
        EXPECT_EQ(CountPrefix(all, "make wake"), CountPrefix(all, "~wake"));
        EXPECT_EQ(CountPrefix(all, "make spray"), CountPrefix(all, "~spray"));
        EXPECT_EQ(CountPrefix(all, "make water"), CountPrefix(all, "~water"));
        EXPECT_EQ(CountPrefix(all, "make lighting"), CountPrefix(all, "~lighting"));
        EXPECT_TRUE(scene.environment->GetOceans().empty());
        EXPECT_EQ(counting.outstanding.load(), 0);
    }
}

TEST(OceanFamily, AllocationFailuresAnywhereInCreateLeakNothing)
{
    OceanFake::FamilyScope family(Wavora::RENDERER_FAMILY_DIRECT3D11);
    Scene scene(Direct3DOptions(Wavora::DIRECT3D11));

    // Count the allocations of a successful build, then fail each one in turn.
    long total = 0;
    {
        CountingAllocator counting;
        Ocean* ocean = Ocean::Create(scene.environment, Wavora::FFT_JONSWAP, false, false);
        ASSERT_NE(ocean, nullptr);
        total = counting.allocations.load();
        delete ocean;
    }
    ASSERT_GT(total, 3);
    for (long n = 0; n < total; ++n) {
        SCOPED_TRACE(n);
        CountingAllocator counting;
        WavoraTest::LogCapture log;
        counting.FailAfter(static_cast<int>(n));
        Ocean* ocean = nullptr;
        try {
            ocean = Ocean::Create(scene.environment, Wavora::FFT_JONSWAP, false, false);
        } catch (const std::bad_alloc&) {
            // A container may report the exhausted allocator; the ocean must still be undone.
        }
        counting.FailAfter(-1);
        delete ocean;
        EXPECT_EQ(counting.outstanding.load(), 0);
        EXPECT_TRUE(scene.environment->GetOceans().empty());
    }
}

// ---------------------------------------------------------------------------------------------
// Drawing, the patch shader and who drives the simulation.

class OceanDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        family.reset(new OceanFake::FamilyScope(Wavora::RENDERER_FAMILY_DIRECT3D11));
        scene.reset(new Scene(Direct3DOptions(Wavora::DIRECT3D11)));
        OceanTest::PlaceCamera(*scene->environment, Vector3(0, 0, 50));
    }
    void TearDown() override
    {
        delete ocean;
        scene.reset();
        family.reset();
    }
    void Make(Wavora::WaterModelType type)
    {
        ocean = Ocean::Create(scene->environment, type, false, false);
        ASSERT_NE(ocean, nullptr);
        OceanFake::State().Clear();
    }
    std::vector<std::string> Take()
    {
        std::vector<std::string> events = OceanFake::State().Events();
        OceanFake::State().Clear();
        return events;
    }

    std::unique_ptr<OceanFake::FamilyScope> family;
    std::unique_ptr<Scene> scene;
    Ocean* ocean = nullptr;
};

TEST_F(OceanDrawing, DrawUpdatesThenDrawsTheGridAndTheSprayBetweenStateSaveAndRestore)
{
    Make(Wavora::FFT_JONSWAP);
    ocean->Draw(1.0, true, true, true);
    const std::vector<std::string> expected = {
        "water.Update t=1",      "grid.PushState",
        "grid.SetDefaultState",  "grid.Draw depthWrite=1 above=1",
        "spray.Update box=0 direction=0", "grid.PopState"};
    EXPECT_EQ(Take(), expected);

    // Below the water: the grid is told so, and no spray is drawn.
    OceanTest::PlaceCamera(*scene->environment, Vector3(0, 0, -50));
    ocean->Draw(2.0, false, true, true);
    const std::vector<std::string> below = {"water.Update t=2", "grid.PushState",
                                            "grid.SetDefaultState",
                                            "grid.Draw depthWrite=0 above=0", "grid.PopState"};
    EXPECT_EQ(Take(), below);

    // The spray switch off: the wake particles may draw, the spray update is skipped.
    OceanTest::PlaceCamera(*scene->environment, Vector3(0, 0, 50));
    ocean->EnableSpray(false);
    ocean->Draw(3.0, true, true, true);
    EXPECT_EQ(CountPrefix(Take(), "spray.Update"), 0);
}

TEST_F(OceanDrawing, ADetachedOceanReachesNoComponentUntilItIsDeleted)
{
    Make(Wavora::FFT_JONSWAP);
    ocean->Draw(1.0, true, true, true);
    ASSERT_FALSE(Take().empty());

    scene->DeleteEnvironment();
    ASSERT_EQ(ocean->GetEnvironment(), nullptr);
    ocean->UpdateSimulation(2.0);
    ocean->Draw(3.0, true, true, true);
    EXPECT_FALSE(ocean->SetPatchShader(4.0, 12, 0, false, nullptr));
    Wavora::BoundingBox box;
    ocean->UnsetPatchShader(4.0, &box);
    EXPECT_FALSE(ocean->ReloadShaders(Wavora::UserShaderList()));
    ocean->SetDepth(10.0f, Vector3(0, 0, 1));
    Vector3 hit;
    EXPECT_FALSE(ocean->GetIntersection(Vector3(0, 0, 10), Vector3(0, 0, -1), hit));
    ocean->D3D9DeviceLost();
    ocean->D3D9DeviceReset();
    EXPECT_EQ(Join(Take()), "");
}

TEST_F(OceanDrawing, DrawWithoutWaterStillSavesResetsAndRestoresTheState)
{
    Make(Wavora::FFT_JONSWAP);
    // Before any update the spray sees a defined wave direction.
    ocean->Draw(1.0, true, false, true);
    const std::vector<std::string> expected = {"grid.PushState", "grid.SetDefaultState",
                                               "spray.Update box=0 direction=0", "grid.PopState"};
    EXPECT_EQ(Take(), expected);

    ocean->Draw(2.0, true, false, false);
    const std::vector<std::string> bare = {"grid.PushState", "grid.SetDefaultState",
                                           "grid.PopState"};
    EXPECT_EQ(Take(), bare);
    EXPECT_FALSE(ocean->IsSimulationUpdated());
}

TEST_F(OceanDrawing, TheHostTakesOverTheSimulationWithOneExplicitUpdate)
{
    Make(Wavora::FFT_JONSWAP);
    ocean->Draw(1.0, true, true, false);
    ocean->Draw(2.0, true, true, false);
    EXPECT_EQ(CountPrefix(Take(), "water.Update"), 2);
    EXPECT_FALSE(ocean->IsSimulationUpdated());

    ocean->UpdateSimulation(3.0);
    EXPECT_TRUE(ocean->IsSimulationUpdated());
    EXPECT_EQ(ocean->GetLastUpdateTime(), 3.0);
    ocean->Draw(4.0, true, true, false);
    ocean->SetPatchShader(5.0, 16, 0, false, nullptr);
    ocean->UnsetPatchShader(5.0, nullptr);
    std::vector<std::string> events = Take();
    EXPECT_EQ(CountPrefix(events, "water.Update"), 1) << Join(events);
    EXPECT_TRUE(Contains(events, "water.Update t=3"));

    // The same time again does nothing.
    ocean->UpdateSimulation(3.0);
    EXPECT_TRUE(Take().empty());
    ocean->UpdateSimulation(6.0);
    EXPECT_EQ(Take(), std::vector<std::string>{"water.Update t=6"});
}

TEST_F(OceanDrawing, PatchShaderBindsWithTheModelMatrixAndUnbindsWithOrWithoutSpray)
{
    Make(Wavora::FFT_PIERSON_MOSKOWITZ);
    double model[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
    EXPECT_TRUE(ocean->SetPatchShader(1.0, 16, 4, true, model));
    const std::vector<std::string> bind = {"water.Update t=1", "grid.PushState",
                                           "grid.SetPatchShader stride=16 offset=4 doubles=1 above=1"};
    EXPECT_EQ(Take(), bind);
    EXPECT_EQ(OceanFake::State().patchModel.m[12], 10.0);
    EXPECT_EQ(OceanFake::State().patchModel.m[14], 30.0);

    ocean->UnsetPatchShader(1.0, nullptr);
    const std::vector<std::string> unbind = {"grid.UnsetPatchShader", "grid.PopState"};
    EXPECT_EQ(Take(), unbind);

    // A null model matrix means the identity; the grid's result is passed on.
    OceanFake::State().behaviour.gridSetPatchShader = false;
    EXPECT_FALSE(ocean->SetPatchShader(2.0, 16, 0, false, nullptr));
    const Wavora::Matrix4 identity;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(OceanFake::State().patchModel.m[i], identity.m[i]);
    Take();

    const Wavora::BoundingBox box(-10, -10, -10, 10, 10, 10);
    ocean->UnsetPatchShader(2.0, &box);
    const std::vector<std::string> withSpray = {"grid.UnsetPatchShader",
                                                "spray.Update box=1 direction=0", "grid.PopState"};
    EXPECT_EQ(Take(), withSpray);
}

TEST_F(OceanDrawing, GerstnerOceansHaveNoPatchShader)
{
    Make(Wavora::GERSTNER);
    EXPECT_FALSE(ocean->SetPatchShader(1.0, 16, 0, false, nullptr));
    const Wavora::BoundingBox box(-10, -10, -10, 10, 10, 10);
    ocean->UnsetPatchShader(1.0, &box);
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(ocean->IsSimulationUpdated());
    EXPECT_STREQ(ocean->GetFFTTechniqueName(), "Not using FFT Water Model");
}

TEST_F(OceanDrawing, ReloadShadersRunsGridWakeSprayAndStopsAtTheFirstFailure)
{
    Make(Wavora::FFT_JONSWAP);
    Wavora::UserShaderList shaders;
    shaders.push_back(7u);
    shaders.push_back(9u);

    EXPECT_TRUE(ocean->ReloadShaders(shaders));
    const std::vector<std::string> all = {"grid.ReloadShaders n=2", "wake.ReloadShaders",
                                          "spray.ReloadShaders"};
    EXPECT_EQ(Take(), all);

    OceanFake::State().behaviour.wakeReload = false;
    EXPECT_FALSE(ocean->ReloadShaders(shaders));
    const std::vector<std::string> stopped = {"grid.ReloadShaders n=2", "wake.ReloadShaders"};
    EXPECT_EQ(Take(), stopped);

    OceanFake::State().behaviour.gridReload = false;
    EXPECT_FALSE(ocean->ReloadShaders(shaders));
    EXPECT_EQ(Take(), std::vector<std::string>{"grid.ReloadShaders n=2"});
}

TEST(OceanDevice, LostAndResetReachGridWakeAndSprayOnlyForDirect3D9)
{
    OceanFake::FamilyScope nine(Wavora::RENDERER_FAMILY_DIRECT3D9);
    OceanFake::FamilyScope eleven(Wavora::RENDERER_FAMILY_DIRECT3D11);
    const Wavora::Renderer renderers[] = {Wavora::DIRECT3D9, Wavora::DIRECT3D9_DEFAULT_POOL,
                                          Wavora::DIRECT3D11};
    for (Wavora::Renderer renderer : renderers) {
        SCOPED_TRACE(renderer);
        Scene scene(Direct3DOptions(renderer));
        Ocean* ocean = Ocean::Create(scene.environment, Wavora::FFT_JONSWAP, false, false);
        ASSERT_NE(ocean, nullptr);
        OceanFake::State().Clear();
        ocean->D3D9DeviceLost();
        ocean->D3D9DeviceReset();
        const std::vector<std::string> events = OceanFake::State().Events();
        if (renderer == Wavora::DIRECT3D9) {
            const std::vector<std::string> expected = {"grid.Lost",  "wake.Lost",  "spray.Lost",
                                                       "grid.Reset", "wake.Reset", "spray.Reset"};
            EXPECT_EQ(events, expected);
        } else {
            EXPECT_TRUE(events.empty()) << Join(events);
        }
        delete ocean;
    }
}

// ---------------------------------------------------------------------------------------------
// Giving up a failing water model.

TEST_F(OceanDrawing, AFailingFFTUpdateRebuildsTheModelWithoutGPUBackEnds)
{
    Make(Wavora::FFT_JONSWAP);
    OceanFake::State().behaviour.waterUpdate = false;

    WavoraTest::LogCapture log;
    ocean->UpdateSimulation(1.0);
    const std::vector<std::string> expected = {
        "water.Update t=1", "~water", "make water fft type=3",
        "water.Initialize heightReads=0 noGPGPU=1 shader=1"};
    EXPECT_EQ(Take(), expected);
    EXPECT_EQ(Messages(log), (std::vector<std::string>{kRebuilding, kRebuilt}));
    EXPECT_NE(ocean->GetWaterModel(), nullptr);
    EXPECT_TRUE(ocean->IsSimulationUpdated());
}

TEST_F(OceanDrawing, AFailedRebuildLeavesTheOceanWithoutAWaterModel)
{
    CountingAllocator counting;
    Make(Wavora::FFT_JONSWAP);
    OceanFake::State().behaviour.waterUpdate = false;
    OceanFake::State().behaviour.waterRebuildInitialize = false;

    WavoraTest::LogCapture log;
    ocean->UpdateSimulation(1.0);
    const std::vector<std::string> events = Take();
    EXPECT_EQ(CountPrefix(events, "~water"), 2) << Join(events); // the failed one and the new one
    EXPECT_TRUE(InOrder(Messages(log), {kRebuilding}));
    EXPECT_FALSE(log.Contains(kRebuilt));
    EXPECT_EQ(ocean->GetWaterModel(), nullptr);
    EXPECT_STREQ(ocean->GetFFTTechniqueName(), "No water model found");

    // The ocean carries on: updates, draws and queries do nothing harmful.
    float height = 0.0f;
    Vector3 normal;
    EXPECT_FALSE(ocean->GetHeight(Vector3(0, 0, 10), Vector3(0, 0, -1), height, normal, false, true,
                                  false, true));
    ocean->UpdateSimulation(2.0);
    ocean->Draw(3.0, true, true, true);
    ocean->SetDepth(5.0f, Vector3(0, 0, 1));
    EXPECT_TRUE(ocean->IsCameraAboveWater());
    delete ocean;
    ocean = nullptr;
    EXPECT_EQ(counting.outstanding.load(), 0);
}

TEST_F(OceanDrawing, AFailingGerstnerUpdateIsNotRebuilt)
{
    Make(Wavora::GERSTNER);
    OceanFake::State().behaviour.waterUpdate = false;
    WavoraTest::LogCapture log;
    ocean->UpdateSimulation(1.0);
    EXPECT_EQ(Take(), std::vector<std::string>{"water.Update t=1"});
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(OceanDrawing, SetDepthNormalisesTheFloorNormal)
{
    Make(Wavora::FFT_JONSWAP);
    ocean->SetDepth(5.0f, Vector3(0, 2, 0));
    Wavora::WaterModel* model = ocean->GetWaterModel();
    EXPECT_EQ(model->depth, 5.0f);
    EXPECT_EQ(model->floorNormal, Vector3(0, 1, 0));

    ocean->SetDepth(7.0f, Vector3(0, 0, 0));
    EXPECT_EQ(model->floorNormal, Vector3(0, 0, 0));
    EXPECT_EQ(model->depth, 7.0f);

    // Values that are not numbers are logged and leave the depth, the floor and the wave
    // direction as they were.
    ocean->SetDepth(7.0f, Vector3(0, 1, 0));
    const float direction = ocean->GetWaveDirection();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const std::pair<float, Vector3> bad[] = {{nan, Vector3(0, 1, 0)},
                                             {infinity, Vector3(0, 1, 0)},
                                             {3.0f, Vector3(0, nan, 0)},
                                             {3.0f, Vector3(infinity, 0, 1)}};
    for (const auto& input : bad) {
        WavoraTest::LogCapture log;
        ocean->SetDepth(input.first, input.second);
        EXPECT_EQ(Messages(log),
                  std::vector<std::string>{
                      "Ocean::SetDepth needs a finite depth and floor normal; the values were "
                      "ignored."});
        EXPECT_EQ(model->depth, 7.0f);
        EXPECT_EQ(model->floorNormal, Vector3(0, 1, 0));
        EXPECT_EQ(ocean->GetWaveDirection(), direction);
    }
}

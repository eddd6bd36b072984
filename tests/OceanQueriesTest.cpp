// Ocean queries on a real sea: an FFT water model on the CPU under NO_RENDERER, driven as a host
// would drive it. Heights and normals are checked against the water model's own answers and
// against geometry (a hit lies on the sea surface and on the ray), and every factor the ocean
// applies on top (distance fade, shore factor, land) against its closed form.
#include "Ocean.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Allocator.h"
#include "Environment.h"
#include "FFTWaterModel.h"
#include "OceanFakeFamily.h"
#include "OceanTestSupport.h"
#include "ProjectedGrid.h"
#include "RendererFamily.h"
#include "WaterModel.h"
#include "WavoraMath.h"

using OceanTest::PlaceCamera;
using OceanTest::Scene;
using Wavora::Ocean;
using Wavora::Vector3;

namespace {

struct LibraryDelete {
    void operator()(Ocean* ocean) const { delete ocean; }
};
typedef std::unique_ptr<Ocean, LibraryDelete> OceanPtr;

// A scene with wind and a running CPU sea, updated to time 2.
struct Sea {
    explicit Sea(Wavora::CoordinateSystem coordinates = Wavora::FLAT_Z_UP, double worldUnits = 1.0,
                 const Vector3& camera = Vector3(0, 0, 50))
        : scene(Options(coordinates, worldUnits))
    {
        scene.SetWind(12.0, 0.5);
        PlaceCamera(*scene.environment, camera);
        ocean.reset(Ocean::Create(scene.environment, Wavora::FFT_JONSWAP, false, false));
        if (ocean) ocean->UpdateSimulation(2.0);
    }

    static Scene::Options Options(Wavora::CoordinateSystem coordinates, double worldUnits)
    {
        Scene::Options options;
        options.coordinates = coordinates;
        options.worldUnits = worldUnits;
        return options;
    }

    Vector3 Up() const { return scene.environment->GetUpVector(); }

    Scene scene;
    OceanPtr ocean;
};

// The water model's own answer at a surface point.
float ModelHeight(Ocean& ocean, const Vector3& hit, Vector3& normal, bool highResolution)
{
    normal = Vector3(0, 0, 0);
    return ocean.GetWaterModel()->GetHeight(hit, ocean.GetProjectedGrid(), normal, highResolution);
}

// SmoothStep(1, 0, s) written out: 1 - (3 s^2 - 2 s^3).
double SmoothStepFalling(double s)
{
    return 1.0 - (3.0 * s * s - 2.0 * s * s * s);
}

bool Near(const Vector3& a, const Vector3& b, double tolerance)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
           std::fabs(a.z - b.z) <= tolerance;
}

} // namespace

TEST(OceanQueries, HeightsAndNormalsAreTheWaterModelsAtTheRayHit)
{
    const Wavora::CoordinateSystem systems[] = {Wavora::FLAT_Z_UP, Wavora::FLAT_Y_UP};
    for (Wavora::CoordinateSystem system : systems) {
        SCOPED_TRACE(system);
        Sea sea(system);
        ASSERT_NE(sea.ocean, nullptr);
        const Vector3 up = sea.Up();
        // Two horizontal axes of this world.
        const Vector3 east(1, 0, 0);
        const Vector3 north = up.Cross(east);

        float largest = 0.0f;
        for (int i = 0; i < 12; ++i) {
            const Vector3 surfacePoint = east * (17.0 * i - 40.0) + north * (23.0 * i - 90.0);
            for (bool highResolution : {false, true}) {
                float height = 0.0f;
                Vector3 normal;
                ASSERT_TRUE(sea.ocean->GetHeight(surfacePoint + up * 30.0, -up, height, normal,
                                                 false, true, highResolution, true));
                Vector3 modelNormal;
                const float expected = ModelHeight(*sea.ocean, surfacePoint, modelNormal, highResolution);
                // Deep water keeps the full height: the shore factor is 1 in single precision.
                EXPECT_EQ(height, expected);
                modelNormal.Normalize();
                EXPECT_TRUE(Near(normal, modelNormal, 1e-12));
                EXPECT_NEAR(normal.Length(), 1.0, 1e-12);
                EXPECT_GT(normal.Dot(up), 0.5);
                largest = std::max(largest, std::fabs(height));

                // The same surface point reached by a slanted ray gives the same answer.
                float slanted = 0.0f;
                Vector3 slantedNormal;
                const Vector3 from = surfacePoint + up * 40.0 + east * 30.0;
                ASSERT_TRUE(sea.ocean->GetHeight(from, surfacePoint - from, slanted, slantedNormal,
                                                 false, true, highResolution, true));
                EXPECT_NEAR(slanted, height, 1e-4f);
            }
        }
        // The sea is not flat (a 12 m/s wind).
        EXPECT_GT(largest, 0.05f);
    }
}

TEST(OceanQueries, IntersectionsLieOnTheSeaSurfaceAndMissesFail)
{
    Sea sea;
    ASSERT_NE(sea.ocean, nullptr);
    Ocean& ocean = *sea.ocean;

    const double seaLevels[] = {0.0, 5.0};
    for (double seaLevel : seaLevels) {
        SCOPED_TRACE(seaLevel);
        sea.scene.environment->SetSeaLevel(seaLevel);
        const Vector3 origin(3, 4, 20);
        const Vector3 direction(0.1, 0.2, -1.0);
        Vector3 hit;
        ASSERT_TRUE(ocean.GetIntersection(origin, direction, hit));
        EXPECT_NEAR(hit.z, seaLevel, 1e-9);
        // On the ray: hit - origin is parallel to the direction.
        EXPECT_NEAR((hit - origin).Cross(direction).Length(), 0.0, 1e-9);
        EXPECT_GT((hit - origin).Dot(direction), 0.0);

        // From below, looking up, the surface is met too.
        ASSERT_TRUE(ocean.GetIntersection(Vector3(0, 0, seaLevel - 10), Vector3(0, 0, 1), hit));
        EXPECT_NEAR(hit.z, seaLevel, 1e-9);
    }

    Vector3 hit;
    EXPECT_FALSE(ocean.GetIntersection(Vector3(0, 0, 20), Vector3(0, 0, 1), hit));  // away
    EXPECT_FALSE(ocean.GetIntersection(Vector3(0, 0, 20), Vector3(1, 0, 0), hit));  // parallel
    EXPECT_FALSE(ocean.GetIntersection(Vector3(0, 0, -20), Vector3(0, 0, -1), hit)); // below, down
    // Beyond the ray length ("intersection-vector-length", 100000).
    EXPECT_FALSE(ocean.GetIntersection(Vector3(0, 0, 200000), Vector3(0, 0, -1), hit));

    float height = 0.0f;
    Vector3 normal;
    EXPECT_FALSE(ocean.GetHeight(Vector3(0, 0, 20), Vector3(0, 0, 1), height, normal, false, true,
                                 false, true));
}

TEST(OceanQueries, HeightsFadeWithDistanceFromTheCamera)
{
    struct Case {
        double worldUnits;
        double distance;  // from the camera to the surface point
        double fade;      // expected factor; < 0: beyond the damping distance
    };
    // Damping distance 1000 / world units.
    const Case cases[] = {
        {1.0, 0.0, 1.0},   {1.0, 250.0, SmoothStepFalling(0.25)}, {1.0, 500.0, 0.5},
        {1.0, 2000.0, -1}, {2.0, 400.0, 0.104},            {2.0, 600.0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.worldUnits) + " " + std::to_string(c.distance));
        // The camera sits on the sea level, so the distance is measured along the surface.
        Sea sea(Wavora::FLAT_Z_UP, c.worldUnits, Vector3(0, 0, 0));
        ASSERT_NE(sea.ocean, nullptr);
        const Vector3 above(c.distance * 0.6, c.distance * 0.8, 10.0);

        float full = 0.0f;
        Vector3 fullNormal;
        ASSERT_TRUE(sea.ocean->GetHeight(above, Vector3(0, 0, -1), full, fullNormal, false, true,
                                         false, true));
        float faded = 123.0f;
        Vector3 fadedNormal;
        ASSERT_TRUE(sea.ocean->GetHeight(above, Vector3(0, 0, -1), faded, fadedNormal, true, true,
                                         false, true));
        if (c.fade < 0.0) {
            EXPECT_EQ(faded, 0.0f);
            EXPECT_EQ(fadedNormal, Vector3(0, 0, 1));
            EXPECT_NE(full, 0.0f);
        } else {
            EXPECT_NEAR(faded, full * c.fade, 1e-6 + 1e-6 * std::fabs(full));
            // Only the height fades.
            EXPECT_TRUE(Near(fadedNormal, fullNormal, 1e-12));
        }
    }
}

TEST(OceanQueries, ShallowWaterFlattensTheWaves)
{
    Sea sea;
    ASSERT_NE(sea.ocean, nullptr);
    const Vector3 above(31, -47, 20);
    float deep = 0.0f;
    Vector3 normal;
    ASSERT_TRUE(sea.ocean->GetHeight(above, Vector3(0, 0, -1), deep, normal, false, true, false, true));
    ASSERT_GT(std::fabs(deep), 1e-3f);

    // Below-water visibility 100 (the preset): at a depth of 10 the factor is (1 - e^-0.3912)^6.
    sea.ocean->SetDepth(10.0f, Vector3(0, 0, 1));
    float shallow = 0.0f;
    ASSERT_TRUE(sea.ocean->GetHeight(above, Vector3(0, 0, -1), shallow, normal, false, true, false,
                                     true));
    const double factor = std::pow(1.0 - std::exp(-10.0 * 3.912 / 100.0), 6.0);
    EXPECT_NEAR(factor, 0.00115, 1e-5);
    EXPECT_NEAR(shallow / deep, factor, 1e-5);
}

// The shore factor (1 - e^(-3.912 depth / visibility))^6 lowers the waves by about 6 e until e
// falls below half the spacing of single floats under 1: then it is 1 exactly, as in deep water.
TEST(OceanQueries, TheShoreFactorHoldsUntilItRoundsToOne)
{
    Sea sea;
    ASSERT_NE(sea.ocean, nullptr);
    const Vector3 above(31, -47, 20);
    const Vector3 down(0, 0, -1);
    float deep = 0.0f;
    Vector3 normal;
    ASSERT_TRUE(sea.ocean->GetHeight(above, down, deep, normal, false, true, false, true));
    ASSERT_GT(std::fabs(deep), 1e-2f);

    // Exponents -6 to -17 at the preset visibility of 100; the last drop is some 3e-7.
    for (const double exponent : {-6.0, -12.0, -15.0, -17.0}) {
        sea.ocean->SetDepth(static_cast<float>(-exponent * 100.0 / 3.912), Vector3(0, 0, 1));
        float height = 0.0f;
        ASSERT_TRUE(sea.ocean->GetHeight(above, down, height, normal, false, true, false, true));
        const double drop = 1.0 - std::pow(1.0 - std::exp(exponent), 6.0);
        EXPECT_NEAR(1.0 - static_cast<double>(height) / deep, drop, 0.1 * drop + 2e-7)
            << "exponent " << exponent;
    }
    // At an exponent of -39 (depth 1000) the waves are the deep-water ones to the bit.
    sea.ocean->SetDepth(1000.0f, Vector3(0, 0, 1));
    float height = 0.0f;
    ASSERT_TRUE(sea.ocean->GetHeight(above, down, height, normal, false, true, false, true));
    EXPECT_EQ(height, deep);
}

TEST(OceanQueries, CameraAboveOrBelowTheWater)
{
    struct Case {
        Wavora::CoordinateSystem system;
        Vector3 camera;
        bool above;
    };
    const double radius = 6371009.0; // the mean earth radius of the sphere worlds
    const Case cases[] = {
        {Wavora::FLAT_Z_UP, Vector3(10, 20, 50), true},
        {Wavora::FLAT_Z_UP, Vector3(10, 20, -50), false},
        {Wavora::FLAT_Y_UP, Vector3(10, 50, 20), true},
        {Wavora::FLAT_Y_UP, Vector3(10, -50, 20), false},
        {Wavora::SPHERE_Z_UP, Vector3(0, 0, radius + 50), true},
        {Wavora::SPHERE_Z_UP, Vector3(0, 0, radius - 50), false},
        {Wavora::SPHERE_Y_UP, Vector3(0, radius + 50, 0), true},
        {Wavora::SPHERE_Y_UP, Vector3(radius - 50, 0, 0), false},
        // The sea is met in neither direction: counted as above.
        {Wavora::FLAT_Z_UP, Vector3(0, 0, 200000), true},
        {Wavora::FLAT_Z_UP, Vector3(0, 0, -200000), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.system) + " " + std::to_string(c.camera.x) + " " +
                     std::to_string(c.camera.y) + " " + std::to_string(c.camera.z));
        Sea sea(c.system, 1.0, c.camera);
        ASSERT_NE(sea.ocean, nullptr);
        EXPECT_EQ(sea.ocean->IsCameraAboveWater(), c.above);
    }
}

TEST(OceanQueries, TheCameraTestUsesTheWavesNotJustTheSeaLevel)
{
    Sea sea;
    ASSERT_NE(sea.ocean, nullptr);
    // Find a crest and a trough near the origin.
    Vector3 crest;
    Vector3 trough;
    float crestHeight = -1e9f;
    float troughHeight = 1e9f;
    for (int i = -10; i <= 10; ++i) {
        for (int j = -10; j <= 10; ++j) {
            const Vector3 p(4.0 * i, 4.0 * j, 0.0);
            PlaceCamera(*sea.scene.environment, p + Vector3(0, 0, 0.01));
            float h = 0.0f;
            Vector3 n;
            ASSERT_TRUE(sea.ocean->GetHeight(p + Vector3(0, 0, 100), Vector3(0, 0, -1), h, n, true,
                                             true, false, true));
            if (h > crestHeight) {
                crestHeight = h;
                crest = p;
            }
            if (h < troughHeight) {
                troughHeight = h;
                trough = p;
            }
        }
    }
    ASSERT_GT(crestHeight, 0.2f);
    ASSERT_LT(troughHeight, -0.2f);

    // Above the sea level but inside the crest: under water.
    PlaceCamera(*sea.scene.environment, crest + Vector3(0, 0, crestHeight * 0.5));
    EXPECT_FALSE(sea.ocean->IsCameraAboveWater());
    PlaceCamera(*sea.scene.environment, crest + Vector3(0, 0, crestHeight + 0.1));
    EXPECT_TRUE(sea.ocean->IsCameraAboveWater());
    // Below the sea level but above the trough: in the air.
    PlaceCamera(*sea.scene.environment, trough + Vector3(0, 0, troughHeight * 0.5));
    EXPECT_TRUE(sea.ocean->IsCameraAboveWater());
}

namespace {

// A floor normal whose down-slope direction has the angle theta in the flat z-up world.
Vector3 SlopeNormal(double theta)
{
    Vector3 n(0.5 * std::cos(theta), 0.5 * std::sin(theta), 1.0);
    n.Normalize();
    return n;
}

} // namespace

TEST(OceanQueries, ShallowWaterTurnsTheWavesTowardsTheSlopeAlongTheShorterArc)
{
    struct Case {
        double wind;
        double slope;
        float depth;
        double expected;
    };
    const double e = std::exp(-1.0); // depth 10
    const double pi = 3.14159265358979323846;
    const Case cases[] = {
        {1.0, 0.0, 10.0f, (1.0 - e) * 1.0},
        {-0.5, 1.5, 10.0f, -0.5 + e * 2.0},
        // Across +-pi the blend keeps to the short arc instead of swinging through 0.
        {3.0, -3.0, 10.0f, 3.0 + e * (2.0 * pi - 6.0)},
        {-3.0, 3.0, 10.0f, -3.0 - e * (2.0 * pi - 6.0)},
        {3.1, -3.1, 0.0f, -3.1},
        // Deep water follows the wind.
        {2.0, -2.0, 1000.0f, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.wind) + " " + std::to_string(c.slope));
        Scene scene;
        scene.SetWind(10.0, c.wind);
        OceanPtr ocean(Ocean::Create(scene.environment, Wavora::FFT_JONSWAP, false, false));
        ASSERT_NE(ocean, nullptr);
        ocean->SetDepth(c.depth, SlopeNormal(c.slope));
        Wavora::WaterModel* model = ocean->GetWaterModel();
        ASSERT_NEAR(model->floorSlopeDirection, c.slope, 1e-6);
        EXPECT_NEAR(ocean->GetWaveDirection(), c.expected, 1e-5);
        EXPECT_EQ(model->waveDirection, ocean->GetWaveDirection());
        EXPECT_LE(std::fabs(ocean->GetWaveDirection()), pi + 1e-6);
    }

    // A level floor (normal = up) leaves the wind direction whatever the depth.
    Scene scene;
    scene.SetWind(10.0, -2.5);
    OceanPtr ocean(Ocean::Create(scene.environment, Wavora::FFT_JONSWAP, false, false));
    ASSERT_NE(ocean, nullptr);
    ocean->SetDepth(1.0f, Vector3(0, 0, 1));
    EXPECT_NEAR(ocean->GetWaveDirection(), -2.5, 1e-6);
}

TEST(OceanQueries, DrawDrivesTheSimulationUntilTheHostTakesOver)
{
    Scene scene;
    scene.SetWind(12.0, 0.5);
    PlaceCamera(*scene.environment, Vector3(0, 0, 50));
    OceanPtr ocean(Ocean::Create(scene.environment, Wavora::FFT_JONSWAP, false, false));
    ASSERT_NE(ocean, nullptr);

    const auto heightNow = [&]() {
        float h = 0.0f;
        Vector3 n;
        EXPECT_TRUE(ocean->GetHeight(Vector3(12, 34, 20), Vector3(0, 0, -1), h, n, false, true,
                                     false, true));
        return h;
    };

    ocean->Draw(1.0, true, true, true);
    const float h1 = heightNow();
    ocean->Draw(2.0, true, true, true);
    const float h2 = heightNow();
    EXPECT_NE(h1, h2);

    ocean->UpdateSimulation(3.0);
    const float h3 = heightNow();
    EXPECT_NE(h3, h2);
    ocean->Draw(4.0, true, true, true);
    ocean->Draw(5.0, true, true, true);
    EXPECT_EQ(heightNow(), h3);
    EXPECT_EQ(ocean->GetLastUpdateTime(), 3.0);
    ocean->UpdateSimulation(4.0);
    EXPECT_NE(heightNow(), h3);

    // Without a renderer there is no patch shader to bind.
    EXPECT_FALSE(ocean->SetPatchShader(5.0, 16, 0, false, nullptr));
    ocean->UnsetPatchShader(5.0, nullptr);
}

TEST(OceanQueries, TechniqueNameIsTheBackEndsName)
{
    Sea sea;
    ASSERT_NE(sea.ocean, nullptr);
    Wavora::WaterModel* model = sea.ocean->GetWaterModel();
    ASSERT_NE(model->GetFFT(), nullptr);
    EXPECT_STREQ(sea.ocean->GetFFTTechniqueName(), model->GetFFTName());
    EXPECT_STRNE(sea.ocean->GetFFTTechniqueName(), "No water model found");
}

// ---------------------------------------------------------------------------------------------
// Land under a height map, and a NaN from the water model.

namespace {

// An FFT sea with a 2 x 2 height map over [-500, 500]^2: land (20 above the sea level) where x < 0
// and y < 0, a sea floor 100 deep elsewhere.
class IslandModel : public Wavora::FFTWaterModel {
public:
    IslandModel(Wavora::Environment* env, Wavora::WaterModelType type) : FFTWaterModel(env, type) {}

    bool Initialize(Wavora::ShaderHandle shaderHandle, Wavora::ShaderHandle patch,
                    bool enableHeightReads, bool noGPGPU) override
    {
        if (!FFTWaterModel::Initialize(shaderHandle, patch, enableHeightReads, noGPGPU)) return false;
        delete[] heightMapCopy;
        heightMapCopy = new float[4]{20.0f, -100.0f, -100.0f, -100.0f};
        heightMapWidth = 2;
        heightMapHeight = 2;
        heightMapMatrix = Wavora::Matrix4();
        heightMapMatrix.m[0] = 1.0 / 1000.0;
        heightMapMatrix.m[5] = 1.0 / 1000.0;
        heightMapMatrix.m[12] = 0.5;
        heightMapMatrix.m[13] = 0.5;
        return true;
    }
};

Wavora::WaterModel* MakeIsland(Wavora::Environment* env, Wavora::WaterModelType type)
{
    return new IslandModel(env, type);
}

} // namespace

TEST(OceanQueries, LandUnderTheHeightMapIsNoSea)
{
    Wavora::RendererFamily family = Wavora::GetBaseRendererFamily();
    family.CreateFFTWaterModel = MakeIsland;
    OceanFake::FamilyScope scope(Wavora::RENDERER_FAMILY_NONE, family);

    Sea sea;
    ASSERT_NE(sea.ocean, nullptr);
    Ocean& ocean = *sea.ocean;

    Vector3 hit;
    float height = 0.0f;
    Vector3 normal;
    EXPECT_FALSE(ocean.GetIntersection(Vector3(-200, -200, 30), Vector3(0, 0, -1), hit));
    EXPECT_FALSE(ocean.GetHeight(Vector3(-200, -200, 30), Vector3(0, 0, -1), height, normal, false,
                                 true, false, true));

    // Over the sea, 100 deep: the shore factor (1 - e^-3.912)^6 scales the model's height.
    const Vector3 sea100(200, 200, 30);
    ASSERT_TRUE(ocean.GetIntersection(sea100, Vector3(0, 0, -1), hit));
    ASSERT_TRUE(ocean.GetHeight(sea100, Vector3(0, 0, -1), height, normal, false, true, false, true));
    Vector3 modelNormal;
    const float full = ModelHeight(ocean, hit, modelNormal, false);
    const float e = std::exp(-100.0f * 3.912f / 100.0f);
    const float factor = std::pow(1.0f - e, 6.0f);
    EXPECT_NEAR(height, full * factor, 1e-5f);

    // A camera over land meets no sea either way: counted as above the water.
    PlaceCamera(*sea.scene.environment, Vector3(-200, -200, 5));
    EXPECT_TRUE(ocean.IsCameraAboveWater());
}

TEST(OceanQueries, ANaNFromTheWaterModelIsReportedAndRejected)
{
    OceanFake::FamilyScope scope(Wavora::RENDERER_FAMILY_DIRECT3D11);
    static int device;
    Scene::Options options;
    options.renderer = Wavora::DIRECT3D11;
    options.device = &device;
    Scene scene(options);
    OceanPtr ocean(Ocean::Create(scene.environment, Wavora::FFT_JONSWAP, false, false));
    ASSERT_NE(ocean, nullptr);

    float height = 0.0f;
    Vector3 normal;
    ASSERT_TRUE(ocean->GetHeight(Vector3(0, 0, 10), Vector3(0, 0, -1), height, normal, false, true,
                                 false, true));
    EXPECT_EQ(height, 1.5f);

    WavoraTest::LogCapture log;
    OceanFake::State().behaviour.height = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(ocean->GetHeight(Vector3(0, 0, 10), Vector3(0, 0, -1), height, normal, false, true,
                                  false, true));
    OceanFake::State().behaviour.height = 1.0f;
    OceanFake::State().behaviour.normal = Vector3(std::nan(""), 0, 1);
    EXPECT_FALSE(ocean->GetHeight(Vector3(0, 0, 10), Vector3(0, 0, -1), height, normal, false, true,
                                  false, true));
    EXPECT_EQ(log.Count("NaN detected in Ocean::GetHeight()!"), 2);
}

namespace {

// Hands the most recently freed block back to the next request it can hold, as a real allocator
// often does (a model deleted and a new one made next may share an address), filled with a
// pattern, as a debugging allocator fills it.
class RecyclingAllocator : public Wavora::Allocator {
public:
    RecyclingAllocator() { previous = Wavora::SetCurrentAllocator(this); }
    ~RecyclingAllocator() override
    {
        Wavora::SetCurrentAllocator(previous);
        for (const Block& block : freed) Wavora::GetDefaultAllocator()->Free(block.pointer);
    }
    RecyclingAllocator(const RecyclingAllocator&) = delete;
    RecyclingAllocator& operator=(const RecyclingAllocator&) = delete;

    void* Allocate(unsigned int size) override
    {
        for (std::size_t n = freed.size(); n-- > 0;) {
            if (freed[n].size >= size) {
                const Block block = freed[n];
                freed.erase(freed.begin() + static_cast<std::ptrdiff_t>(n));
                live.push_back(block);
                // What was there before is not there any more.
                std::memset(block.pointer, 0xA5, block.size);
                return block.pointer;
            }
        }
        void* pointer = Wavora::GetDefaultAllocator()->Allocate(size);
        if (pointer) live.push_back(Block{pointer, size});
        return pointer;
    }
    void Free(void* pointer) override
    {
        if (!pointer) return;
        for (std::size_t n = 0; n < live.size(); ++n) {
            if (live[n].pointer == pointer) {
                freed.push_back(live[n]);
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(n));
                return;
            }
        }
        Wavora::GetDefaultAllocator()->Free(pointer); // allocated before this allocator
    }

private:
    struct Block {
        void* pointer;
        unsigned int size;
    };
    std::vector<Block> live;
    std::vector<Block> freed;
    Wavora::Allocator* previous = nullptr;
};

// A water model that is not an FFT model: a flat sea 0.25 above the grid.
class FlatWater : public Wavora::WaterModel {
public:
    explicit FlatWater(Wavora::Environment* env) : WaterModel(env) {}
    float GetHeight(const Vector3&, Wavora::ProjectedGrid*, Vector3& normal, bool) override
    {
        normal = Vector3(0, 0, 1);
        return 0.25f;
    }
};

} // namespace

TEST(OceanQueries, AModelTheHostPutsInAtTheOldOnesAddressIsTakenForWhatItIs)
{
    // The host replaces the FFT model through the grid; the new model, of another kind, lands at
    // the address of the one it deleted. The queries must see the new kind (a flat sea), not
    // treat it as the FFT model that was there (its depth, shore and land tests would read a
    // model that is not one; the undefined-behaviour sanitizer build stops at such a call).
    RecyclingAllocator allocator;
    Sea sea;
    ASSERT_NE(sea.ocean, nullptr);
    Wavora::ProjectedGrid* grid = sea.ocean->GetProjectedGrid();
    Wavora::WaterModel* old = grid->GetWaterModel();
    ASSERT_NE(dynamic_cast<Wavora::FFTWaterModel*>(old), nullptr);
    float height = 0.0f;
    Vector3 normal;
    ASSERT_TRUE(sea.ocean->GetHeight(Vector3(3, 4, 30), Vector3(0, 0, -1), height, normal, false,
                                     true, false, true));

    grid->SetWaterModel(nullptr);
    delete old;
    Wavora::WaterModel* flat = new FlatWater(sea.scene.environment);
    ASSERT_EQ(static_cast<void*>(flat), static_cast<void*>(old)) << "the block was not reused";
    grid->SetWaterModel(flat);

    EXPECT_EQ(grid->GetFFTWaterModel(), nullptr);
    ASSERT_TRUE(sea.ocean->GetHeight(Vector3(3, 4, 30), Vector3(0, 0, -1), height, normal, false,
                                     true, false, true));
    EXPECT_EQ(height, 0.25f);
    EXPECT_TRUE(Near(normal, Vector3(0, 0, 1), 1e-12));
    Vector3 hit;
    EXPECT_TRUE(sea.ocean->GetIntersection(Vector3(3, 4, 30), Vector3(0, 0, -1), hit));
}

// The Gerstner water model on its own: the wave table drawn around the median wavelength and the
// wind, its per-frame rescaling, and the CPU height and normal against an independent evaluation
// of the wave sum. The base projected grid hands out no shader, so the model is given a non-null
// stand-in handle, as a renderer's grid would.
#include "GerstnerWaterModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Environment.h"
#include "OceanTestSupport.h"
#include "ProjectedGrid.h"
#include "RandomNumberGenerator.h"

using OceanTest::PlaceCamera;
using OceanTest::Scene;
using Wavora::GerstnerWaterModel;
using Wavora::GerstnerWave;
using Wavora::Vector3;

namespace {

const double kPi = 3.14159265358979323846;
const double kDegree = kPi / 180.0;
const double kMeanRadius = 6371009.0;

Wavora::ShaderHandle FakeShader()
{
    static int program;
    return &program;
}

struct LibraryDelete {
    template <class T>
    void operator()(T* object) const { delete object; }
};

// A scene, a base grid on it and a Gerstner model, initialised with the given seed.
struct Waves {
    explicit Waves(const std::string& config = std::string(),
                   Wavora::CoordinateSystem coordinates = Wavora::FLAT_Z_UP,
                   const Vector3& camera = Vector3(0, 0, 50), double worldUnits = 1.0,
                   unsigned int seed = 1)
        : scene(Options(config, coordinates, worldUnits)),
          grid(new Wavora::ProjectedGrid(false)),
          model(new GerstnerWaterModel(scene.environment))
    {
        PlaceCamera(*scene.environment, camera);
        grid->Initialize(scene.environment, Wavora::GERSTNER, 64);
        scene.environment->GetRandomNumberGenerator()->SetRandomSeed(seed);
    }

    static Scene::Options Options(const std::string& config, Wavora::CoordinateSystem coordinates,
                                  double worldUnits)
    {
        Scene::Options options;
        options.config = config;
        options.coordinates = coordinates;
        options.worldUnits = worldUnits;
        return options;
    }

    bool Initialize() { return model->Initialize(FakeShader(), nullptr, false, false); }

    const GerstnerWave& Wave(int i) const { return model->GetWaves()[i]; }

    Scene scene;
    std::unique_ptr<Wavora::ProjectedGrid, LibraryDelete> grid;
    std::unique_ptr<GerstnerWaterModel, LibraryDelete> model;
};

// The wave sum evaluated independently in double precision at local coordinates (u, v).
struct Sum {
    double height = 0.0;
    double nx = 0.0; // local normal before normalisation: (-dh/du, -dh/dv, 1 - sum Q k A sin)
    double ny = 0.0;
    double nz = 1.0;
};

Sum EvaluateSum(const GerstnerWaterModel& model, double u, double v, double time)
{
    Sum sum;
    for (int i = 0; i < model.GetNumWaves(); ++i) {
        const GerstnerWave& w = model.GetWaves()[i];
        const double phase = w.k * (w.dirX * u + w.dirY * v) + w.omega * time;
        sum.height += w.amplitude * std::sin(phase);
        sum.nx -= w.dirX * w.k * w.amplitude * std::cos(phase);
        sum.ny -= w.dirY * w.k * w.amplitude * std::cos(phase);
        sum.nz -= w.steepness * w.k * w.amplitude * std::sin(phase);
    }
    return sum;
}

Vector3 Unit(const Vector3& v)
{
    Vector3 u = v;
    u.Normalize();
    return u;
}

double AngleBetween(double a, double b)
{
    double d = std::fmod(a - b, 2.0 * kPi);
    if (d > kPi) d -= 2.0 * kPi;
    if (d < -kPi) d += 2.0 * kPi;
    return d;
}

// Draws from a script of fractions of the requested range, in order.
class ScriptedRandom : public Wavora::RandomNumberGenerator {
public:
    explicit ScriptedRandom(std::vector<double> fractions) : fractions_(fractions), next_(0) {}
    double GetRandomDouble(double min, double max) override
    {
        calls.push_back(std::to_string(min) + ".." + std::to_string(max));
        const double f = fractions_[next_++ % fractions_.size()];
        return min + f * (max - min);
    }
    int GetRandomInt(int min, int) override { return min; }
    void SetRandomSeed(unsigned int) override {}
    std::vector<std::string> calls;

private:
    std::vector<double> fractions_;
    std::size_t next_;
};

} // namespace

TEST(GerstnerWaterModel, InitializeRejectsWhatCannotMakeWaves)
{
    struct Case {
        const char* config;
        bool nullShader;
        bool ok;
        const char* message;
    };
    const Case cases[] = {
        {"", true, false, "Null shader passed into GerstnerWaterModel::Initialize"},
        {"num-gerstner-waves = 0\n", false, false, "Invalid num-gerstner-waves specified."},
        {"num-gerstner-waves = -1\n", false, false, "Invalid num-gerstner-waves specified."},
        {"gerstner-median-wavelength-meters = 0\n", false, false,
         "Invalid gerstner-median-wavelength-meters specified."},
        {"gerstner-median-wavelength-meters = -5\n", false, false,
         "Invalid gerstner-median-wavelength-meters specified."},
        {"gerstner-wave-steepness = 1.5\n", false, true,
         "gerstner-waves-steepness should be between 0 and 1."},
        {"gerstner-wave-steepness = -0.1\n", false, true,
         "gerstner-waves-steepness should be between 0 and 1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        Waves waves(c.config);
        WavoraTest::LogCapture log;
        const bool ok = c.nullShader ? waves.model->Initialize(nullptr, FakeShader(), false, false)
                                     : waves.Initialize();
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(OceanTest::Messages(log), std::vector<std::string>{c.message});
    }

    // An out-of-range steepness is used as it is: the waves share 1.5.
    Waves steep("gerstner-wave-steepness = 1.5\n");
    ASSERT_TRUE(steep.Initialize());
    double shared = 0.0;
    for (int i = 0; i < steep.model->GetNumWaves(); ++i) {
        shared += steep.Wave(i).steepness * steep.Wave(i).k * steep.Wave(i).amplitude;
    }
    EXPECT_NEAR(shared, 1.5, 1e-5);
}

TEST(GerstnerWaterModel, DefaultTableSpreadsAroundTheMedianWavelength)
{
    const double worldUnitsValues[] = {1.0, 2.0};
    for (double worldUnits : worldUnitsValues) {
        SCOPED_TRACE(worldUnits);
        Waves waves("", Wavora::FLAT_Z_UP, Vector3(0, 0, 50), worldUnits);
        ASSERT_TRUE(waves.Initialize());
        const GerstnerWaterModel& model = *waves.model;
        ASSERT_EQ(model.GetNumWaves(), 4);

        const double median = 100.0 / worldUnits;
        EXPECT_DOUBLE_EQ(model.GetMedianWavelength(), median);
        EXPECT_DOUBLE_EQ(model.GetMedianAmplitude(), 3.0 / worldUnits);
        const double g = 9.8 / worldUnits;

        double amplitudeSum = 0.0;
        double steepnessSum = 0.0;
        for (int i = 0; i < model.GetNumWaves(); ++i) {
            const GerstnerWave& w = waves.Wave(i);
            EXPECT_GE(w.wavelength, 0.5 * median - 1e-4);
            EXPECT_LE(w.wavelength, 2.0 * median + 1e-4);
            EXPECT_NEAR(w.k, 2.0 * kPi / w.wavelength, 1e-6);
            // Deep-water dispersion: omega^2 = g k.
            EXPECT_NEAR(w.omega * w.omega, g * w.k, 1e-5 * g * w.k);
            // Amplitudes in proportion to the wavelength, 3 per 100.
            EXPECT_NEAR(w.amplitude / w.wavelength, 0.03, 1e-6);
            EXPECT_LE(std::fabs(w.angle), 10.0 * kDegree + 1e-6);
            amplitudeSum += w.amplitude;
            steepnessSum += w.steepness * w.k * w.amplitude;
        }
        EXPECT_NEAR(waves.model->GetMaxAmplitude(), amplitudeSum, 1e-4);
        // The waves share the total steepness 0.7.
        EXPECT_NEAR(steepnessSum, 0.7, 1e-5);
    }
}

// The table does not depend on where the environment's generator stands: whatever the host
// seeded and whatever drew from it before (a first model on the same environment, the particles),
// every model made with the same settings draws the same waves, so an ocean made again shows the
// sea it had: the same heights and normals at every point and time.
TEST(GerstnerWaterModel, EveryModelOnAnEnvironmentDrawsTheSameSea)
{
    // Environments whose generators the host seeded differently.
    std::vector<std::unique_ptr<Waves>> seeded;
    for (unsigned int seed : {77u, 78u, 1u}) {
        seeded.emplace_back(new Waves("", Wavora::FLAT_Z_UP, Vector3(0, 0, 50), 1.0, seed));
        ASSERT_TRUE(seeded.back()->Initialize());
    }
    const Waves& a = *seeded[0];
    bool spread = false;
    for (int i = 0; i < 4; ++i) {
        for (std::size_t j = 1; j < seeded.size(); ++j) {
            EXPECT_EQ(a.Wave(i).wavelength, seeded[j]->Wave(i).wavelength);
            EXPECT_EQ(a.Wave(i).angle, seeded[j]->Wave(i).angle);
            EXPECT_EQ(a.Wave(i).steepness, seeded[j]->Wave(i).steepness);
        }
        spread |= a.Wave(i).wavelength != a.Wave(0).wavelength;
    }
    EXPECT_TRUE(spread) << "the waves should still differ from each other";

    // A first model on one environment, then the generator used on, then a second model there.
    Waves recreated("", Wavora::FLAT_Z_UP, Vector3(0, 0, 50), 1.0, 5);
    recreated.scene.SetWind(14.0, 0.7);
    ASSERT_TRUE(recreated.Initialize());
    const double times[] = {0.0, 1.0, 7.25};
    std::vector<float> heights;
    std::vector<Vector3> normals;
    for (double t : times) {
        ASSERT_TRUE(recreated.model->PrepShaders(t));
        for (int i = 0; i < 9; ++i) {
            Vector3 normal;
            heights.push_back(recreated.model->GetHeight(Vector3(-80.0 + 23.0 * i, 15.0 * i, 0.0),
                                                         recreated.grid.get(), normal, false));
            normals.push_back(normal);
        }
    }
    ASSERT_GT(recreated.model->GetMaxAmplitude(), 1.0);

    Wavora::RandomNumberGenerator* random = recreated.scene.environment->GetRandomNumberGenerator();
    for (int i = 0; i < 37; ++i) random->GetRandomDouble(0.0, 1.0);
    recreated.model.reset(new GerstnerWaterModel(recreated.scene.environment));
    ASSERT_TRUE(recreated.Initialize());
    std::size_t n = 0;
    for (double t : times) {
        ASSERT_TRUE(recreated.model->PrepShaders(t));
        for (int i = 0; i < 9; ++i, ++n) {
            Vector3 normal;
            EXPECT_EQ(recreated.model->GetHeight(Vector3(-80.0 + 23.0 * i, 15.0 * i, 0.0),
                                                 recreated.grid.get(), normal, false),
                      heights[n])
                << "t = " << t << ", point " << i;
            EXPECT_EQ(normal, normals[n]) << "t = " << t << ", point " << i;
        }
    }
}

TEST(GerstnerWaterModel, EachWaveDrawsItsWavelengthThenItsDirection)
{
    Waves waves("num-gerstner-waves = 2\ngerstner-directional-variance-degrees = 30\n");
    ScriptedRandom random({0.0, 1.0, 1.0, 0.25});
    waves.scene.environment->SetRandomNumberGenerator(&random);
    ASSERT_TRUE(waves.Initialize());
    waves.scene.environment->SetRandomNumberGenerator(nullptr);

    const std::vector<std::string> calls = {"50.000000..200.000000", "-15.000000..15.000000",
                                            "50.000000..200.000000", "-15.000000..15.000000"};
    EXPECT_EQ(random.calls, calls);
    EXPECT_FLOAT_EQ(waves.Wave(0).wavelength, 50.0f);
    EXPECT_NEAR(waves.Wave(0).angle, 15.0 * kDegree, 1e-6);
    EXPECT_FLOAT_EQ(waves.Wave(1).wavelength, 200.0f);
    EXPECT_NEAR(waves.Wave(1).angle, -7.5 * kDegree, 1e-6);
}

TEST(GerstnerWaterModel, PrepShadersScalesFromTheWindAndTurnsTheWavesAroundIt)
{
    Waves waves;
    waves.scene.SetWind(16.0, 2.0);
    ASSERT_TRUE(waves.Initialize());
    std::vector<float> steepness;
    for (int i = 0; i < 4; ++i) steepness.push_back(waves.Wave(i).steepness);

    ASSERT_TRUE(waves.model->PrepShaders(12.5));
    EXPECT_EQ(waves.model->GetTime(), 12.5);
    // 2 sqrt(16) 0.66 / 2 per median wavelength of 100.
    EXPECT_NEAR(waves.model->GetAmplitudeScale(), 2.64 / 100.0, 1e-12);
    double amplitudeSum = 0.0;
    for (int i = 0; i < 4; ++i) {
        const GerstnerWave& w = waves.Wave(i);
        EXPECT_NEAR(w.amplitude, w.wavelength * 0.0264, 1e-5);
        amplitudeSum += w.amplitude;
        // Unit direction, within the +-10 degree spread around the wind.
        EXPECT_NEAR(w.dirX * w.dirX + w.dirY * w.dirY, 1.0, 1e-6);
        const double direction = std::atan2(w.dirX, w.dirY);
        EXPECT_NEAR(AngleBetween(direction, 2.0 + w.angle), 0.0, 1e-6);
        EXPECT_LE(std::fabs(AngleBetween(direction, 2.0)), 10.0 * kDegree + 1e-6);
        // The steepness stays as built.
        EXPECT_EQ(w.steepness, steepness[i]);
    }
    EXPECT_NEAR(waves.model->GetMaxAmplitude(), amplitudeSum, 1e-4);
}

TEST(GerstnerWaterModel, NoWindMeansAFlatSea)
{
    Waves waves;
    ASSERT_TRUE(waves.Initialize());
    ASSERT_TRUE(waves.model->PrepShaders(3.0));
    EXPECT_EQ(waves.model->GetMaxAmplitude(), 0.0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(waves.Wave(i).amplitude, 0.0f);
    Vector3 normal;
    EXPECT_EQ(waves.model->GetHeight(Vector3(12, 34, 0), waves.grid.get(), normal, false), 0.0f);
    EXPECT_EQ(normal, Vector3(0, 0, 1));
}

TEST(GerstnerWaterModel, HeightsAndNormalsFollowTheWaveSum)
{
    Waves waves;
    waves.scene.SetWind(14.0, 0.7);
    ASSERT_TRUE(waves.Initialize());
    ASSERT_TRUE(waves.model->PrepShaders(4.25));
    const double amplitudeSum = waves.model->GetMaxAmplitude();
    ASSERT_GT(amplitudeSum, 1.0);

    for (int i = 0; i < 25; ++i) {
        const double u = -300.0 + 27.3 * i;
        const double v = 150.0 - 13.1 * i;
        Vector3 normal;
        const float height = waves.model->GetHeight(Vector3(u, v, 0.0), waves.grid.get(), normal, false);
        const Sum sum = EvaluateSum(*waves.model, u, v, 4.25);
        EXPECT_NEAR(height, sum.height, 1e-4 * amplitudeSum);
        const Vector3 expected = Unit(Vector3(sum.nx, sum.ny, sum.nz));
        EXPECT_NEAR(normal.x, expected.x, 1e-4);
        EXPECT_NEAR(normal.y, expected.y, 1e-4);
        EXPECT_NEAR(normal.z, expected.z, 1e-4);
        // The query point's own height is used, not the point's z.
        Vector3 raised;
        EXPECT_EQ(waves.model->GetHeight(Vector3(u, v, 7.0), waves.grid.get(), raised, true), height);
    }
}

TEST(GerstnerWaterModel, WithoutSteepnessTheNormalIsTheSurfaceGradient)
{
    Waves waves("gerstner-wave-steepness = 0\n");
    waves.scene.SetWind(12.0, -1.2);
    ASSERT_TRUE(waves.Initialize());
    ASSERT_TRUE(waves.model->PrepShaders(1.5));

    const double step = 0.01;
    for (int i = 0; i < 10; ++i) {
        const double u = 13.0 * i - 40.0;
        const double v = 7.0 * i + 5.0;
        const auto h = [&](double du, double dv) {
            return EvaluateSum(*waves.model, u + du, v + dv, 1.5).height;
        };
        const double dhdu = (h(step, 0) - h(-step, 0)) / (2 * step);
        const double dhdv = (h(0, step) - h(0, -step)) / (2 * step);
        Vector3 normal;
        waves.model->GetHeight(Vector3(u, v, 0), waves.grid.get(), normal, false);
        const Vector3 expected = Unit(Vector3(-dhdu, -dhdv, 1.0));
        EXPECT_NEAR(normal.x, expected.x, 1e-4);
        EXPECT_NEAR(normal.y, expected.y, 1e-4);
        EXPECT_NEAR(normal.z, expected.z, 1e-4);
    }
}

TEST(GerstnerWaterModel, NormalsComeBackInTheWorldFrameOfAYUpWorld)
{
    // The same seed and wind in a z-up and a y-up world: local (u, v) is world (x, y) in the first
    // and world (x, -z) in the second, with up along world z and world y respectively.
    Waves zUp("", Wavora::FLAT_Z_UP, Vector3(0, 0, 50));
    Waves yUp("", Wavora::FLAT_Y_UP, Vector3(0, 50, 0));
    zUp.scene.SetWind(14.0, 0.3);
    yUp.scene.SetWind(14.0, 0.3);
    ASSERT_TRUE(zUp.Initialize());
    ASSERT_TRUE(yUp.Initialize());
    ASSERT_TRUE(zUp.model->PrepShaders(2.0));
    ASSERT_TRUE(yUp.model->PrepShaders(2.0));

    for (int i = 0; i < 10; ++i) {
        const double u = 31.0 * i - 100.0;
        const double v = 17.0 * i - 60.0;
        Vector3 nz;
        Vector3 ny;
        const float hz = zUp.model->GetHeight(Vector3(u, v, 0), zUp.grid.get(), nz, false);
        const float hy = yUp.model->GetHeight(Vector3(u, 0, -v), yUp.grid.get(), ny, false);
        EXPECT_EQ(hz, hy);
        EXPECT_NEAR(ny.x, nz.x, 1e-6);
        EXPECT_NEAR(ny.y, nz.z, 1e-6);  // up
        EXPECT_NEAR(ny.z, -nz.y, 1e-6); // north is -z
        EXPECT_GT(ny.y, 0.5);
    }
}

TEST(GerstnerWaterModel, CurvedWorldsUseANormalisedFrameEvenAtThePoles)
{
    struct Case {
        const char* name;
        Wavora::CoordinateSystem system;
        Vector3 camera;
    };
    const double r = kMeanRadius + 50.0;
    const double lat = 60.0 * kDegree;
    const Case cases[] = {
        {"sphere z-up, 60 degrees north", Wavora::SPHERE_Z_UP,
         Vector3(r * std::cos(lat), 0.0, r * std::sin(lat))},
        {"sphere z-up, north pole", Wavora::SPHERE_Z_UP, Vector3(0.0, 0.0, r)},
        {"sphere y-up, 60 degrees north", Wavora::SPHERE_Y_UP,
         Vector3(0.0, r * std::sin(lat), r * std::cos(lat))},
        {"sphere y-up, south pole", Wavora::SPHERE_Y_UP, Vector3(0.0, -r, 0.0)},
        {"ellipsoid z-up", Wavora::ELLIPSOID_Z_UP, Vector3(4.0e6, 3.0e6, 3.5e6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Waves flat("", Wavora::FLAT_Z_UP, Vector3(0, 0, 50));
        Waves curved("", c.system, c.camera);
        flat.scene.SetWind(14.0, 0.3);
        curved.scene.SetWind(14.0, 0.3);
        ASSERT_TRUE(flat.Initialize());
        ASSERT_TRUE(curved.Initialize());
        ASSERT_TRUE(flat.model->PrepShaders(2.0));
        ASSERT_TRUE(curved.model->PrepShaders(2.0));

        // The local frame at the camera, built independently: east = pole x up (or (1, 0, 0) x up
        // on the pole axis), north = up x east, both of unit length.
        const Vector3 up = Unit(c.camera);
        const Vector3 pole = (c.system == Wavora::SPHERE_Y_UP || c.system == Wavora::ELLIPSOID_Y_UP)
                                 ? Vector3(0, 1, 0)
                                 : Vector3(0, 0, 1);
        Vector3 east = pole.Cross(up);
        if (east.SquaredLength() < 1e-10) east = Vector3(1, 0, 0).Cross(up);
        east = Unit(east);
        const Vector3 north = Unit(up.Cross(east));

        // Points on the tangent plane through the origin's radial line: their (u, v) are exactly
        // the offsets along east and north, so the curved sea must repeat the flat one there.
        float lowest = 1e9f;
        float highest = -1e9f;
        for (int i = 0; i < 10; ++i) {
            const double a = 37.0 * i - 150.0;
            const double b = 11.0 * i - 40.0;
            const Vector3 point = up * kMeanRadius + east * a + north * b;
            Vector3 curvedNormal;
            const float hc = curved.model->GetHeight(point, curved.grid.get(), curvedNormal, false);
            Vector3 flatNormal;
            const float hf = flat.model->GetHeight(Vector3(a, b, 0), flat.grid.get(), flatNormal, false);
            EXPECT_NEAR(hc, hf, 2e-3);
            lowest = std::min(lowest, hc);
            highest = std::max(highest, hc);

            // The world normal is the flat (local) one carried by east, north and up.
            const Vector3 expected = Unit(east * flatNormal.x + north * flatNormal.y + up * flatNormal.z);
            EXPECT_NEAR(curvedNormal.x, expected.x, 1e-3);
            EXPECT_NEAR(curvedNormal.y, expected.y, 1e-3);
            EXPECT_NEAR(curvedNormal.z, expected.z, 1e-3);
            EXPECT_NEAR(curvedNormal.Length(), 1.0, 1e-9);
        }
        // The sea does not collapse to one height.
        EXPECT_GT(highest - lowest, 0.5f);
    }
}

TEST(GerstnerWaterModel, FlatWavesAndMissingPartsGiveFiniteAnswers)
{
    // A median amplitude of 0: no steepness instead of an infinite one.
    Waves flatWaves("gerstner-median-amplitude-meters = 0\n");
    flatWaves.scene.SetWind(10.0, 0.0);
    ASSERT_TRUE(flatWaves.Initialize());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(flatWaves.Wave(i).steepness, 0.0f);
    ASSERT_TRUE(flatWaves.model->PrepShaders(1.0));
    Vector3 normal;
    const float h = flatWaves.model->GetHeight(Vector3(5, 5, 0), flatWaves.grid.get(), normal, false);
    EXPECT_TRUE(std::isfinite(h));
    EXPECT_TRUE(std::isfinite(normal.x) && std::isfinite(normal.y) && std::isfinite(normal.z));

    // No grid, or no table yet: 0 and the normal untouched.
    Waves waves;
    Vector3 untouched(1, 2, 3);
    EXPECT_EQ(waves.model->GetHeight(Vector3(1, 1, 0), waves.grid.get(), untouched, false), 0.0f);
    ASSERT_TRUE(waves.Initialize());
    EXPECT_EQ(waves.model->GetHeight(Vector3(1, 1, 0), nullptr, untouched, false), 0.0f);
    EXPECT_EQ(untouched, Vector3(1, 2, 3));

    // The base slots.
    EXPECT_STREQ(waves.model->GetFFTName(), "Not using FFT Water Model");
    EXPECT_EQ(waves.model->GetFFT(), nullptr);
    EXPECT_TRUE(waves.model->UpdateSimulation(1.0));
    EXPECT_TRUE(waves.model->PrepPatchShaders(1.0));
    EXPECT_EQ(waves.model->shader, FakeShader());
}

TEST(GerstnerWaterModel, ARepeatedInitializeRebuildsTheTable)
{
    Waves waves("num-gerstner-waves = 6\n");
    ASSERT_TRUE(waves.Initialize());
    EXPECT_EQ(waves.model->GetNumWaves(), 6);
    ASSERT_TRUE(waves.Initialize());
    EXPECT_EQ(waves.model->GetNumWaves(), 6);
}

#include "WindFetch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "BreakingWavesParameters.h"
#include "Environment.h"
#include "LogCapture.h"

using Wavora::BreakingWavesParameters;
using Wavora::Environment;
using Wavora::SwellDescription;
using Wavora::Vector3;
using Wavora::WindFetch;

namespace {

const double kPi = 3.14159265358979323846;

WindFetch GlobalWind(double speed, double direction)
{
    WindFetch fetch;
    fetch.SetWind(speed, direction);
    return fetch;
}

struct Wind {
    double speed;
    double direction;
    double fetch;
};

Wind WindAt(const Environment& environment, const Vector3& position)
{
    Wind wind = {-1.0, -1.0, -1.0};
    environment.GetWind(position, wind.speed, wind.direction, wind.fetch);
    return wind;
}

} // namespace

TEST(WindFetch, LocalRegionIsTheStrictInsideOfItsEllipsoid)
{
    WindFetch fetch;
    fetch.SetWind(7.0, 0.5);
    fetch.SetLocalization(Vector3(0.0, 0.0, 0.0), Vector3(100.0, 100.0, 100.0));

    struct Case {
        Vector3 position;
        double speed;
        double direction;
        double fetch; // the distance from the centre, there being no fetch length
    };
    const Case cases[] = {
        {Vector3(30.0, 0.0, 40.0), 7.0, 0.5, 50.0},
        {Vector3(0.0, 0.0, 0.0), 7.0, 0.5, 0.0},
        {Vector3(100.0, 0.0, 0.0), 0.0, 0.0, 0.0},   // on the boundary: outside
        {Vector3(0.0, -150.0, 0.0), 0.0, 0.0, 0.0},
        {Vector3(60.0, 60.0, 60.0), 0.0, 0.0, 0.0},  // inside the box, outside the sphere
    };
    for (const Case& c : cases) {
        double speed = -1.0, direction = -1.0, length = -1.0;
        fetch.GetWindAtLocation(c.position, speed, direction, length);
        EXPECT_EQ(speed, c.speed) << c.position.x << " " << c.position.y << " " << c.position.z;
        EXPECT_EQ(direction, c.direction);
        EXPECT_DOUBLE_EQ(length, c.fetch);
    }

    // A fetch length replaces the distance.
    fetch.SetFetchLength(5000.0);
    double speed = 0.0, direction = 0.0, length = 0.0;
    fetch.GetWindAtLocation(Vector3(30.0, 0.0, 40.0), speed, direction, length);
    EXPECT_EQ(length, 5000.0);

    // A flattened region (zero semi-axis) contains nothing, not even its centre.
    fetch.SetLocalization(Vector3(0.0, 0.0, 0.0), Vector3(100.0, 100.0, 0.0));
    fetch.GetWindAtLocation(Vector3(0.0, 0.0, 0.0), speed, direction, length);
    EXPECT_EQ(speed, 0.0);
    EXPECT_EQ(length, 0.0);

    // Back to global: everywhere, fetch 0 without a fetch length.
    fetch.SetGlobal();
    fetch.SetFetchLength(0.0);
    fetch.GetWindAtLocation(Vector3(1e6, 1e6, 1e6), speed, direction, length);
    EXPECT_EQ(speed, 7.0);
    EXPECT_EQ(length, 0.0);
}

TEST(WindFetch, DirectionBeyondTwoPiIsStoredWithAWarning)
{
    WavoraTest::LogCapture log;
    WindFetch fetch;
    fetch.SetWind(5.0, -6.0);
    EXPECT_TRUE(log.Lines().empty());

    fetch.SetWind(5.0, 7.0);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_TRUE(log.Contains("You passed in a direction greater than += 2*PI. While this is "
                             "technically OK, are you sure you're passing in radians and not "
                             "degrees?"));
    EXPECT_EQ(fetch.GetSpeed(), 5.0);
    EXPECT_EQ(fetch.GetDirection(), 7.0);
}

// A NaN or infinite speed or direction would make the summed wind, and every wave built from it,
// NaN: it is logged and the fetch keeps the wind it had.
TEST(WindFetch, NonFiniteWindIsLoggedAndIgnored)
{
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    const struct {
        double speed;
        double direction;
    } cases[] = {{nan, 0.5}, {8.0, nan}, {inf, 0.5}, {8.0, -inf}};

    for (const auto& c : cases) {
        WindFetch fetch;
        fetch.SetWind(10.0, 0.5);
        WavoraTest::LogCapture log;
        fetch.SetWind(c.speed, c.direction);
        EXPECT_EQ(log.Count("WindFetch::SetWind received a speed or direction that is not a finite "
                            "number; the wind was left unchanged."),
                  1)
            << log.Text();
        EXPECT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(fetch.GetSpeed(), 10.0);
        EXPECT_EQ(fetch.GetDirection(), 0.5);

        Environment environment;
        environment.AddWindFetch(fetch);
        const Wind wind = WindAt(environment, Vector3());
        EXPECT_NEAR(wind.speed, 10.0, 1e-9);
        EXPECT_NEAR(wind.direction, 0.5, 1e-8);
    }
}

// A negative speed flips the spectra's wind term and a negative or NaN fetch silently became "no
// fetch": each is logged and the record keeps what it had.
TEST(WindFetch, NegativeSpeedsAndUnusableFetchLengthsAreLoggedAndIgnored)
{
    const double nan = std::nan("");
    {
        WindFetch fetch;
        fetch.SetWind(10.0, 0.5);
        WavoraTest::LogCapture log;
        fetch.SetWind(-3.0, 1.0);
        EXPECT_EQ(log.Count("WindFetch::SetWind received a negative speed; the wind was left "
                            "unchanged."),
                  1)
            << log.Text();
        EXPECT_EQ(fetch.GetSpeed(), 10.0);
        EXPECT_EQ(fetch.GetDirection(), 0.5);
        fetch.SetWind(0.0, 1.0); // calm is a wind
        EXPECT_EQ(fetch.GetSpeed(), 0.0);
    }
    for (double length : {-1.0, -1e-9, nan, HUGE_VAL, -HUGE_VAL}) {
        SCOPED_TRACE(length);
        WindFetch fetch;
        fetch.SetFetchLength(5000.0);
        WavoraTest::LogCapture log;
        fetch.SetFetchLength(length);
        EXPECT_EQ(log.Count("WindFetch::SetFetchLength needs a fetch length of 0 or more metres; "
                            "the value was ignored."),
                  1)
            << log.Text();
        EXPECT_EQ(fetch.GetFetchLength(), 5000.0);
        fetch.SetFetchLength(0.0);
        EXPECT_EQ(fetch.GetFetchLength(), 0.0);
        EXPECT_EQ(log.Lines().size(), 1u);
    }
}

TEST(EnvironmentWind, SumsTheFetchesThatApply)
{
    struct Case {
        const char* name;
        std::vector<WindFetch> fetches;
        Wind expected;
    };
    WindFetch local = GlobalWind(6.0, kPi / 2.0);
    local.SetLocalization(Vector3(1000.0, 0.0, 0.0), Vector3(10.0, 10.0, 10.0));
    WindFetch longFetch = GlobalWind(3.0, 0.0);
    longFetch.SetFetchLength(20000.0);

    const Case cases[] = {
        {"no wind", {}, {0.0, 0.0, 0.0}},
        {"one global fetch", {GlobalWind(10.0, 0.0)}, {10.0, 0.0, 0.0}},
        {"two crossing fetches", {GlobalWind(10.0, 0.0), GlobalWind(10.0, kPi / 2.0)},
         {std::sqrt(200.0), kPi / 4.0, 0.0}},
        {"a local fetch elsewhere adds nothing", {GlobalWind(10.0, 0.0), local}, {10.0, 0.0, 0.0}},
        {"the largest fetch length wins", {GlobalWind(4.0, 0.0), longFetch}, {7.0, 0.0, 20000.0}},
        {"a calm fetch still reports its length", {[] {
             WindFetch calm;
             calm.SetFetchLength(300.0);
             return calm;
         }()},
         {0.0, 0.0, 300.0}},
    };
    for (const Case& c : cases) {
        Environment environment;
        for (const WindFetch& fetch : c.fetches) environment.AddWindFetch(fetch);
        const Wind wind = WindAt(environment, Vector3(0.0, 0.0, 0.0));
        EXPECT_NEAR(wind.speed, c.expected.speed, 1e-9) << c.name;
        EXPECT_NEAR(wind.direction, c.expected.direction, 1e-8) << c.name;
        EXPECT_EQ(wind.fetch, c.expected.fetch) << c.name;
    }
}

// A single fetch comes back with its own direction, within [-pi, pi], whichever quadrant it
// blows from (a wind from -3.0 rad must not come back as 3.28).
TEST(EnvironmentWind, SingleFetchKeepsItsDirection)
{
    for (double direction = -3.14; direction <= 3.14; direction += 0.01) {
        Environment environment;
        environment.AddWindFetch(GlobalWind(12.0, direction));
        const Wind wind = WindAt(environment, Vector3(5.0, -7.0, 3.0));
        EXPECT_NEAR(wind.speed, 12.0, 1e-9);
        EXPECT_NEAR(wind.direction, direction, 1e-8) << "direction " << direction;
        EXPECT_LE(std::fabs(wind.direction), kPi);
    }

    // Directions given outside [-pi, pi] are brought into it.
    Environment environment;
    environment.AddWindFetch(GlobalWind(1.0, -3.0 - 2.0 * kPi));
    EXPECT_NEAR(WindAt(environment, Vector3()).direction, -3.0, 1e-7);
}

TEST(EnvironmentWind, MaximumWaveHeightFollowsTheBeaufortBands)
{
    struct Case {
        double speed;
        double height;
    };
    const Case cases[] = {
        {0.0, 0.0},   {0.19, 0.0},  {0.2, 0.1},   {1.49, 0.1},  {1.5, 0.3},
        {3.3, 1.0},   {5.4, 1.5},   {7.9, 2.5},   {10.69, 2.5}, {10.7, 4.0},
        {13.8, 5.5},  {17.1, 7.5},  {20.69, 7.5}, {20.7, 10.0}, {60.0, 10.0},
    };
    for (const Case& c : cases) {
        Environment environment;
        environment.AddWindFetch(GlobalWind(c.speed, 0.0));
        EXPECT_FLOAT_EQ(static_cast<float>(environment.GetMaximumWaveHeight()),
                        static_cast<float>(c.height))
            << "wind " << c.speed;
    }
}

TEST(EnvironmentWind, MaximumWaveHeightUsesTheWindAtTheCameraAndTheTallestSwell)
{
    Environment environment;
    // A gale only around (0, 0, 500); calm elsewhere.
    WindFetch gale = GlobalWind(25.0, 0.0);
    gale.SetLocalization(Vector3(0.0, 0.0, 500.0), Vector3(100.0, 100.0, 100.0));
    environment.AddWindFetch(gale);
    environment.AddWindFetch(GlobalWind(0.19, 0.0));

    // The camera sits at the origin until a camera matrix moves it.
    EXPECT_EQ(environment.GetMaximumWaveHeight(), 0.0);

    SwellDescription swell;
    swell.wavelength = 300.0f;
    swell.height = 2.0f;
    environment.AddSwell(swell);
    swell.height = 1.0f;
    environment.AddSwell(swell);
    EXPECT_EQ(environment.GetSwells().size(), 2u);
    EXPECT_EQ(environment.GetMaximumWaveHeight(), 2.0);

    // A camera matrix translating by (0, 0, -500) puts the eye inside the gale.
    const double view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -500, 1};
    environment.SetCameraMatrix(view);
    EXPECT_EQ(environment.GetMaximumWaveHeight(), 10.0);

    environment.ClearSwells();
    EXPECT_TRUE(environment.GetSwells().empty());
}

TEST(BreakingWavesParameters, DerivedValuesFollowDeepWaterDispersion)
{
    BreakingWavesParameters parameters;
    EXPECT_NEAR(parameters.kexp, 1.0004168f, 1e-6);
    EXPECT_NEAR(parameters.phaseConstant, 0.3925495f, 1e-6);
    // The phase constant is the angular frequency sqrt(g k) of the breaker wavelength.
    EXPECT_NEAR(parameters.phaseConstant, std::sqrt(9.81 * 2.0 * kPi / 400.0), 1e-6);

    parameters.wavelength = 100.0f;
    parameters.ComputeDerivedValues();
    EXPECT_NEAR(parameters.phaseConstant, std::sqrt(9.81 * 2.0 * kPi / 100.0), 1e-5);
    EXPECT_NEAR(parameters.kexp, std::exp(0.5 / 300.0), 1e-6);

    parameters.amplitude = 0.0f;
    parameters.ComputeDerivedValues();
    EXPECT_EQ(parameters.kexp, 1.0f);
    EXPECT_EQ(parameters.phaseConstant, 0.0f);

    // The environment's setter computes the derived values itself.
    Environment environment;
    EXPECT_NEAR(environment.GetBreakingWavesParameters().kexp, 1.0004168f, 1e-6);
    BreakingWavesParameters changed;
    changed.wavelength = 100.0f;
    changed.phaseConstant = -1.0f;
    environment.SetBreakingWavesParameters(changed);
    EXPECT_NEAR(environment.GetBreakingWavesParameters().phaseConstant,
                std::sqrt(9.81 * 2.0 * kPi / 100.0), 1e-5);
}

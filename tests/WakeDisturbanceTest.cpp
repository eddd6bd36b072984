// The wake disturbances: ageing, fade-in, decay with distance and expiry, and their copies.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "CircularWave.h"
#include "KelvinWake.h"
#include "PropWashSegment.h"
#include "WakeSource.h"

using Wavora::CircularWave;
using Wavora::KelvinWake;
using Wavora::PropWashSegment;
using Wavora::Vector3;
using Wavora::WakeSource;
using Wavora::WaterDisturbance;

namespace {

// The class-wide tuning values belong to the producer; every test starts from their program-start
// value (0) and leaves them so.
class WakeDisturbanceTest : public ::testing::Test {
protected:
    void SetUp() override { ResetTuning(); }
    void TearDown() override { ResetTuning(); }
    static void ResetTuning()
    {
        CircularWave::amplitudeScale = 0.0;
        CircularWave::maximumAmplitude = 0.0;
        CircularWave::minimumAmplitude = 0.0;
        CircularWave::fadeInTime = 0.0;
        KelvinWake::amplitudeScale = 0.0;
        KelvinWake::maximumAmplitude = 0.0;
        KelvinWake::minimumAmplitude = 0.0;
        PropWashSegment::widthScale = 0.0;
    }
};

// A wave of wavelength 14 (so wavelength / 7 = 2) born at t = 10 with radius 2, growing at 3
// units per second and decaying as 1 / radius.
CircularWave MakeWave()
{
    CircularWave wave;
    wave.wavelength = 14.0;
    wave.velocity = 3.0;
    wave.startTime = 10.0;
    wave.startRadius = 2.0;
    wave.decayExponent = 1.0;
    return wave;
}

TEST_F(WakeDisturbanceTest, CircularWaveGrowsDecaysAndFadesIn)
{
    CircularWave::amplitudeScale = 1.0;
    CircularWave::maximumAmplitude = 10.0;
    CircularWave::minimumAmplitude = 0.01;
    CircularWave::fadeInTime = 2.0;

    struct Case {
        double time, worldUnits, radius, amplitude;
    } cases[] = {
        // Fading in: radius 5, full amplitude 2 / 5, half of it at age 1 of 2.
        {11.0, 1.0, 5.0, 0.2},
        // Exactly at the end of the fade-in the amplitude is complete: 2 / 8.
        {12.0, 1.0, 8.0, 0.25},
        // Past it: 2 / 14.
        {14.0, 1.0, 14.0, 2.0 / 14.0},
        // With 2 world units per metre the decay uses the radius in metres: 2 / (14 / 2).
        {14.0, 2.0, 14.0, 2.0 / 7.0},
    };
    for (const Case& c : cases) {
        CircularWave wave = MakeWave();
        EXPECT_TRUE(wave.Update(c.time, c.worldUnits)) << "t=" << c.time;
        EXPECT_DOUBLE_EQ(c.radius, wave.radius) << "t=" << c.time;
        EXPECT_NEAR(c.amplitude, wave.amplitude, 1e-12) << "t=" << c.time << " u=" << c.worldUnits;
    }
}

TEST_F(WakeDisturbanceTest, CircularWaveAmplitudeIsCappedAndExpiresOnTheCappedValue)
{
    CircularWave::amplitudeScale = 1.0;
    CircularWave::fadeInTime = 2.0;

    // The cap is in metres: 0.3 at 1 unit per metre, 0.15 at 2.
    CircularWave::maximumAmplitude = 0.3;
    CircularWave below = MakeWave();
    ASSERT_TRUE(below.Update(13.0, 1.0)); // radius 11: 2 / 11 stays under the cap
    EXPECT_NEAR(2.0 / 11.0, below.amplitude, 1e-12);
    CircularWave above = MakeWave();
    above.startRadius = 4.0;
    ASSERT_TRUE(above.Update(12.0, 2.0)); // radius 10 = 5 m: 2 / 5 = 0.4, capped at 0.15
    EXPECT_NEAR(0.15, above.amplitude, 1e-12);

    // Expiry looks at the capped amplitude before the fade: at age 0.5 of 2 the faded amplitude
    // (2 / 3.5 × 0.25 = 0.143) is below the threshold 0.2, but the wave lives on.
    CircularWave::maximumAmplitude = 10.0;
    CircularWave::minimumAmplitude = 0.2;
    CircularWave fading = MakeWave();
    EXPECT_TRUE(fading.Update(10.5, 1.0));
    EXPECT_NEAR(2.0 / 3.5 * 0.25, fading.amplitude, 1e-12);
    // Once the decayed amplitude is below the threshold the wave has expired: 2 / 14 < 0.2.
    CircularWave old = MakeWave();
    EXPECT_FALSE(old.Update(14.0, 1.0));
    // The threshold is in metres too: at 2 units per metre 2 / 7 = 0.29 is above 0.2 / 2.
    CircularWave scaled = MakeWave();
    EXPECT_TRUE(scaled.Update(14.0, 2.0));
}

TEST_F(WakeDisturbanceTest, CircularWaveWithoutFadeInTimeNeverProducesNaN)
{
    CircularWave::amplitudeScale = 1.0;
    CircularWave::maximumAmplitude = 10.0;
    CircularWave::minimumAmplitude = 0.01;
    // fadeInTime stays 0: a wave born and updated in the same frame (age 0) gets its full
    // amplitude at once.
    CircularWave wave = MakeWave();
    ASSERT_TRUE(wave.Update(10.0, 1.0));
    EXPECT_TRUE(std::isfinite(wave.amplitude));
    EXPECT_DOUBLE_EQ(1.0, wave.amplitude); // 2 / radius 2
    // Any later age also gives the full amplitude.
    ASSERT_TRUE(wave.Update(11.0, 1.0));
    EXPECT_DOUBLE_EQ(0.4, wave.amplitude);
}

TEST_F(WakeDisturbanceTest, UntunedDisturbancesBehaveAsAtProgramStart)
{
    WakeSource source;
    source.distanceTravelled = 50.0;

    // All tuning values 0: a circular wave expires at its first update...
    CircularWave wave = MakeWave();
    EXPECT_FALSE(wave.Update(11.0, 1.0));

    // ...so does a Kelvin wake that has moved away from its source...
    KelvinWake wake;
    wake.source = &source;
    wake.startDistance = 10.0;
    wake.speed = 5.0;
    wake.decayExponent = 0.5;
    EXPECT_FALSE(wake.Update(0.0, 1.0));

    // ...and a wash segment with a source gets width 0.
    PropWashSegment segment;
    segment.source = &source;
    segment.washShapeA = 2.0;
    segment.washShapeB = 8.0;
    segment.washWidth = 3.0;
    segment.expiryDistance = 100.0;
    EXPECT_TRUE(segment.Update(0.0, 1.0));
    EXPECT_EQ(0.0, segment.washWidth);
}

TEST_F(WakeDisturbanceTest, KelvinWakeUsesTheDeepWaterWavelengthOfItsSourceSpeed)
{
    KelvinWake::amplitudeScale = 1.0;
    KelvinWake::maximumAmplitude = 100.0;
    KelvinWake::minimumAmplitude = 0.01;

    WakeSource source;
    source.distanceTravelled = 30.0;
    for (double units : {1.0, 2.0}) {
        KelvinWake wake;
        wake.source = &source;
        wake.startDistance = 14.0; // 16 units behind the source
        wake.speed = 5.0 * units;  // 5 m/s in world units
        wake.decayExponent = 0.5;
        ASSERT_TRUE(wake.Update(123.0, units));

        // Undo the decay to get the wavelength in world units, then check it against deep-water
        // dispersion: waves of that length travel at the source's speed (c² = g λ / 2π).
        const double metres = 16.0 / units;
        const double wavelength = wake.amplitude * 7.0 * std::sqrt(metres);
        const double g = 9.81 / units;
        EXPECT_NEAR(wake.speed, std::sqrt(g * wavelength / (2.0 * 3.14159265358979323846)), 1e-6)
            << "units " << units;
    }
}

TEST_F(WakeDisturbanceTest, KelvinWakeCapsAndExpires)
{
    KelvinWake::amplitudeScale = 1.0;
    KelvinWake::maximumAmplitude = 0.5;
    WakeSource source;
    KelvinWake wake;
    wake.source = &source;
    wake.speed = 5.0;
    wake.decayExponent = 1.0;

    source.distanceTravelled = 1.0; // close behind: far above the cap
    EXPECT_TRUE(wake.Update(0.0, 2.0));
    EXPECT_DOUBLE_EQ(0.25, wake.amplitude); // cap 0.5 / 2 units

    // Far behind the source the amplitude falls to the threshold and the wake expires.
    KelvinWake::minimumAmplitude = 0.01;
    source.distanceTravelled = 1.0e6;
    EXPECT_FALSE(wake.Update(0.0, 1.0));
}

TEST_F(WakeDisturbanceTest, KelvinWakeWithOwnShipPositionOrStillSourceNeverChanges)
{
    WakeSource source;
    source.distanceTravelled = 40.0;

    KelvinWake own;
    own.source = &source;
    own.hasShipPosition = true;
    own.amplitude = 0.7;
    own.speed = 5.0;

    KelvinWake still; // its source has not moved since it was laid
    still.source = &source;
    still.startDistance = 40.0;
    still.amplitude = 0.7;
    still.speed = 5.0;

    KelvinWake sourceless; // no source: distance 0
    sourceless.amplitude = 0.7;
    sourceless.speed = 5.0;

    for (KelvinWake* wake : {&own, &still, &sourceless}) {
        for (int frame = 0; frame < 3; ++frame) EXPECT_TRUE(wake->Update(frame, 1.0));
        EXPECT_EQ(0.7, wake->amplitude);
    }
}

TEST_F(WakeDisturbanceTest, PropWashWidthAndExpiry)
{
    PropWashSegment::widthScale = 1.5;
    WakeSource source;
    source.distanceTravelled = 20.0;

    PropWashSegment segment;
    segment.source = &source;
    segment.startDistance = 5.0;
    segment.washShapeA = 2.0;
    segment.washShapeB = 8.0;
    segment.expiryDistance = 16.0;

    // 8^(7/9) × 4 / (4 × 2 / 8)^(2/9) = 2^(7/3) × 4 = 2^(13/3); independent of the distance.
    ASSERT_TRUE(segment.Update(0.0, 1.0)); // 15 behind
    EXPECT_NEAR(std::pow(2.0, 13.0 / 3.0) * 1.5, segment.washWidth, 1e-9);

    source.distanceTravelled = 21.0; // exactly the expiry distance
    EXPECT_FALSE(segment.Update(0.0, 1.0));

    // A source that has not moved on leaves the segment unchanged.
    PropWashSegment fresh = segment;
    fresh.washWidth = 0.25;
    fresh.startDistance = source.distanceTravelled;
    EXPECT_TRUE(fresh.Update(0.0, 1.0));
    EXPECT_EQ(0.25, fresh.washWidth);

    // Without a source the width is 0 and the segment lives while 0 < expiryDistance.
    PropWashSegment orphan;
    orphan.washWidth = 3.0;
    orphan.expiryDistance = 1.0;
    EXPECT_TRUE(orphan.Update(0.0, 1.0));
    EXPECT_EQ(0.0, orphan.washWidth);
    orphan.expiryDistance = 0.0;
    EXPECT_FALSE(orphan.Update(0.0, 1.0));
}

TEST_F(WakeDisturbanceTest, PropWashWithoutShapeHasNoWidthRatherThanNaN)
{
    PropWashSegment::widthScale = 1.0;
    WakeSource source;
    source.distanceTravelled = 3.0;
    PropWashSegment segment; // shape parameters left at 0
    segment.source = &source;
    segment.expiryDistance = 10.0;
    EXPECT_TRUE(segment.Update(0.0, 1.0));
    EXPECT_EQ(0.0, segment.washWidth);
}

TEST_F(WakeDisturbanceTest, DistanceFromSourceIsNeverNegative)
{
    WakeSource source;
    PropWashSegment segment;
    EXPECT_EQ(0.0, segment.GetDistanceFromSource()); // no source

    segment.source = &source;
    segment.startDistance = 10.0;
    source.distanceTravelled = 4.0;
    EXPECT_EQ(0.0, segment.GetDistanceFromSource());
    source.distanceTravelled = 12.5;
    EXPECT_EQ(2.5, segment.GetDistanceFromSource());
}

TEST_F(WakeDisturbanceTest, ClonesAreMemberWiseCopiesOfTheSameKind)
{
    WakeSource source;
    PropWashSegment segment;
    segment.position = Vector3(1, 2, 3);
    segment.startDistance = 4.0;
    segment.source = &source;
    segment.deltaPos = Vector3(-5, 0, 1);
    segment.washShapeA = 6.0;
    segment.washShapeB = 7.0;
    segment.washWidth = 8.0;
    segment.expiryDistance = 9.0;
    segment.sequence = 42;

    std::unique_ptr<WaterDisturbance> copy(static_cast<const WaterDisturbance&>(segment).Clone());
    ASSERT_NE(nullptr, copy);
    ASSERT_EQ(Wavora::PROP_WASH, copy->type);
    const PropWashSegment* c = dynamic_cast<const PropWashSegment*>(copy.get());
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(segment.position, c->position);
    EXPECT_EQ(4.0, c->startDistance);
    EXPECT_EQ(&source, c->source);
    EXPECT_EQ(segment.deltaPos, c->deltaPos);
    EXPECT_EQ(6.0, c->washShapeA);
    EXPECT_EQ(7.0, c->washShapeB);
    EXPECT_EQ(8.0, c->washWidth);
    EXPECT_EQ(9.0, c->expiryDistance);
    EXPECT_EQ(42, c->sequence);

    KelvinWake wake;
    wake.hasShipPosition = true;
    wake.shipPosition = Vector3(7, 8, 9);
    wake.speed = 3.0;
    std::unique_ptr<WaterDisturbance> wakeCopy(wake.Clone());
    const KelvinWake* k = dynamic_cast<const KelvinWake*>(wakeCopy.get());
    ASSERT_NE(nullptr, k);
    EXPECT_EQ(Wavora::KELVIN_WAKE, k->type);
    EXPECT_TRUE(k->hasShipPosition);
    EXPECT_EQ(Vector3(7, 8, 9), k->shipPosition);
    EXPECT_EQ(3.0, k->speed);

    CircularWave wave = MakeWave();
    std::unique_ptr<WaterDisturbance> waveCopy(wave.Clone());
    const CircularWave* w = dynamic_cast<const CircularWave*>(waveCopy.get());
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(Wavora::CIRCULAR_WAVE, w->type);
    EXPECT_EQ(14.0, w->wavelength);
    EXPECT_EQ(2.0, w->startRadius);
}

} // namespace

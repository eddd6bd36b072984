// The flyover on the OpenGL family: the shipped ocean (staged resources and configuration, the
// gallery's lighter grid) under the samples' sky, from 25 m to 2 km, facing the sun, away from it
// and both sides, level and 45 degrees down (tests/support/Flyover.h). Every frame goes to the
// test output folder ("flyover-gl-<view>.png") and through the same measures; the checks hold at
// every camera, so that a fix at one camera cannot hide a fault at another:
//   - the horizon row is even from left to right (no seam down the centre column);
//   - no row along the horizon stands out from the rows two above and below it;
//   - no sea under the horizon lies on the far plane or within a few steps of the depth buffer of
//     it, where the sky drawn at the far plane wins the depth test as the rounding falls (seen as
//     specks of sky under the horizon);
//   - no vertical streaks under the horizon.
// And the horizon in the samples' own 800 x 600 window, where the faults were first seen.
#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Configuration.h"
#include "Environment.h"
#include "Flyover.h"
#include "GallerySea.h"
#include "GLTestContext.h"
#include "LogCapture.h"
#include "Matrix4.h"
#include "Ocean.h"
#include "SeaPicture.h"
#include "TempDir.h"

using Wavora::Matrix4;
using WavoraTest::FlyoverMeasures;
using WavoraTest::FlyoverView;
using WavoraTest::GLTestContext;
using WavoraTest::ExpectAGoodHorizon;
using WavoraTest::StageShippedOcean;
using Sea = WavoraTest::GallerySea;
using Sky = WavoraTest::GallerySky;

namespace {

// The marker colour of the pixels at the far plane.
const int kMarker[3] = {255, 0, 255};

class OceanFlyover : public ::testing::Test {
protected:
    bool Acquire(int width, int height)
    {
        gl = GLTestContext::Acquire(GLTestContext::Profile::Compatibility, width, height);
        return gl != nullptr;
    }

    // Draws the view at time t: the sea, then the sky behind it (read back into 'picture'); and
    // 'markers', the picture with the marker colour where the depth buffer holds the far plane or
    // lies within eight steps of a 24-bit buffer of it (the sky, and sea that a sky drawn at the
    // far plane beats as soon as the rounding differs by a few steps).
    void Render(Sea& sea, const FlyoverView& view, double t, WavoraTest::SeaPicture& picture,
                WavoraTest::SeaPicture& markers)
    {
        Matrix4 camera, projection;
        WavoraTest::FlyoverCamera(view, gl->Width(), gl->Height(), false, camera.m, projection.m);
        sea.env->SetCameraMatrix(camera.m);
        sea.env->SetProjectionMatrix(projection.m);
        gl->BindFramebuffer();
        gl->Clear(0.0f, 0.0f, 0.0f, 1.0f);
        glDepthFunc(GL_LEQUAL);
        sea.ocean->Draw(t, true, true, true);
        gl->BindFramebuffer();
        const int w = gl->Width(), h = gl->Height();
        std::vector<float> depth(static_cast<std::size_t>(w) * h);
        glReadPixels(0, 0, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        sky.Draw(camera, projection);
        std::vector<unsigned char> rgba = gl->ReadPixels();
        picture.FromRGBA(rgba, w, h, true);
        const float farthest = static_cast<float>(1.0 - 8.5 / 16777215.0);
        for (std::size_t i = 0; i < depth.size(); ++i) {
            if (depth[i] < farthest) continue;
            for (int c = 0; c < 3; ++c) rgba[i * 4 + static_cast<std::size_t>(c)] = static_cast<unsigned char>(kMarker[c]);
        }
        markers.FromRGBA(rgba, w, h, true);
    }

    FlyoverMeasures Measure(const WavoraTest::SeaPicture& picture, const WavoraTest::SeaPicture& markers,
                            const FlyoverView& view)
    {
        return WavoraTest::MeasureFlyoverFrame(picture, view, markers, kMarker[0], kMarker[1], kMarker[2]);
    }

    GLTestContext* gl = nullptr;
    Sky sky;
};

TEST_F(OceanFlyover, EveryHeightAndHeadingShowsAGoodHorizon)
{
    if (!Acquire(320, 240)) GTEST_SKIP() << GLTestContext::UnavailableReason();
    WavoraTest::LogCapture log;
    ASSERT_TRUE(sky.Load()) << "the samples' sky faces are missing";
    WavoraTest::TempDir dir;
    StageShippedOcean(dir, 256);
    Sea sea(10.0, dir.Path(), sky.cubeMap);
    ASSERT_TRUE(sea.ok) << log.Text();
    const double t = 30.0;
    const std::vector<FlyoverView> views = WavoraTest::FlyoverViews();
    std::vector<FlyoverMeasures> measures;
    for (const FlyoverView& view : views) {
        WavoraTest::SeaPicture picture, markers;
        Render(sea, view, t, picture, markers);
        WavoraTest::WriteFlyoverFrame(picture, "flyover-gl-" + view.Name() + ".png");
        measures.push_back(Measure(picture, markers, view));
        std::printf("[ MEASURE  ] %s\n", WavoraTest::DescribeFlyoverFrame(view, measures.back()).c_str());
    }
    for (std::size_t i = 0; i < views.size(); ++i) ExpectAGoodHorizon(views[i], measures[i]);
    // The glint from 45 degrees down: the centre facing the sun against the same view turned away.
    for (std::size_t i = 0; i < views.size(); ++i) {
        if (views[i].Level() || !views[i].FacingSun()) continue;
        for (std::size_t j = 0; j < views.size(); ++j) {
            if (views[j].FacingAway() && views[j].height == views[i].height && !views[j].Level())
                std::printf("[ MEASURE  ] glint centre from %.0f m: %.1f (turned away %.1f)\n", views[i].height,
                            measures[i].centre, measures[j].centre);
        }
    }
    EXPECT_EQ(0, log.Count("GL error")) << log.Text();
}

// The samples' window (800 x 600, the shipped configuration and its full grid), where the horizon's
// faults were first seen: level 90 degrees from the sun at 305 m and 1 km, facing the sun from
// 1 km and 2 km, facing away from 1 km and 2 km.
TEST_F(OceanFlyover, TheHorizonInTheSamplesWindow)
{
    if (!Acquire(800, 600)) GTEST_SKIP() << GLTestContext::UnavailableReason();
    WavoraTest::LogCapture log;
    ASSERT_TRUE(sky.Load()) << "the samples' sky faces are missing";
    WavoraTest::TempDir dir;
    StageShippedOcean(dir);
    Sea sea(10.0, dir.Path(), sky.cubeMap);
    ASSERT_TRUE(sea.ok) << log.Text();
    const double t = 30.0;
    for (const FlyoverView& view : {FlyoverView{305.0, 90.0, 0.0}, FlyoverView{305.0, -90.0, 0.0},
                                    FlyoverView{1005.0, 90.0, 0.0}, FlyoverView{1005.0, 0.0, 0.0},
                                    FlyoverView{2005.0, 0.0, 0.0}, FlyoverView{1005.0, 180.0, 0.0},
                                    FlyoverView{2005.0, 180.0, 0.0}}) {
        WavoraTest::SeaPicture picture, markers;
        Render(sea, view, t, picture, markers);
        WavoraTest::WriteFlyoverFrame(picture, "flyover-gl-window-" + view.Name() + ".png");
        const FlyoverMeasures m = Measure(picture, markers, view);
        std::printf("[ MEASURE  ] 800 x 600 %s\n", WavoraTest::DescribeFlyoverFrame(view, m).c_str());
        ExpectAGoodHorizon(view, m);
    }
    EXPECT_EQ(0, log.Count("GL error")) << log.Text();
}

} // namespace

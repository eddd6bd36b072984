// The flyover: the sea as a user flying over it sees it, from 25 m to 2 km, facing the sun, away
// from it and both sides, level and 45 degrees down, in the samples' y-up world (the sun 45 degrees
// up towards +z) through the samples' lens (30 degrees high, near plane 10 m, far plane 100 km).
// Every renderer family draws the same views; every frame goes through the same measures, so that a
// fix at one camera cannot hide a fault at another.
#ifndef WAVORA_TEST_FLYOVER_H
#define WAVORA_TEST_FLYOVER_H

#include <functional>
#include <string>
#include <vector>

#include "SeaPicture.h"

namespace Wavora {
class Environment;
}

namespace WavoraTest {

struct FlyoverView {
    double height;  // metres above the sea
    double turn;    // degrees turned from facing the sun (90: the sun on the right, -90: on the left)
    double pitch;   // degrees below the horizontal
    // "305m-sun-level", "1005m-sunright-down" and the like.
    std::string Name() const;
    bool Level() const { return pitch == 0.0; }
    bool FacingSun() const { return turn == 0.0; }
    bool FacingAway() const { return turn == 180.0; }
};

// Every height, heading and pitch of the flyover.
std::vector<FlyoverView> FlyoverViews();

// The lens's planes.
constexpr double kFlyoverNear = 10.0;
constexpr double kFlyoverFar = 100000.0;

// The camera's view matrix (row vectors, the library's order) and projection for OpenGL's depth
// range (-1..1) or Direct3D's (0..1), for a picture width x height.
void FlyoverCamera(const FlyoverView& view, int width, int height, bool direct3d, double viewMatrix[16],
                   double projection[16]);

// The direction towards the sun in the flyover's world.
void FlyoverSun(double toSun[3]);

// The screen row (from the top, fractional) where the level direction ahead lands: the horizon of
// a flat sea.
double FlyoverHorizonRow(const FlyoverView& view, int height);

// What a user would notice in one frame. Rows are counted from the top; h is the horizon row.
struct FlyoverMeasures {
    // The rows around the horizon (h - 1 .. h + 1): the largest difference between the mean
    // luminance of the left and the right half of a row; and the largest step in luminance along
    // a row that stands out from the steps next to it (a seam down the picture).
    double halves = 0.0;
    double seam = 0.0;
    // The largest amount by which a row of the band (h - 1 .. h + 1) breaks darker or brighter
    // from the rows on both sides of it (the smaller of its second differences up and down, when
    // both have the same sign: a line along the horizon), in luminance levels; and the largest
    // share of a row's pixels at least 5 levels darker than both pixels two rows above and below
    // (a dotted line).
    double line = 0.0;
    double dotted = 0.0;
    // Pixels of the marker colour in the rows under the horizon's row, and the rows they fall on
    // (sea that a sky drawn at the far plane beats in the depth test).
    int specks = 0;
    int speckRows = 0;
    // Rows among the 24 under the horizon whose steps between columns outweigh those between rows
    // (a vertical streak pattern), the largest step between columns there.
    int streaked = 0;
    double streakStep = 0.0;
    // The largest secondary autocorrelation peak of the detail of the lower half (a repeat).
    double repeat = 0.0;
    // The mean luminance of the centre of the frame (a quarter of its width and height, 1/16 of it)
    // for the glint against the view turned away from the sun.
    double centre = 0.0;
    // The share of the sea's pixels 80 levels over the mean of their 5 x 5 neighbours.
    double isolated = 0.0;
    // The share of the sea's bright pixels (luminance 200 or more, three rows under the horizon
    // and down) whose 5 x 5 neighbourhood spans less than 6 levels: flat slabs of white.
    double flatFoam = 0.0;
};

// The measures of one frame. 'markers' is the same frame with the background that the sea should
// have covered in the marker colour (the sky drawn in it, or the clear colour where no sky is
// drawn): its pixels of that colour under the horizon are the specks. The horizon measures need
// the horizon on screen (level views).
FlyoverMeasures MeasureFlyoverFrame(const SeaPicture& picture, const FlyoverView& view, const SeaPicture& markers,
                                    int markerRed, int markerGreen, int markerBlue);

// The checks every frame meets, each family's the same: level, the horizon row's halves within
// a few levels, no row along the horizon standing out from its neighbours, no vertical streaks
// under it; and at every camera no sea under the horizon on the far plane.
void ExpectAGoodHorizon(const FlyoverView& view, const FlyoverMeasures& m);

// One line of the measures, for the test's output.
std::string DescribeFlyoverFrame(const FlyoverView& view, const FlyoverMeasures& m);

// Crest patches drawn as slabs of even white: inside the foam's patches in the rows [y0, y1) of a
// foam layer (the luminance the foam adds to each pixel, width x height, rows in either order;
// the patches are where its mean over 17 x 17 pixels reaches 'level'), the share of pixels whose
// foam, averaged over 5 x 5 pixels (the bubbles smoothed out), comes within 15% of the patches'
// brightest (their 95th percentile). A sheet that is solid on its breaking front and opens into a
// froth around it has few pixels near that brightness; a slab has most. No patch at all gives 1.
double PatchPlateauShare(const std::vector<double>& foam, int width, int height, int y0, int y1, double level);

// The foam layer of a frame: its luminance less that of the same frame drawn without foam, from 0
// to 255, rows top first.
std::vector<double> FoamLayer(const SeaPicture& withFoam, const SeaPicture& withoutFoam);

// Lights the environment as the flyover's frames are lit: the sun (FlyoverSun) in white and the
// samples' sky light.
void LightLikeTheFlyover(Wavora::Environment* environment);

// Sets the environment's camera and projection to FlyoverCamera's.
void AimLikeTheFlyover(Wavora::Environment* environment, const FlyoverView& view, int width, int height,
                       bool direct3d);

// A gale's crests seen from 305 m facing away from the sun, 35 and 60 degrees down, on a
// width x height picture: for each view aims the environment's camera, draws the frame with its
// foam and again without it (the configuration's "foam-blend" at 0 for the second call of
// 'draw'), writes the first as "<prefix>-305m-<pitch>.png" and checks that the crests are not even
// slabs of white: PatchPlateauShare over the nearer half of the sea under the horizon below 0.45.
void ExpectGaleCrestsNotSlabs(Wavora::Environment* environment, int width, int height, bool direct3d,
                              const std::function<SeaPicture()>& draw, const std::string& prefix);

// Clears the depth buffer of the current OpenGL framebuffer to 'depth' (the Direct3D tests'
// files cannot include the OpenGL headers next to the stand-ins' Windows headers).
void ClearOpenGLDepth(float depth);

// Writes the picture as PNG to the test output folder.
void WriteFlyoverFrame(const SeaPicture& picture, const std::string& fileName);

} // namespace WavoraTest

#endif

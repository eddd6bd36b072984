// The shipped FFT ocean fragment shader drawn on its own over a square of sea seen from a camera the
// test places (straight above it, or low from the south), with wave fields, noise and foam
// textures of the test's own, so that one shading term at a time shows in the pixels read back:
//   - a storm's foam lies in windrows, thin lines along the wind where a stretched noise crosses
//     its middle value; at light and moderate wind the sea has none (that noise changes no
//     pixel), in a storm they draw foam lines over much of the sea;
//   - a breaking crest leaves a trail of foam behind it (not in front of it), two cells and a half
//     past the crest's own foam;
//   - the smallest ripple octave (a 1.31 m tile) fades out once a pixel spans a tenth of its tile,
//     while the larger octaves still show: its noise changes no pixel there.
#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "GLTestContext.h"
#include "ProjectedGridOpenGL.h"
#include "TempDir.h"

using WavoraTest::GLTestContext;

namespace {

const double kPi = 3.14159265358979323846;

// The wave patch: 256 m drawn by 128 cells of 2 m.
const float kPatch = 256.0f;
const int kCells = 128;
const double kCell = kPatch / kCells;

std::string Resource(const std::string& name)
{
    return WavoraTest::ReadFile(std::string(WAVORA_RESOURCES_DIR) + name);
}

// The square of sea: the varyings the grid's vertex shader hands the fragment shader, for a flat
// world (z up) and a camera at a height above the point eye.
const char* const kVertexShader =
    "#version 120\n"
    "uniform vec2 origin;\n"
    "uniform vec2 span;\n"
    "uniform vec2 eye;\n"
    "uniform float height;\n"
    "varying vec3 v_rel;\n"
    "varying vec3 v_local;\n"
    "varying vec2 v_tex;\n"
    "varying vec4 v_misc;\n"
    "varying vec3 v_clip;\n"
    "varying float v_planar;\n"
    "void main() {\n"
    "  vec2 p = origin + (gl_Vertex.xy * 0.5 + 0.5) * span;\n"
    "  v_tex = p;\n"
    "  v_local = vec3(p, 0.0);\n"
    "  v_rel = vec3(p - eye, -height);\n"
    "  v_misc = vec4(1000.0, 0.0, 0.0, 0.0);\n"  // deep water, no crest light, no vertex foam
    "  v_clip = vec3(0.0, 0.0, 1.0);\n"
    "  v_planar = 0.0;\n"
    "  gl_Position = vec4(gl_Vertex.xy, 0.0, 1.0);\n"
    "}\n";

GLuint Compile(GLenum kind, const std::vector<std::string>& strings, std::string& log)
{
    std::vector<const char*> pointers;
    for (const std::string& s : strings) pointers.push_back(s.c_str());
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, static_cast<GLsizei>(pointers.size()), pointers.data(), nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char text[4096] = {0};
        glGetShaderInfoLog(shader, sizeof text - 1, nullptr, text);
        log += text;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint Texture(int width, int height, GLenum internalFormat, GLenum type, const void* data)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, GL_RGBA, type, data);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    return name;
}

// What one picture is drawn from.
struct Inputs {
    double pixelSize = 0.5;          // metres of sea per pixel
    // The camera: its height, and how far south of the square's centre it stands (0: straight
    // above it).
    double eyeHeight = 60.0;
    double eyeSouth = 0.0;
    double foamBlend = 0.5;          // 0: no foam drawn
    // The crests' threshold as the wave model sets it: the Jacobian's deviation over the sea and
    // how many deviations below 1 the crests break (fewer in stronger wind).
    double foamDeviation = 0.25;
    double deviationsBelow = 2.3;
    // The noise texture: one byte per channel, or a pattern for one channel.
    std::array<int, 4> noise = {128, 128, 128, 128};
    int patternedChannel = -1;
    // Horizontal displacement along x of the wave field, one value per cell column (metres);
    // empty for none.
    std::vector<float> displacementX;
};

// Luma of an RGBA8 image, bottom row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<double> luma;
    double At(int x, int y) const { return luma[static_cast<std::size_t>(y * width + x)]; }
};

class FragmentShading : public ::testing::Test {
protected:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 32;

    void SetUp() override
    {
        gl = GLTestContext::Acquire(GLTestContext::Profile::Compatibility, kWidth, kHeight);
        if (!gl) GTEST_SKIP() << GLTestContext::UnavailableReason();
        const std::vector<std::string> header =
            Wavora::ProjectedGridOpenGL::BuildShaderHeader(Wavora::OPENGL_2, false, false, false, false, 32, 0, 0, 0);
        std::vector<std::string> fragment = header;
        fragment.push_back(Resource("ocean-frag-flat-fft.glsl"));
        std::vector<std::string> user = header;
        user.push_back(Resource("user-functions.glsl"));
        std::string log;
        const GLuint shaders[3] = {Compile(GL_VERTEX_SHADER, {kVertexShader}, log),
                                   Compile(GL_FRAGMENT_SHADER, fragment, log),
                                   Compile(GL_FRAGMENT_SHADER, user, log)};
        ASSERT_TRUE(shaders[0] && shaders[1] && shaders[2]) << log;
        program = glCreateProgram();
        for (GLuint s : shaders) glAttachShader(program, s);
        glLinkProgram(program);
        for (GLuint s : shaders) glDeleteShader(s);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        ASSERT_TRUE(linked);
    }

    void TearDown() override
    {
        if (program) glDeleteProgram(program);
        glUseProgram(0);
    }

    void Uniform(const char* name, float x) { glUniform1f(glGetUniformLocation(program, name), x); }
    void Uniform(const char* name, float x, float y) { glUniform2f(glGetUniformLocation(program, name), x, y); }
    void Uniform(const char* name, float x, float y, float z)
    {
        glUniform3f(glGetUniformLocation(program, name), x, y, z);
    }
    void Unit(const char* name, int unit) { glUniform1i(glGetUniformLocation(program, name), unit); }

    Picture Draw(const Inputs& in)
    {
        // Textures: the wave fields of 128 x 128 cells, a 64 x 64 noise, a plain foam texture.
        std::vector<float> displacement(static_cast<std::size_t>(kCells * kCells * 4), 0.0f);
        if (!in.displacementX.empty()) {
            for (int y = 0; y < kCells; ++y)
                for (int x = 0; x < kCells; ++x)
                    displacement[static_cast<std::size_t>((y * kCells + x) * 4)] =
                        in.displacementX[static_cast<std::size_t>(x)];
        }
        const std::vector<float> slopeFoam(static_cast<std::size_t>(kCells * kCells * 4), 0.0f);
        const int noiseSize = 64;
        std::vector<std::uint8_t> noise(static_cast<std::size_t>(noiseSize * noiseSize * 4));
        std::uint32_t state = 12345u;
        for (std::size_t i = 0; i < noise.size(); ++i) {
            const int channel = static_cast<int>(i % 4);
            state = state * 1664525u + 1013904223u;
            noise[i] = static_cast<std::uint8_t>(channel == in.patternedChannel ? (state >> 24) : in.noise[channel]);
        }
        const std::uint8_t foam[4] = {153, 153, 153, 255};
        const std::uint8_t plain[4] = {0, 0, 0, 255};
        GLuint textures[5] = {};
        glActiveTexture(GL_TEXTURE0);
        textures[0] = Texture(kCells, kCells, GL_RGBA32F, GL_FLOAT, displacement.data());
        glActiveTexture(GL_TEXTURE1);
        textures[1] = Texture(kCells, kCells, GL_RGBA32F, GL_FLOAT, slopeFoam.data());
        glActiveTexture(GL_TEXTURE2);
        textures[2] = Texture(noiseSize, noiseSize, GL_RGBA8, GL_UNSIGNED_BYTE, noise.data());
        glActiveTexture(GL_TEXTURE3);
        textures[3] = Texture(1, 1, GL_RGBA8, GL_UNSIGNED_BYTE, foam);
        glActiveTexture(GL_TEXTURE4);
        textures[4] = Texture(1, 1, GL_RGBA8, GL_UNSIGNED_BYTE, plain);

        glUseProgram(program);
        const float span[2] = {static_cast<float>(in.pixelSize * kWidth), static_cast<float>(in.pixelSize * kHeight)};
        // The square starts a little off the patch's origin.
        const float origin[2] = {13.0f, 7.0f};
        Uniform("origin", origin[0], origin[1]);
        Uniform("span", span[0], span[1]);
        Uniform("eye", origin[0] + 0.5f * span[0], origin[1] + 0.5f * span[1] - static_cast<float>(in.eyeSouth));
        Uniform("height", static_cast<float>(in.eyeHeight));
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (const char* m : {"basis", "invBasis", "cubeMapMatrix", "planarReflectionMapMatrix"})
            glUniformMatrix3fv(glGetUniformLocation(program, m), 1, GL_FALSE, identity);
        Uniform("fogColor", 0.5f, 0.5f, 0.5f);
        Uniform("fogDensity", 0.0f);
        Uniform("fogDensityBelow", 0.01f);
        Uniform("planarReflectionBlend", 0.0f);
        Uniform("antiAliasing", 0.0f);
        // The sun 53 degrees up in the south, well away from the mirror direction of a view
        // straight down: no glint.
        Uniform("L", 0.0f, -0.6f, 0.8f);
        Uniform("lightColor", 1.0f, 1.0f, 1.0f);
        Uniform("ambientColor", 0.4f, 0.6f, 0.6f);
        Uniform("refractColor", 0.05f, 0.2f, 0.25f);
        Uniform("shininess", 20.0f);
        Uniform("foamScale", 10.0f);
        Uniform("foamBlend", static_cast<float>(in.foamBlend));
        Uniform("planarReflectionDisplacementScale", 0.0f);
        glUniform1i(glGetUniformLocation(program, "hasEnvMap"), 0);
        glUniform1i(glGetUniformLocation(program, "hasPlanarReflectionMap"), 0);
        glUniform1i(glGetUniformLocation(program, "doWakes"), 0);
        Uniform("washLength", 1000.0f);
        Uniform("noiseAmplitude", 0.0f);
        Uniform("invNoiseDistance", 0.0f);
        Uniform("textureLODBias", 0.0f);
        Uniform("foamJacobian", static_cast<float>(1.0 - in.deviationsBelow * in.foamDeviation));
        Uniform("foamDeviation", static_cast<float>(in.foamDeviation));
        Uniform("foamDirection", 1.0f, 0.0f);  // the waves run east, along the picture's rows
        Uniform("textureSize", kPatch, kPatch);
        Uniform("fftGridSize", static_cast<float>(kCells), static_cast<float>(kCells));
        Uniform("time", 0.0f);
        Unit("displacementMap", 0);
        Unit("slopeFoamMap", 1);
        Unit("noiseTex", 2);
        Unit("foamTex", 3);
        Unit("washTex", 4);
        Unit("cubeMap", 5);
        Unit("planarReflectionMap", 6);

        gl->BindFramebuffer();
        gl->Clear(1.0f, 0.0f, 1.0f, 1.0f);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glBegin(GL_TRIANGLE_STRIP);
        glVertex2f(-1.0f, -1.0f);
        glVertex2f(1.0f, -1.0f);
        glVertex2f(-1.0f, 1.0f);
        glVertex2f(1.0f, 1.0f);
        glEnd();
        glUseProgram(0);
        glDeleteTextures(5, textures);
        glActiveTexture(GL_TEXTURE0);
        EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), glGetError());

        const std::vector<unsigned char> rgba = gl->ReadPixels();
        Picture picture;
        picture.width = gl->Width();
        picture.height = gl->Height();
        for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
            picture.luma.push_back(0.299 * rgba[i] + 0.587 * rgba[i + 1] + 0.114 * rgba[i + 2]);
        return picture;
    }

    GLTestContext* gl = nullptr;
    GLuint program = 0;
};

// Pixels that differ by more than a level, and the largest difference.
struct Difference {
    int pixels = 0;
    double largest = 0.0;
};

Difference Compare(const Picture& a, const Picture& b)
{
    Difference d;
    for (std::size_t i = 0; i < a.luma.size() && i < b.luma.size(); ++i) {
        const double step = std::fabs(a.luma[i] - b.luma[i]);
        d.largest = std::max(d.largest, step);
        if (step > 1.0) ++d.pixels;
    }
    return d;
}

// A crest breaking along a line across the wind: the wave field's horizontal displacement along x
// squeezes the surface about column 'at' (in cells), where its Jacobian falls from 1 to 1 - depth
// (a Gaussian of 'width' cells), evenly on either side. Each texel holds the displacement at its
// centre: the integral of the Jacobian's change, which repeats with the patch once its mean is
// taken back over the whole patch.
std::vector<float> BreakingCrest(double at, double width, double depth)
{
    const double area = depth * width * std::sqrt(kPi);  // of the dip, in cells
    std::vector<float> out(kCells);
    for (int x = 0; x < kCells; ++x) {
        double d = x + 0.5 - at;
        d -= kCells * std::round(d / kCells);  // the nearest copy of the crest
        out[static_cast<std::size_t>(x)] =
            static_cast<float>(kCell * (-0.5 * area * std::erf(d / width) + area * d / kCells));
    }
    return out;
}

// --- Windrows -----------------------------------------------------------------------------------

TEST_F(FragmentShading, WindrowsAppearOnlyInAStorm)
{
    // From higher up (half a metre a pixel) over a sea that breaks nowhere, so that the only foam
    // a storm has there is the windrows' own. Their lines lie where the noise's first or third
    // channel crosses its middle value: the first is held well off it, the third is either held
    // low (no line anywhere) or patterned (lines across the picture), and the fading channel
    // (the second) lets every line through. At this size the ripples read neither channel, so
    // the third channel's pattern must draw the same sea unless the wind is a storm's.
    struct Wind {
        const char* label;
        double deviationsBelow;  // how far below 1 the crests break, in deviations of the Jacobian
        bool storm;
    };
    // About 5, 8 and 20 m/s: whitecaps over 1%, 5% and a quarter of the sea.
    const Wind winds[] = {{"light", 2.3, false}, {"moderate", 1.65, false}, {"storm", 0.67, true}};
    for (const Wind& wind : winds) {
        SCOPED_TRACE(wind.label);
        Inputs in;
        in.pixelSize = 0.5;
        in.deviationsBelow = wind.deviationsBelow;
        in.noise = {40, 255, 0, 128};
        const Picture none = Draw(in);
        in.patternedChannel = 2;
        const Picture lines = Draw(in);
        in.foamBlend = 0.0;
        const Picture bareLines = Draw(in);
        in.patternedChannel = -1;
        const Picture bare = Draw(in);
        // Without foam the pattern changes no pixel: what it draws is foam.
        const Difference unfoamed = Compare(bare, bareLines);
        EXPECT_EQ(0, unfoamed.pixels) << "the pattern shows without foam (by up to " << unfoamed.largest << ")";
        const Difference rows = Compare(none, lines);
        std::printf("[ MEASURE  ] %s wind: windrow lines change %d pixels by up to %.1f levels\n", wind.label,
                    rows.pixels, rows.largest);
        if (wind.storm) {
            EXPECT_GT(rows.pixels, kWidth * kHeight / 8) << "no windrows in a storm";
            EXPECT_GT(rows.largest, 20.0) << "no windrows in a storm";
        } else {
            EXPECT_EQ(0, rows.pixels) << "windrows without a storm (by up to " << rows.largest << " levels)";
        }
        // A crest breaking across the middle of the picture: the windrows herd a storm's crest
        // foam into their lines, but in lighter wind the crest's own foam (the columns where it
        // breaks most, which the foam of the trail behind it does not outshine) is the same
        // whatever the lines' noise.
        Inputs crest;
        crest.pixelSize = 0.5;
        crest.deviationsBelow = wind.deviationsBelow;
        crest.displacementX = BreakingCrest((13.0 + 0.5 * crest.pixelSize * kWidth) / kCell, 1.5, 0.9);
        crest.noise = in.noise;
        const Picture crestNone = Draw(crest);
        crest.patternedChannel = 2;
        const Picture crestLines = Draw(crest);
        crest.foamBlend = 0.0;
        const Picture crestBare = Draw(crest);
        Difference core, foamed;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = kWidth / 2 - 2; x < kWidth / 2 + 2; ++x) {
                const double step = std::fabs(crestNone.At(x, y) - crestLines.At(x, y));
                core.largest = std::max(core.largest, step);
                if (step > 1.0) ++core.pixels;
                foamed.largest = std::max(foamed.largest, crestLines.At(x, y) - crestBare.At(x, y));
            }
        }
        std::printf("[ MEASURE  ] %s wind: the lines change %d pixels of the crest's core by up to %.1f levels "
                    "(its foam %.1f levels)\n", wind.label, core.pixels, core.largest, foamed.largest);
        EXPECT_GT(foamed.largest, 20.0) << "no crest foam";
        if (!wind.storm) {
            EXPECT_EQ(0, core.pixels) << "windrows in the crest's foam without a storm (by up to " << core.largest
                                      << " levels)";
        }
    }
}

// --- The crest's trail --------------------------------------------------------------------------

TEST_F(FragmentShading, ABreakingCrestLeavesATrailOfFoamBehindIt)
{
    // Close up (a tenth of a metre a pixel, 20 pixels a cell), light wind, the waves running east
    // (+x): the crest breaks in a band across the middle of the picture, its Jacobian falling as
    // much on either side, so that its own foam is the same at the same distance in front of it
    // and behind it. Behind it (west) the trail adds the foam the crest leaves as it runs on:
    // from next to the crest out to a cell or two and more, thinning with the distance.
    Inputs in;
    in.pixelSize = 0.2;
    in.deviationsBelow = 2.3;
    const double crestX = 13.0 + 0.5 * in.pixelSize * kWidth;  // metres: the picture's middle
    in.displacementX = BreakingCrest(crestX / kCell, 1.0, 1.2);
    const Picture foamed = Draw(in);
    in.foamBlend = 0.0;
    const Picture bare = Draw(in);

    // The trail along the middle row: the foam at a distance behind the crest less the foam at the
    // same distance in front of it, averaged over a fifth of a cell.
    const int y = kHeight / 2;
    const int pixelsPerCell = static_cast<int>(std::lround(kCell / in.pixelSize));
    auto gain = [&](int x) { return foamed.At(x, y) - bare.At(x, y); };
    auto trail = [&](double cells) {
        const int d = static_cast<int>(std::lround(cells * pixelsPerCell));
        double sum = 0.0;
        for (int k = -2; k <= 2; ++k) sum += gain(kWidth / 2 - 1 - d + k) - gain(kWidth / 2 + d + k);
        return sum / 5.0;
    };
    // How far foam (more than 4 levels) reaches in front of the crest and behind it, in cells.
    auto reach = [&](int direction) {
        int far = -1;
        for (int d = 0; d < kWidth / 2; ++d)
            if (gain(direction > 0 ? kWidth / 2 + d : kWidth / 2 - 1 - d) > 4.0) far = d;
        return (far + 0.5) / pixelsPerCell;
    };
    const double ahead = reach(+1), behind = reach(-1);
    std::printf("[ MEASURE  ] crest foam %.1f levels, reaching %.2f cells ahead of the crest and %.2f behind it; "
                "trail (levels):", gain(kWidth / 2), ahead, behind);
    for (double cells = 0.5; cells <= 5.01; cells += 0.5) std::printf(" %.1f cells %.1f,", cells, trail(cells));
    std::printf("\n");
    EXPECT_GT(gain(kWidth / 2), 100.0) << "no crest to leave a trail";
    ASSERT_LT(behind, kWidth / 2.0 / pixelsPerCell - 0.5) << "the foam reaches the picture's edge";
    // The crest's own foam reaches as far on either side; the trail adds foam behind it (not in
    // front of it) from next to the crest ...
    for (double cells : {1.0, 2.0, 3.0}) EXPECT_GT(trail(cells), 10.0) << "no trail " << cells << " cells behind";
    for (double cells : {1.0, 2.0, 3.0}) EXPECT_LT(trail(cells), 120.0);
    // ... out to two cells and a half past the crest's own foam, where it has thinned out.
    // Measured 3.3 cells past it, trail 13.6 levels 3.5 cells behind the crest (2.6 and 2.9 with
    // the farthest of the crest's distances left out, 1.5 and 1.0 with each distance a cell
    // shorter).
    EXPECT_GT(trail(3.5), 8.0) << "the trail ends short of three cells and a half behind the crest";
    EXPECT_GT(behind - ahead, 2.9) << "the trail ends " << behind - ahead << " cells past the crest's foam";
    EXPECT_LT(behind - ahead, 4.5) << "the trail ends " << behind - ahead << " cells past the crest's foam";
    EXPECT_LT(trail(5.0), 1.0) << "the trail does not end";
}

// --- The smallest ripple octave -----------------------------------------------------------------

TEST_F(FragmentShading, TheSmallestRippleOctaveFadesOutOnceAPixelSpansATenthOfItsTile)
{
    // The smallest octave's slope comes from the noise's fourth channel (the others stay flat, and
    // no foam is drawn, which the fourth channel would also move): a random fourth channel against
    // a flat one. Close up it changes the picture; from 0.12 m a pixel on (its 1.31 m tile spans
    // 11 pixels) it has faded out and changes none, while the larger octaves still fade in.
    struct Case {
        double pixelSize;
        bool shows;
    };
    for (const Case& c : {Case{0.02, true}, Case{0.12, false}, Case{0.16, false}, Case{0.22, false}}) {
        SCOPED_TRACE(c.pixelSize);
        Inputs in;
        in.pixelSize = c.pixelSize;
        in.foamBlend = 0.0;
        // Seen at a low angle from the south, where the water reflects much of the sky and a
        // ripple's slope changes what it reflects.
        in.eyeHeight = 20.0;
        in.eyeSouth = 100.0;
        const Picture flat = Draw(in);
        in.patternedChannel = 3;
        const Picture rippled = Draw(in);
        const Difference d = Compare(flat, rippled);
        std::printf("[ MEASURE  ] %.2f m a pixel: the smallest octave changes %d pixels by up to %.1f levels\n",
                    c.pixelSize, d.pixels, d.largest);
        if (c.shows) {
            EXPECT_GT(d.pixels, kWidth * kHeight / 4) << "the smallest ripples do not show close up";
        } else {
            EXPECT_EQ(0, d.pixels) << "the smallest ripples still drawn (by up to " << d.largest << " levels)";
        }
    }
}

} // namespace

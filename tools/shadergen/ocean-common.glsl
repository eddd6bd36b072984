// Declarations and functions shared by the ocean vertex and fragment shaders (waves, wakes,
// geometry). Inserted into both by the shader generator.

// ---------------------------------------------------------------------------------------------
// Dialect: the library puts "#version 120" (OpenGL 2) or "#version 150" with OPENGL32 (OpenGL
// 3.2 and later) and its feature macros in front of this text.
#ifdef OPENGL32
#define WV_TEX2D(s, uv) texture(s, uv)
#define WV_TEX2D_BIAS(s, uv, b) texture(s, uv, b)
#define WV_TEX2D_LOD(s, uv, l) textureLod(s, uv, l)
#define WV_TEXCUBE(s, d) texture(s, d)
#else
#define WV_TEX2D(s, uv) texture2D(s, uv)
#define WV_TEX2D_BIAS(s, uv, b) texture2D(s, uv, b)
#define WV_TEX2D_LOD(s, uv, l) texture2DLod(s, uv, l)
#define WV_TEXCUBE(s, d) textureCube(s, d)
#endif

// ---------------------------------------------------------------------------------------------
// Wakes, filled by the wake manager nearest first; unused elements hold amplitude (or width) 0.
// Positions live in "wake space": on flat worlds the local frame (x east, y north, z up, absolute
// coordinates), on curved worlds world coordinates relative to the camera.
struct CircularWave {
    float amplitude;
    float radius;
    float k;              // 2 pi / wavelength
    float halfWavelength; // a quarter of the wavelength
    vec3 position;
};
struct KelvinWake {
    float amplitude;
    vec3 position;        // a point the ship passed
    vec3 shipPosition;    // the ship now
};
struct PropWash {
    vec3 deltaPos;        // from this segment's newer end back to the older one
    vec3 propPosition;    // the newer end
    float washWidth;
    float distFromSource; // how far the ship has moved on since the segment was laid
    float washLength;     // the distance the ship has travelled in all
};
#if MAX_CIRCULAR_WAVES > 0
uniform CircularWave circularWaves[MAX_CIRCULAR_WAVES];
#endif
#if MAX_KELVIN_WAKES > 0
uniform KelvinWake wakes[MAX_KELVIN_WAKES];
#endif
#if MAX_PROP_WASHES > 0
uniform PropWash washes[MAX_PROP_WASHES];
#endif
uniform int doWakes;
uniform float washLength;  // the length over which a propeller wash fades out
#ifdef KELVIN_WAKES
uniform sampler2D displacementTexture; // Kelvin wake interference: normal in rgb, height in a
#endif

#ifdef WAVORA_GERSTNER
#ifndef MAX_WAVES
#define MAX_WAVES 16
#endif
// The Gerstner waves; the first numWaves elements are in use.
struct Wave {
    float frequency;   // wave number k
    float phaseSpeed;  // angular frequency
    float amplitude;
    float steepness;   // Gerstner steepness Q
    vec2 direction;    // travel direction in the local (east, north) plane
};
uniform Wave waves[MAX_WAVES];
uniform int numWaves;
uniform float time;
#else
// The FFT fields: displacement (x, y, height) and slope/foam (dh/dx, dh/dy, foam), one patch of
// textureSize world units, repeating.
uniform sampler2D displacementMap;
uniform vec2 textureSize;
uniform vec2 fftGridSize; // texels of the two fields along x and y
uniform float time;

// The size of one FFT grid cell on the sea (world units along x and y).
vec2 FFTCellSize()
{
    vec2 texels = fftGridSize.x > 0.0 && fftGridSize.y > 0.0 ? fftGridSize : vec2(128.0);
    return textureSize / texels;
}
#endif

// The height of the circular waves at p (wake space) and its horizontal gradient.
float CircularWaveHeight(vec3 p, vec3 up, out vec3 gradient)
{
    float height = 0.0;
    gradient = vec3(0.0);
#if MAX_CIRCULAR_WAVES > 0
    for (int i = 0; i < MAX_CIRCULAR_WAVES; ++i) {
        float amplitude = circularWaves[i].amplitude;
        float quarter = circularWaves[i].halfWavelength;
        if (amplitude == 0.0 || quarter <= 0.0) continue;
        vec3 d = p - circularWaves[i].position;
        d -= up * dot(d, up);
        float dist = length(d);
        float offset = dist - circularWaves[i].radius;
        // One crest on the ring and a trough either side, fading out half a wavelength away.
        if (dist > 0.0 && abs(offset) < 2.0 * quarter) {
            float phase = circularWaves[i].k * offset;
            float window = 1.0 - smoothstep(quarter, 2.0 * quarter, abs(offset));
            height += amplitude * cos(phase) * window;
            gradient += (d / dist) * (-amplitude * circularWaves[i].k * sin(phase) * window);
        }
    }
#endif
    return height;
}

#ifdef KELVIN_WAKES
// The V-shaped Kelvin wakes at p (wake space): the interference texture laid out behind each ship
// inside the Kelvin angle (about 19.5 degrees), strongest on the arms. Each element stands for the
// stretch of the track around its own point. Returns the height; gradient gets its slope.
float KelvinWakeHeight(vec3 p, vec3 up, out vec3 gradient)
{
    float height = 0.0;
    float weights = 0.0;
    gradient = vec3(0.0);
#if MAX_KELVIN_WAKES > 0
    float tile = max(washLength * 0.05, 1.0);
    for (int i = 0; i < MAX_KELVIN_WAKES; ++i) {
        float amplitude = wakes[i].amplitude;
        if (amplitude == 0.0) continue;
        vec3 toShip = wakes[i].shipPosition - wakes[i].position;
        toShip -= up * dot(toShip, up);
        float trail = length(toShip);
        if (trail < 1e-3) continue;
        vec3 forward = toShip / trail;
        vec3 side = cross(up, forward);
        vec3 r = p - wakes[i].shipPosition;
        float behind = -dot(r, forward);
        float lateral = dot(r, side);
        if (behind <= 0.0 || behind > 2.0 * trail) continue;
        float ratio = abs(lateral) / behind;
        float wedge = 1.0 - smoothstep(0.30, 0.37, ratio);
        float arms = 0.4 + 0.6 * smoothstep(0.15, 0.33, ratio);
        float along = (behind - trail) / (0.5 * trail);
        float w = exp(-along * along);
        weights += w;
        // The wake texture is clamped at its edges; the pattern repeats through the coordinates.
        vec2 uv = vec2(lateral, behind) / tile;
        vec4 t = WV_STAGE_TEX2D_WRAP(displacementTexture, uv);
        float a = amplitude * w * wedge * arms;
        height += a * (t.a * 2.0 - 1.0);
        // The texture's normal belongs to a tile ten times as wide as its height range.
        vec3 n = t.rgb * 2.0 - 1.0;
        vec2 s = -n.xy / max(n.z, 0.1) * (2.0 * a) / (0.1 * tile);
        gradient += side * s.x + (-forward) * s.y;
    }
#endif
    float norm = 1.0 / max(weights, 1.0);
    gradient *= norm;
    return height * norm;
}
#endif

// ---------------------------------------------------------------------------------------------

// Body of the Direct3D ocean effects (grid and patch, FFT and Gerstner, flat and ellipsoid
// worlds), for Direct3D 9 and 11 alike.
//
// Source of the generated effect files: the build writes each of them as its own header comment
// and WAVORA_* defines, then this text with the shared parts inserted at the include lines. It
// draws the same sea as the OpenGL shaders (ocean-vertex.glsl, ocean-fragment.glsl): keep the two
// in step.

// @include effect-dialect.fxh

#ifndef MAX_KELVIN_WAKES
#define MAX_KELVIN_WAKES 25
#endif
#ifndef MAX_CIRCULAR_WAVES
#define MAX_CIRCULAR_WAVES 25
#endif
#ifndef MAX_PROP_WASHES
#define MAX_PROP_WASHES 25
#endif
// The wake arrays always exist (the wake manager looks them up), with one unused element at least.
#if MAX_KELVIN_WAKES > 0
#define WV_KELVIN_WAKES MAX_KELVIN_WAKES
#else
#define WV_KELVIN_WAKES 1
#endif
#if MAX_CIRCULAR_WAVES > 0
#define WV_CIRCULAR_WAVES MAX_CIRCULAR_WAVES
#else
#define WV_CIRCULAR_WAVES 1
#endif
#if MAX_PROP_WASHES > 0
#define WV_PROP_WASHES MAX_PROP_WASHES
#else
#define WV_PROP_WASHES 1
#endif
#ifndef MAX_WAVES
#ifdef DX9
#define MAX_WAVES 8
#else
#define MAX_WAVES 16
#endif
#endif

// Shader model 3 gives every scalar, vector and structure member a float4 constant register of its
// own (vs_3_0: 256, ps_3_0: 224), so with the wake arrays at their full length a stage cannot read
// all of them. Under DX9 each array is read by one stage only:
//   - the vertex stage evaluates the circular waves (heights and slopes; the slopes reach the pixel
//     stage interpolated) and, for FFT seas, the Kelvin wakes the same way;
//   - the pixel stage evaluates the propeller washes (foam), but for Gerstner seas with Kelvin
//     wakes: their vertex stage holds the wave table, so their pixel stage takes the Kelvin wakes
//     (their slopes; they displace no vertex there) in place of the washes, as the two arrays
//     together leave no registers for the rest of the pixel stage.
// The propeller wash then churns no vertices under DX9.
//
// Feature level 9 shaders (DX10LEVEL9) are shader model 2 class: the vertex stage samples no
// texture and has 256 instruction slots, the pixel stage has 32 constant registers (literals
// included) and eight inputs, SV_Position one of them. There the FFT sea takes no displacement
// (its slopes and foam come from the wave fields in the pixel stage), the water depth comes from
// the floor plane, the circular waves are the only wakes (none on Gerstner seas), there are no
// breakers, and the pixel stage takes the world axes, the planar reflection coordinates and the
// wave and wake slopes from the vertex stage.
#if defined(DX9)
#define WV_WAKE_SLOPES_PER_VERTEX 1
#if defined(WAVORA_GERSTNER)
// The Gerstner pixel stage reads the wave table: it takes the planar reflection's coordinates from
// the vertex stage instead of the map's matrix.
#define WV_PLANAR_PER_VERTEX 1
#endif
#if defined(WAVORA_GERSTNER) && defined(KELVIN_WAKES)
#define WV_KELVIN_PER_PIXEL 1
#else
#if defined(KELVIN_WAKES)
#define WV_KELVIN_PER_VERTEX 1
#endif
#define WV_WASHES_PER_PIXEL 1
#endif
#elif defined(DX10LEVEL9)
#define WV_LEVEL9 1
#define WV_WAKE_SLOPES_PER_VERTEX 1
#define WV_FRAME_PER_VERTEX 1
#ifdef WAVORA_GERSTNER
// The wave table fills the Gerstner vertex stage's 256 instruction slots: no wakes there.
#define WV_NO_CIRCULAR_WAVES 1
#endif
// Textures are read in the pixel stage only, which has no explicit level of detail: the footprint
// picks it (the textures read at level 0 are the FFT displacement map, which has that level only,
// and the planar reflection).
#undef WV_SAMPLE_LOD
#define WV_SAMPLE_LOD(t, s, uv, lod) t.Sample(s, uv)
#else
#define WV_WASHES_PER_PIXEL 1
#define WV_KELVIN_PER_VERTEX 1
#define WV_KELVIN_PER_PIXEL 1
#define WV_CHURN_PER_VERTEX 1
#endif

// Pixel shader model 3 cannot index constant registers: a loop over an array (the washes, the
// Gerstner waves, the Kelvin wakes) that the compiler keeps as a loop reads each element through a
// chain of comparisons against every index, and each index is a literal of its own (a register for
// every four elements). Written out element by element, the pixel stage reads the elements
// directly; their terms go through WV_VARY, or each copy would take preshader registers.
#if defined(DX9)
#define WV_PS_WASH_LOOP [unroll]
#define WV_PS_WAVE_LOOP [unroll]
#if defined(WV_KELVIN_PER_PIXEL)
#define WV_PS_KELVIN_LOOP [unroll]
#endif
#endif
#ifndef WV_PS_WASH_LOOP
#define WV_PS_WASH_LOOP
#endif
#ifndef WV_PS_WAVE_LOOP
#define WV_PS_WAVE_LOOP
#endif
#ifndef WV_PS_KELVIN_LOOP
#define WV_PS_KELVIN_LOOP
#endif

// ---------------------------------------------------------------------------------------------
// Effect variables. Matrices take points as row vectors (mul(p, M)); 3x3 frames sit in the upper
// left of their 4x4 matrices. Top-level vectors are float4 (the library sets four components).

// Frame and view. Positions are world coordinates relative to the camera, except on the flat
// worlds' patch effects, whose host geometry lives in absolute world coordinates.
#ifdef WV_LEVEL9
// A feature level 9 vertex program that indexes the constant buffer maps it onto its registers one
// for one from the buffer's start, and Microsoft's compiler (6.3.9600) then also places an unused
// all-zero literal (def) on one of the first registers (c2-c6 here), over what the buffer holds
// there. No program reads these eight, so the matrices below stay out of its way.
float4 level9Reserved[8];
#endif
float4x4 modelview;                 // the camera's rotation (and, for flat worlds, translation)
float4x4 projection;
float4x4 invModelviewProj;          // screen to camera-relative world
float4x4 gridScale;                 // the projector: grid square to screen
float4x4 basis;                     // world to local (east, north, up)
float4x4 invBasis;                  // local to world
float4x4 cubeMapMatrix;             // world directions to environment-map directions
float4x4 planarReflectionMapMatrix; // (ndc x, ndc y, 1) to planar-reflection (s, t, q)
float4x4 heightMapMatrix;           // world to height-map coordinates
float4x4 modelMatrix;               // the host geometry's object-to-world transform (patch)

float4 plane;              // flat: the sea-level plane (n, -level); curved: (normal, camera height)
float4 cameraPos;          // the camera in world coordinates
float4 radii;              // the sea-level ellipsoid
float4 oneOverRadii;
float4 north;              // the local frame at the camera
float4 east;
float4 northPole;          // the polar axis
float4 referenceLocation;  // keeps the wave coordinates small and fixed to the world
float4 floorPlanePoint;    // the sea floor below the camera, in world coordinates
float4 floorPlaneNormal;
float4 fogColor;

float gridSize;            // grid vertices per side
float antiAliasing;        // widens the footprint that fades out aliasing displacement
float fogDensity;          // 3.912 / visibility, on the camera's side of the water
float fogDensityBelow;     // 3.912 / visibility under water
float planarHeight;        // above this altitude the planar reflection fades out
float planarAdjust;        // curvature drop over which the planar reflection fades out
float depthOffset;         // shifts the surface's depth (normalised device units)
float seaLevel;
float planarReflectionBlend = 1.0;
bool hasHeightMap;         // the sea-floor height map (world heights) on heightMap
WV_TEXTURE2D(heightMap, heightMapSampler, CLAMP);

// Waves rearing up on a shelving shore.
float kexp;
float breakerWavelength;
float breakerWavelengthVariance;
float breakerAmplitude;
float breakerPhaseConstant;
float surgeDepth;
float steepnessVariance;
float4 breakerDirection;

// Lighting.
float4 L;                  // towards the light
float4 lightColor;
float4 ambientColor;
float4 refractColor;       // light scattered out of the body of the water
float shininess;
float foamScale;           // world size of one repeat of the foam texture
float foamBlend;
float planarReflectionDisplacementScale;
bool hasEnvMap;
bool hasPlanarReflectionMap;
WV_TEXTURECUBE(cubeMap, cubeMapSampler);
WV_TEXTURE2D(planarReflectionMap, planarReflectionMapSampler, CLAMP);
WV_TEXTURE2D(foamTex, foamTexSampler, WRAP);
WV_TEXTURE2D(noiseTex, noiseTexSampler, WRAP);
WV_TEXTURE2D(washTex, washTexSampler, WRAP);

// Wakes, filled by the wake manager nearest first; unused elements hold amplitude (or width) 0.
// Positions (float3: the library sets x, y, z) live in "wake space": on flat worlds the local frame (x east, y north, z up, absolute
// coordinates), on curved worlds world coordinates relative to the camera.
// Each vector shares its register with the scalar after it, which keeps the arrays small enough
// for shader model 3's constant registers.
struct CircularWave {
    float3 position;
    float amplitude;
    float radius;
    float k;              // 2 pi / wavelength
    float halfWavelength; // a quarter of the wavelength
};
struct KelvinWake {
    float3 position;      // a point the ship passed
    float amplitude;
    float3 shipPosition;  // the ship now
};
struct PropWash {
    float3 deltaPos;      // from this segment's newer end back to the older one
    float washWidth;
    float3 propPosition;  // the newer end
    float distFromSource; // how far the ship has moved on since the segment was laid
    float washLength;     // the distance the ship has travelled in all
};
CircularWave circularWaves[WV_CIRCULAR_WAVES];
bool doWakes;
float washLength = 1000.0;  // the length over which a propeller wash fades out
WV_TEXTURE2D(displacementTexture, displacementTextureSampler, WRAP); // Kelvin wake interference

#ifdef WAVORA_GERSTNER
// The Gerstner waves; the first numWaves elements are in use.
struct Wave {
    float frequency;   // wave number k
    float phaseSpeed;  // angular frequency
    float amplitude;
    float steepness;   // Gerstner steepness Q
    float2 direction;  // travel direction in the local (east, north) plane
};
Wave waves[MAX_WAVES];
int numWaves;
float time;
#else
// The FFT fields: displacement (x, y, height) and slope/foam (dh/dx, dh/dy, foam), one patch of
// textureSize world units, repeating.
float4 textureSize = float4(512.0, 512.0, 0.0, 0.0);
float4 fftGridSize;              // texels of the two fields along x and y (0: 128)
float time;
float noiseAmplitude;            // slope of the detail noise far away
float invNoiseDistance;          // the detail noise fades in over this distance
float invDampingDistance;        // displacement fades out with distance
float textureLODBias;
float foamJacobian = 0.3;        // crests whose Jacobian falls below this break into whitecaps
float foamDeviation;             // how far that Jacobian strays from 1 over the sea
float4 foamDirection = float4(0.0, 1.0, 0.0, 0.0); // the waves' direction (east, north): foam streaks along it
WV_TEXTURE2D(displacementMap, displacementMapSampler, WRAP);
WV_TEXTURE2D(slopeFoamMap, slopeFoamMapSampler, WRAP);
#endif

// Shader model 3 effects work out every expression of effect variables alone once per draw (a
// preshader) and hand each result to the shader in a constant register of its own, one for every
// scalar, and once more for every copy of a function the compiler wrote out. Under DX9 the shader
// model 3 stages read the effect variables below through copies multiplied by a 1 that only the
// shader knows (WV_VARY_CONSTANTS, first in each stage), so the shaders work such terms out
// themselves from the variables' own registers; WV_VARY does the same for one term (array
// elements). The pixel shader model 2 stage, which has the registers but not the instruction slots
// for that, reads plain copies (WV_PLAIN_CONSTANTS).
#if defined(DX9)
#define WV_VARIED_FLOAT4S(X) X(plane) X(cameraPos) X(radii) X(oneOverRadii) X(north) X(east) \
    X(northPole) X(referenceLocation) X(floorPlanePoint) X(floorPlaneNormal) X(fogColor) \
    X(breakerDirection) X(L) X(lightColor) X(ambientColor) X(refractColor)
#define WV_VARIED_FLOATS(X) X(gridSize) X(antiAliasing) X(fogDensity) X(fogDensityBelow) \
    X(planarHeight) X(planarAdjust) X(seaLevel) X(planarReflectionBlend) X(kexp) \
    X(breakerWavelength) X(breakerWavelengthVariance) X(breakerAmplitude) X(breakerPhaseConstant) \
    X(surgeDepth) X(steepnessVariance) X(shininess) X(foamScale) X(foamBlend) \
    X(planarReflectionDisplacementScale) X(time)
#ifdef WAVORA_FFT
#define WV_VARIED_FFT_FLOAT4S(X) X(textureSize) X(fftGridSize) X(foamDirection)
#define WV_VARIED_FFT_FLOATS(X) X(noiseAmplitude) X(invNoiseDistance) X(invDampingDistance) \
    X(textureLODBias) X(foamJacobian) X(foamDeviation)
#else
#define WV_VARIED_FFT_FLOAT4S(X)
#define WV_VARIED_FFT_FLOATS(X)
#endif
#define WV_DECLARE_FLOAT4(name) static float4 wv_##name;
#define WV_DECLARE_FLOAT(name) static float wv_##name;
#define WV_ASSIGN(name) wv_##name = name * one;
WV_VARIED_FLOAT4S(WV_DECLARE_FLOAT4)
WV_VARIED_FLOATS(WV_DECLARE_FLOAT)
WV_VARIED_FFT_FLOAT4S(WV_DECLARE_FLOAT4)
WV_VARIED_FFT_FLOATS(WV_DECLARE_FLOAT)
static float wv_one;
void WvVaryConstants(float one)
{
    wv_one = one;
    WV_VARIED_FLOAT4S(WV_ASSIGN)
    WV_VARIED_FLOATS(WV_ASSIGN)
    WV_VARIED_FFT_FLOAT4S(WV_ASSIGN)
    WV_VARIED_FFT_FLOATS(WV_ASSIGN)
}
#undef WV_ASSIGN
#define WV_ASSIGN(name) wv_##name = name;
void WvPlainConstants()
{
    wv_one = 1.0;
    WV_VARIED_FLOAT4S(WV_ASSIGN)
    WV_VARIED_FLOATS(WV_ASSIGN)
    WV_VARIED_FFT_FLOAT4S(WV_ASSIGN)
    WV_VARIED_FFT_FLOATS(WV_ASSIGN)
}
#define plane wv_plane
#define cameraPos wv_cameraPos
#define radii wv_radii
#define oneOverRadii wv_oneOverRadii
#define north wv_north
#define east wv_east
#define northPole wv_northPole
#define referenceLocation wv_referenceLocation
#define floorPlanePoint wv_floorPlanePoint
#define floorPlaneNormal wv_floorPlaneNormal
#define fogColor wv_fogColor
#define breakerDirection wv_breakerDirection
#define L wv_L
#define lightColor wv_lightColor
#define ambientColor wv_ambientColor
#define refractColor wv_refractColor
#define gridSize wv_gridSize
#define antiAliasing wv_antiAliasing
#define fogDensity wv_fogDensity
#define fogDensityBelow wv_fogDensityBelow
#define planarHeight wv_planarHeight
#define planarAdjust wv_planarAdjust
#define seaLevel wv_seaLevel
#define planarReflectionBlend wv_planarReflectionBlend
#define kexp wv_kexp
#define breakerWavelength wv_breakerWavelength
#define breakerWavelengthVariance wv_breakerWavelengthVariance
#define breakerAmplitude wv_breakerAmplitude
#define breakerPhaseConstant wv_breakerPhaseConstant
#define surgeDepth wv_surgeDepth
#define steepnessVariance wv_steepnessVariance
#define shininess wv_shininess
#define foamScale wv_foamScale
#define foamBlend wv_foamBlend
#define planarReflectionDisplacementScale wv_planarReflectionDisplacementScale
#define time wv_time
#define textureSize wv_textureSize
#define fftGridSize wv_fftGridSize
#define foamDirection wv_foamDirection
#define noiseAmplitude wv_noiseAmplitude
#define invNoiseDistance wv_invNoiseDistance
#define invDampingDistance wv_invDampingDistance
#define textureLODBias wv_textureLODBias
#define foamJacobian wv_foamJacobian
#define foamDeviation wv_foamDeviation
#define WV_VARY_CONSTANTS(one) WvVaryConstants(one)
#define WV_PLAIN_CONSTANTS WvPlainConstants()
#define WV_VARY(x) ((x) * wv_one)
#else
#define WV_VARY_CONSTANTS(one)
#define WV_PLAIN_CONSTANTS
#define WV_VARY(x) (x)
#endif
#define WV_WASH_LENGTH WV_VARY(washLength)

#ifdef WAVORA_FFT
// The size of one FFT grid cell on the sea (world units along x and y).
float2 FFTCellSize()
{
    float2 texels = fftGridSize.x > 0.0 && fftGridSize.y > 0.0 ? fftGridSize.xy : float2(128.0, 128.0);
    return textureSize.xy / texels;
}
#endif

// The wake arrays feature level 9 does not read come last: a feature level 9 vertex stage that
// indexes a constant buffer takes that buffer's registers from its start up to the last one it
// reads, and the wave table must not lie beyond them.
KelvinWake wakes[WV_KELVIN_WAKES];
PropWash washes[WV_PROP_WASHES];

// The noise and wash textures hold values 0..1 as bytes 0..127 (the OpenGL renderers upload them
// as signed bytes); Direct3D reads them as unsigned normalised bytes, 0..127/255.
static const float kByteHalfRange = 255.0 / 127.0;

// The tangent of the slope below which rays that miss the sea are turned: well below a pixel.
static const float kHorizonSlope = 2e-5;

// ---------------------------------------------------------------------------------------------
// Frames.
float3 ToLocal(float3 v) { return mul(v, (float3x3)basis); }
// basis is a rotation, so local to world is its transpose: one matrix serves both ways.
float3 ToWorld(float3 v) { return mul((float3x3)basis, v); }

// The camera's height above the sea.
float CameraHeight()
{
#ifdef WAVORA_ELLIPSOID
    return plane.w;
#else
    return dot(plane.xyz, cameraPos.xyz) + plane.w;
#endif
}

// ---------------------------------------------------------------------------------------------
// Wakes shared by both stages. Each returns the height at p (wake space) and its gradient.
float CircularWaveHeight(float3 p, float3 up, out float3 gradient)
{
    float height = 0.0;
    gradient = float3(0.0, 0.0, 0.0);
    for (int i = 0; i < WV_CIRCULAR_WAVES; ++i) {
        float amplitude = circularWaves[i].amplitude;
        float quarter = circularWaves[i].halfWavelength;
#ifndef WV_LEVEL9
        // (The ring test below passes over these too; feature level 9 saves the slots.)
        if (amplitude == 0.0 || quarter <= 0.0) continue;
#endif
        float3 d = p - circularWaves[i].position;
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
    return height;
}

#ifdef KELVIN_WAKES
// The V-shaped Kelvin wakes: the interference texture laid out behind each ship inside the
// Kelvin angle (about 19.5 degrees), strongest on the arms.
float KelvinWakeHeight(float3 p, float3 up, bool vertexStage, float fadeLength, out float3 gradient)
{
    float height = 0.0;
    float weights = 0.0;
    gradient = float3(0.0, 0.0, 0.0);
    // Twice the texture tile's world size, max(washLength / 20, 1), spelt with the constants the
    // other terms use (each distinct constant takes register space).
    float span = max(fadeLength * 0.1, 2.0);
    WV_PS_KELVIN_LOOP for (int i = 0; i < WV_KELVIN_WAKES; ++i) {
        float amplitude = WV_VARY(wakes[i].amplitude);
        if (amplitude == 0.0) continue;
        float3 toShip = WV_VARY(wakes[i].shipPosition) - wakes[i].position;
        toShip -= up * dot(toShip, up);
        float trail = length(toShip);
        if (trail < 1e-3) continue;
        float3 forward = toShip / trail;
        float3 side = cross(up, forward);
        float3 r = p - wakes[i].shipPosition;
        float behind = -dot(r, forward);
        float lateral = dot(r, side);
        if (behind <= 0.0 || behind > 2.0 * trail) continue;
        float ratio = abs(lateral) / behind;
        float wedge = 1.0 - smoothstep(0.30, 0.37, ratio);
        float arms = 1.0 - 0.6 * (1.0 - smoothstep(0.15, 0.33, ratio));  // 0.4 + 0.6 s, no new constant
        float along = (behind - trail) / (0.5 * trail);
        float w = exp(-along * along);
        weights += w;
        float2 uv = float2(lateral, behind) * 2.0 / span;
        float4 t = WV_SAMPLE_LOD(displacementTexture, displacementTextureSampler, uv, 0.0);
        float a = amplitude * w * wedge * arms;
        height += a * (t.a * 2.0 - 1.0);
        // The texture's normal belongs to a tile ten times as wide as its height range.
        float3 n = t.rgb * 2.0 - 1.0;
        float2 s = -n.xy / max(n.z, 0.1) * (4.0 * a) / (0.1 * span);
        gradient += side * s.x - forward * s.y;
    }
    float norm = 1.0 / max(weights, 1.0);
    gradient *= norm;
    return height * norm;
}
#endif

// ---------------------------------------------------------------------------------------------
// Vertex stage.
struct VSOutput {
    float4 position : WV_SV_POSITION;
    float3 rel : TEXCOORD0;     // the displaced surface point, camera-relative world coordinates
#ifndef WV_LEVEL9
    float3 local : TEXCOORD1;   // the same point in wake space (feature level 9 takes every wake
                                // from the vertex stage and has eight inputs, SV_Position one of them)
#endif
    float2 tex : TEXCOORD2;     // wave coordinates (local east, north) of the undisplaced point
    float4 misc : TEXCOORD3;    // water depth, wave height, breaker foam, curved world (1) or flat (0)
#if defined(WV_FRAME_PER_VERTEX)
    float4 clip : TEXCOORD4;    // planar-reflection s, t, q (the map matrix applied); planar weight
    float3 upW : TEXCOORD6;     // the local frame's up and east axes in world coordinates
    float3 eastW : TEXCOORD7;
#elif defined(WV_PLANAR_PER_VERTEX)
    float4 clip : TEXCOORD4;    // planar-reflection s, t, q; planar weight x planarReflectionBlend, 0 without the map
#else
    float4 clip : TEXCOORD4;    // clip-space x, y, w (planar reflection look-ups); planar weight
#endif
#ifdef WV_WAKE_SLOPES_PER_VERTEX
    float4 wake : TEXCOORD5;    // wake slopes (local east, north); Gerstner wave slopes
#endif
};

#ifndef WAVORA_PATCH
float3 RayPoint(float2 ndc, float z)
{
    float4 p = mul(float4(ndc, z, 1.0), invModelviewProj);
#ifdef WAVORA_ELLIPSOID
    return p.xyz / p.w;
#else
    // Flat worlds keep the camera's translation in modelview: back to camera-relative.
    return p.xyz / p.w - cameraPos.xyz;
#endif
}

// The screen point of a grid point.
float2 ScreenPoint(float2 g)
{
    float4 s = mul(float4(g, 0.0, 1.0), gridScale);
    return s.xy / s.w;
}

// How many times further than the drawn point the sea point of the last ray lies (1 unless it
// was pulled inside the far plane): the pixel stage filters the true point's sea, or every row
// pulled onto the far plane would draw the same sea as vertical streaks under the horizon.
static float beyondFar = 1.0;

// Pulls a point that lies beyond the far plane back along its ray from the camera to just inside
// it: it keeps its place on screen, so the sea still reaches the horizon. True when it moved.
#if defined(DX9)
// Depth in view along the far plane's normal, which three of the far plane's points give: worked
// out once per draw, it takes one constant register where modelview's depth column takes three.
static float3 wv_depthAxis;
float3 FarPlanePoint(float2 ndc)
{
    float4 p = mul(float4(ndc, 1.0, 1.0), invModelviewProj);
    return p.xyz / p.w;
}
void SetDepthAxis()
{
    float3 origin = FarPlanePoint(float2(0.0, 0.0));
    wv_depthAxis = cross(FarPlanePoint(float2(1.0, 0.0)) - origin, FarPlanePoint(float2(0.0, 1.0)) - origin);
}
#define WV_VIEW_DEPTH(p) dot(p, wv_depthAxis)
#else
#define WV_VIEW_DEPTH(p) mul(float4(p, 0.0), modelview).z
#endif

// The point lands at nine tenths of the far plane's depth, not on it: the depth buffer's last
// steps before the far plane are a few millionths of its range, where rounding would let a sky
// drawn at the far plane win the depth test against the farthest sea (with the near plane a
// hundred thousandth of the far plane's distance, nine tenths leaves about twenty steps of a
// 24-bit buffer).
// (One exit: with branches kept as branches, an early return leaves the compiler unsure the
// caller's outputs are written on every path.)
bool KeepInsideFarPlane(inout float3 p, float3 farPoint)
{
    float depth = WV_VIEW_DEPTH(p);
    float farDepth = WV_VIEW_DEPTH(farPoint);
    bool beyond = abs(depth) > abs(farDepth) * 0.9;
    beyondFar = beyond ? depth / (0.9 * farDepth) : 1.0;
    if (beyond) p *= 0.9 * farDepth / depth;
    return beyond;
}
#endif

#ifdef WAVORA_ELLIPSOID
// The local radius of curvature below the camera.
float LocalRadius()
{
    float3 n = plane.xyz;
#ifdef WV_LEVEL9
    return 0.5 * (length(radii.xyz * n) + 1.0 / max(length(n * oneOverRadii.xyz), 1e-20));
#else
    return 0.5 * (length(radii.xyz * n) + 1.0 / max(length(n / radii.xyz), 1e-20));
#endif
}

// The centre of the local sphere of curvature, relative to the camera.
float3 LocalCentre()
{
    return -plane.xyz * (LocalRadius() + plane.w);
}
#endif

// Any unit vector perpendicular to n (the axis crossed with n is at least 30 degrees off it).
float3 AnyPerpendicular(float3 n)
{
    return normalize(cross(n, abs(n.x) < 0.5 ? float3(1.0, 0.0, 0.0) : float3(0.0, 1.0, 0.0)));
}

#ifndef WAVORA_PATCH
#ifdef WAVORA_ELLIPSOID
// The sea point seen through a screen point. A ray that passes over the curved sea is turned
// down onto the horizon. Returns true when the point was moved (it then takes no displacement).
bool SurfaceHit(float2 ndc, out float3 hit)
{
    float3 nearPoint = RayPoint(ndc, 0.0);
    float3 farPoint = RayPoint(ndc, 1.0);
    float3 dir = normalize(farPoint - nearPoint);
    float3 n = plane.xyz;
    float h = plane.w;
    float radius = LocalRadius();
    float b = (radius + h) * dot(dir, n);
    float c = h * (2.0 * radius + h);
    float disc = b * b - c;
    bool moved = false;
    float t;
    if (h >= 0.0) {
        if (b < 0.0 && disc >= 0.0) {
            t = c / (-b + sqrt(disc));
        } else {
            float3 level = dir - n * dot(dir, n);
            float len = length(level);
            level = len > 1e-3 ? level / len : AnyPerpendicular(n);
            float tangent = sqrt(max(c, 0.0));
            dir = level * (radius / (radius + h)) - n * (tangent / (radius + h));
            t = tangent;
            moved = true;
        }
    } else {
        float root = sqrt(max(disc, 0.0));
        t = b > 0.0 ? -c / (b + root) : root - b;
    }
    hit = dir * t;
    if (KeepInsideFarPlane(hit, farPoint)) moved = true;
    return moved;
}
#else
// True when the last ray missed the sea and was turned down to the horizon.
static bool turnedRay = false;

// The sea point seen through a screen point. A ray that never meets the sea is turned down (or,
// from below the water, up) to just short of the horizon. Returns true when the point was moved.
bool SurfaceHit(float2 ndc, out float3 hit)
{
    float3 nearPoint = RayPoint(ndc, 0.0);
    float3 farPoint = RayPoint(ndc, 1.0);
    float3 dir = farPoint - nearPoint;
    float3 up = plane.xyz;
    float cameraHeight = CameraHeight();
    float side = cameraHeight >= 0.0 ? 1.0 : -1.0;
    float height = dot(up, nearPoint) + cameraHeight;
    float rise = dot(up, dir);
    bool moved = false;
    if (side * rise >= 0.0) {
        float3 level = dir - up * rise;
        float len = length(level);
        if (len <= 0.0) {
            level = AnyPerpendicular(up);
            len = 1.0;
        }
        dir = level - up * (side * kHorizonSlope * len);
        rise = dot(up, dir);
        moved = true;
    }
    turnedRay = moved;
    hit = nearPoint + dir * (-height / rise);
    if (KeepInsideFarPlane(hit, farPoint)) moved = true;
    return moved;
}
#endif
#endif

// Depth of the water below a surface point, along the local up direction: down to the height
// map's floor where it covers the point, else down to the floor plane.
float WaterDepth(float3 world, float3 rel, float3 up)
{
    float facing = dot(up, floorPlaneNormal.xyz);
    float depth = abs(facing) > 0.1
        ? dot(rel + (cameraPos.xyz - floorPlanePoint.xyz), floorPlaneNormal.xyz) / facing
        : 10000.0;
#ifndef WV_LEVEL9
    if (hasHeightMap) {
        float4 h = mul(float4(world, 1.0), heightMapMatrix);
        if (all(h.xy >= float2(0.0, 0.0)) && all(h.xy <= float2(1.0, 1.0))) {
            depth = seaLevel - WV_SAMPLE_LOD(heightMap, heightMapSampler, h.xy, 0.0).r;
        }
    }
#endif
    return depth;
}

#ifdef BREAKING_WAVES
// Waves rearing up on a shelving shore: their height and a foam amount. (One exit, as above.)
float BreakerHeight(float2 waveCoords, float depth, out float foam)
{
    foam = 0.0;
    float height = 0.0;
    if (hasHeightMap && breakerAmplitude > 0.0 && breakerWavelength > 0.0 && kexp > 0.0) {
        float d = max(depth, 1.0);
        float m = max(d, surgeDepth);
        float halfLength = 0.5 * breakerWavelength;
        float wavelength = breakerWavelength +
                           breakerWavelengthVariance * ((d - halfLength) / halfLength + (d + 10.0 * m));
        if (wavelength > 0.0) {
#ifdef WAVORA_ELLIPSOID
            // The wave coordinates follow east and north at the camera, the local frame's first axes.
            float2 direction = float2(dot(breakerDirection.xyz, east.xyz), dot(breakerDirection.xyz, north.xyz));
#else
            float2 direction = ToLocal(breakerDirection.xyz).xy;
#endif
            float x = dot(waveCoords, direction);
            float b = (sin(6.2831855 * x / wavelength + breakerPhaseConstant * time) + 1.0) * 0.5;
            float e = (1.0 + steepnessVariance) * (d - 0.5 * kexp) / (0.5 * kexp) + kexp;
            float crest = pow(max(b, 0.0), clamp(e, 0.25, 64.0));
            foam = smoothstep(0.75, 1.0, crest) * (1.0 - smoothstep(0.0, max(surgeDepth, 1.0), d));
            height = breakerAmplitude * crest;
        }
    }
    return height;
}
#endif

// Wave displacement in the local frame (east, north, up) at wave coordinates tex. footprint is
// the size of one grid cell on the sea (0 for host geometry), dist the distance to the camera.
float3 WaveDisplacement(float2 tex, float footprint, float dist)
{
#ifdef WAVORA_GERSTNER
    float3 d = float3(0.0, 0.0, 0.0);
    float steepness = 0.0;
    for (int i = 0; i < MAX_WAVES; ++i) {
        if (i >= numWaves) break;
        float k = waves[i].frequency;
        // A wave shorter than a few grid cells would only alias: fade it out.
        float wavelength = 6.2831853 / max(k, 1e-6);
        float fade = 1.0 - smoothstep(wavelength * 0.125, wavelength * 0.33, footprint);
        float amplitude = waves[i].amplitude * fade;
        float phase = k * dot(waves[i].direction, tex) + waves[i].phaseSpeed * time;
        d.z += amplitude * sin(phase);
        d.xy += waves[i].steepness * amplitude * waves[i].direction * cos(phase);
        steepness += waves[i].steepness * k * amplitude;
    }
    // Keep the crests from looping over.
    if (steepness > 0.95) d.xy *= 0.95 / steepness;
    return d;
#elif defined(WV_LEVEL9)
    return float3(0.0, 0.0, 0.0);
#else
    float3 d = WV_SAMPLE_LOD(displacementMap, displacementMapSampler, tex / textureSize.xy, 0.0).xyz;
    // The displacement texture has no mipmaps: fade it where a grid cell spans several texels,
    // and with distance.
    float2 cellSize = FFTCellSize();
    float texel = max(cellSize.x, cellSize.y);
    float fade = 1.0 - smoothstep(2.0 * texel, 6.0 * texel, footprint);
    float farRatio = dist * invDampingDistance;
    fade *= 1.0 / (1.0 + farRatio * farRatio);
    return d * fade;
#endif
}

#ifdef WAVORA_GERSTNER
// The Gerstner surface's slope (dh/d east, dh/d north), with waves much shorter than a pixel
// faded out.
float2 GerstnerSlope(float2 tex, float pixelSize)
{
    float3 n = float3(0.0, 0.0, 0.0);
    WV_PS_WAVE_LOOP for (int i = 0; i < MAX_WAVES; ++i) {
        if (i >= WV_VARY(numWaves)) break;
        float k = WV_VARY(waves[i].frequency);
        float wavelength = 6.2831853 / max(k, 1e-6);
        float fade = 1.0 - smoothstep(wavelength * 0.5, wavelength * 2.0, pixelSize);
        float amplitude = waves[i].amplitude * fade;
        float phase = k * dot(waves[i].direction, tex) + waves[i].phaseSpeed * time;
        n.xy += waves[i].direction * (k * amplitude * cos(phase));
        n.z += waves[i].steepness * k * amplitude * sin(phase);
    }
    return n.xy / max(1.0 - n.z, 0.1);
}

#ifdef WV_LEVEL9
// WaveDisplacement and GerstnerSlope in one pass over the wave table, for the 256 instruction
// slots of a feature level 9 vertex stage: the displacement, and the slope in slope.
float3 GerstnerWaves(float2 tex, float footprint, out float2 slope)
{
    float3 d = float3(0.0, 0.0, 0.0);
    float3 n = float3(0.0, 0.0, 0.0);
    float steepness = 0.0;
    for (int i = 0; i < MAX_WAVES; ++i) {
        if (i >= numWaves) break;
        float k = waves[i].frequency;
        // A wave shorter than a few grid cells would only alias: it fades out over the same
        // spans of cells per wavelength as there (1/8 to 1/3 of a wavelength for the
        // displacement, 1/2 to 2 for the slope), in linear ramps: 1 - (x - a) / (b - a).
        float cells = footprint * k * 0.15915494;
        float amplitude = waves[i].amplitude;
        float shown = amplitude * saturate(1.6097561 - cells * 4.8780488);
        float drawn = amplitude * k * saturate(1.3333333 - cells * 0.6666667);
        float s;
        float c;
        sincos(k * dot(waves[i].direction, tex) + waves[i].phaseSpeed * time, s, c);
        float q = waves[i].steepness;
        d += float3(waves[i].direction * (q * c), s) * shown;
        steepness += q * k * shown;
        n += float3(waves[i].direction * c, q * s) * drawn;
    }
    if (steepness > 0.95) d.xy *= 0.95 / steepness;
    slope = n.xy / max(1.0 - n.z, 0.1);
    return d;
}
#endif
#endif

#ifdef WAVORA_PATCH
VSOutput OceanVS(float3 vertex : POSITION)
#else
VSOutput OceanVS(float2 vertex : POSITION)
#endif
{
    // Any number the compiler cannot know ahead of the draw: 1 for every vertex.
#ifdef WAVORA_PATCH
    WV_VARY_CONSTANTS(vertex.x > 1e38 ? 0.0 : 1.0);
#else
    WV_VARY_CONSTANTS(vertex.x < -10000.0 ? 0.0 : 1.0); // grid points lie in -1..1
#endif
    bool moved = false;
    float footprint = 0.0;
#ifdef WAVORA_PATCH
    float4 object = mul(float4(vertex, 1.0), modelMatrix);
    float3 worldPoint = object.xyz / object.w;
#ifdef WAVORA_ELLIPSOID
    float3 rel = worldPoint;
#else
    float3 rel = worldPoint - cameraPos.xyz;
#endif
#else
#if defined(DX9)
    SetDepthAxis();
#endif
    float2 g = vertex;
    float3 rel;
    moved = SurfaceHit(ScreenPoint(g), rel);
    float beyond = beyondFar;
    float cell = 2.0 / max(gridSize - 1.0, 1.0);
#if !defined(WAVORA_ELLIPSOID) && !defined(WV_LEVEL9)
    if (turnedRay) {
        // A ray that missed the flat sea stands for the sea just under the horizon, which the
        // pixels of the horizon's row see: the sea half a grid cell (about a pixel) under it,
        // nearer or further than the point drawn inside the far plane. Not the sea at the turned
        // ray's own slope, thousands of times further away than the rows below: the horizon's
        // row would take a fog and a glint widened to nothing that no neighbouring row shares.
        float cellAngle = length(normalize(RayPoint(ScreenPoint(g + float2(0.0, cell)), 1.0)) -
                                 normalize(RayPoint(ScreenPoint(g), 1.0)));
        beyond = abs(CameraHeight()) / max(0.5 * cellAngle, kHorizonSlope) / length(rel);
    }
#endif
    if (!moved) {
        // The size of a grid cell on the sea, from the neighbouring grid points.
#ifdef WV_LEVEL9
        // Feature level 9 has not the slots to cast the neighbours' rays: the angle a cell spans
        // (the projector lays the grid square about over the screen), at this distance,
        // stretched by the view's slant onto the sea.
        footprint = cell / projection._22 * dot(rel, rel) /
                    max(abs(dot(rel, plane.xyz)), 0.02 * length(rel)) * antiAliasing;
#else
        float3 nextX;
        float3 nextY;
        SurfaceHit(ScreenPoint(g + float2(cell, 0.0)), nextX);
        SurfaceHit(ScreenPoint(g + float2(0.0, cell)), nextY);
        footprint = max(length(nextX - rel), length(nextY - rel)) * antiAliasing;
#endif
    }
#endif
    float dist = length(rel);

    // The local frame at the point and the wave coordinates.
#ifdef WAVORA_ELLIPSOID
    float3 upHere = normalize(rel - LocalCentre());
#ifdef WV_LEVEL9
    // The camera's east and north, which the wave coordinates follow (and the pixel stage's frame
    // there): feature level 9's vertex stage has not the instruction slots for the local ones.
    float3 eastHere = east.xyz;
    float3 northHere = north.xyz;
#else
    float3 eastHere = cross(northPole.xyz, upHere);
    eastHere = dot(eastHere, eastHere) > 1e-20 ? normalize(eastHere) : east.xyz;
    float3 northHere = cross(upHere, eastHere);
#endif
    float3 anchored = rel + referenceLocation.xyz;
    float2 tex = float2(dot(east.xyz, anchored), dot(north.xyz, anchored));
    float3 wakePoint = rel;
    float3 wakeUp = upHere;
    float3 wakeEast = eastHere;
    float3 wakeNorth = northHere;
    float3 world = cameraPos.xyz + rel;
    float curved = 1.0;
#else
    float3 upHere = ToWorld(float3(0.0, 0.0, 1.0));
    float3 eastHere = ToWorld(float3(1.0, 0.0, 0.0));
    float3 northHere = ToWorld(float3(0.0, 1.0, 0.0));
    float3 world = cameraPos.xyz + rel;
    float3 localPoint = ToLocal(world);
    float2 tex = localPoint.xy;
    float3 wakePoint = localPoint;
    float3 wakeUp = float3(0.0, 0.0, 1.0);
    float3 wakeEast = float3(1.0, 0.0, 0.0);
    float3 wakeNorth = float3(0.0, 1.0, 0.0);
    float curved = 0.0;
#endif

    float depth = WaterDepth(world, rel, upHere);
    float3 d = float3(0.0, 0.0, 0.0);
#if defined(WAVORA_GERSTNER) && defined(WV_LEVEL9)
    float2 waveSlope = float2(0.0, 0.0);
    if (!moved) d = GerstnerWaves(tex, footprint, waveSlope);
#else
    if (!moved) d = WaveDisplacement(tex, footprint, dist);
#endif
    float breakerFoam = 0.0;
#if defined(BREAKING_WAVES) && !defined(WV_LEVEL9)
    // (Feature level 9's vertex stage has not the instruction slots for the shore's waves.)
    if (!moved && surgeDepth > 0.0) {
        d.z *= min(surgeDepth, max(depth, 0.0)) / surgeDepth;
        d.z += BreakerHeight(tex, depth, breakerFoam);
    }
#endif
    float2 wakeSlope = float2(0.0, 0.0);
#if defined(DX9)
    if (doWakes) if (!moved) { // doWakes alone picks the branch: no constant register for it
#else
    if (!moved && doWakes) {
#endif
        float3 gradient;
#ifndef WV_NO_CIRCULAR_WAVES
        d.z += CircularWaveHeight(wakePoint, wakeUp, gradient);
#ifdef WV_WAKE_SLOPES_PER_VERTEX
        wakeSlope += float2(dot(gradient, wakeEast), dot(gradient, wakeNorth));
#endif
#endif
#if defined(KELVIN_WAKES) && defined(WV_KELVIN_PER_VERTEX)
        d.z += KelvinWakeHeight(wakePoint, wakeUp, true, WV_WASH_LENGTH, gradient);
#ifdef WV_WAKE_SLOPES_PER_VERTEX
        wakeSlope += float2(dot(gradient, wakeEast), dot(gradient, wakeNorth));
#endif
#endif
#if defined(PROPELLER_WASH) && defined(WV_CHURN_PER_VERTEX)
        // Churned water right behind the propellers.
        for (int i = 0; i < WV_PROP_WASHES; ++i) {
            float width = washes[i].washWidth;
            if (width <= 0.0) continue;
            float3 r = wakePoint - washes[i].propPosition;
            r -= wakeUp * dot(r, wakeUp);
            float nearSource = 1.0 - smoothstep(0.0, 3.0 * width, washes[i].distFromSource + length(r));
            if (nearSource <= 0.0) continue;
            float churn = (WV_SAMPLE_LOD(washTex, washTexSampler, tex / max(width, 1e-3), 0.0) * kByteHalfRange).r - 0.25;
            d.z += churn * 0.1 * width * nearSource;
        }
#endif
    }

    // The planar reflection holds for a low camera (and, on curved worlds, near it).
    float planar = 1.0 - smoothstep(0.5 * planarHeight, planarHeight, abs(CameraHeight()));
#if defined(WAVORA_ELLIPSOID) && !defined(WV_LEVEL9)
    // (Feature level 9's vertex stage has not the instruction slots for this fade.)
    float3 flatOffset = rel - plane.xyz * dot(rel, plane.xyz);
    float drop = dot(flatOffset, flatOffset) / (2.0 * LocalRadius());
    planar *= 1.0 - smoothstep(0.0, max(planarAdjust, 1e-3), drop);
#endif

    float3 displaced = rel + eastHere * d.x + northHere * d.y + upHere * d.z;
#ifdef WAVORA_ELLIPSOID
    float4 surface = float4(displaced, 1.0);
#else
    float4 surface = float4(cameraPos.xyz + displaced, 1.0);
#endif
#if defined(DX9)
    // One matrix to clip space with the depth's shift in it, worked out once per draw: it takes
    // fewer constant registers than the two matrices and the shift.
    float4x4 shift = float4x4(1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, depthOffset, 1.0);
    float4 clip = mul(surface, mul(mul(modelview, projection), shift));
#else
    float4 clip = mul(mul(surface, modelview), projection);
    clip.z += depthOffset * clip.w;
#endif

#if !defined(WAVORA_PATCH) && !defined(WV_LEVEL9)
    // A point pulled inside the far plane hands on the sea point it stands for (feature level 9
    // has not the instruction slots).
    float3 beyondOffset = rel * (beyond - 1.0);
    displaced += beyondOffset;
#ifdef WAVORA_ELLIPSOID
    tex += float2(dot(east.xyz, beyondOffset), dot(north.xyz, beyondOffset));
#else
    tex += ToLocal(beyondOffset).xy;
#endif
#endif

    VSOutput output;
    output.position = clip;
    output.rel = displaced;
#ifndef WV_LEVEL9
    output.local = wakePoint;
#endif
    output.tex = tex;
    output.misc = float4(depth, d.z, breakerFoam, curved);
#ifdef WV_FRAME_PER_VERTEX
    // s, t and q are linear in clip space, so they interpolate as the clip coordinates would.
    // (Feature level 9: the planar weight takes planarReflectionBlend too.)
    output.clip = float4(mul(clip.xyw, (float3x3)planarReflectionMapMatrix), planar * planarReflectionBlend);
    output.upW = ToWorld(float3(0.0, 0.0, 1.0));
    output.eastW = ToWorld(float3(1.0, 0.0, 0.0));
#elif defined(WV_PLANAR_PER_VERTEX)
    output.clip = float4(mul(clip.xyw, (float3x3)planarReflectionMapMatrix),
                         hasPlanarReflectionMap ? planar * planarReflectionBlend : 0.0);
#else
    output.clip = float4(clip.xyw, planar);
#endif
#ifdef WV_WAKE_SLOPES_PER_VERTEX
#if defined(WAVORA_GERSTNER) && defined(WV_LEVEL9)
    // (from GerstnerWaves above)
#elif defined(WAVORA_GERSTNER) && (defined(WV_FRAME_PER_VERTEX) || (defined(DX9) && !defined(PS30)))
    // (Also for the Direct3D 9 pixel shader model 2 stage, which lights the waves by these slopes.)
    float2 waveSlope = moved ? float2(0.0, 0.0) : GerstnerSlope(tex, footprint);
#else
    float2 waveSlope = float2(0.0, 0.0);
#endif
    output.wake = float4(wakeSlope, waveSlope);
#endif
    return output;
}

// ---------------------------------------------------------------------------------------------
// Pixel stage.
#ifdef WV_PLANAR_PER_VERTEX
#define WV_HAS_PLANAR_MAP true
#define WV_PLANAR_BLEND 1.0
#elif defined(WV_LEVEL9)
// Feature level 9's pixel stage has 32 constant registers: the vertex stage's planar weight holds
// the blend, and its wake slopes are 0 without wakes.
#define WV_PLANAR_BLEND 1.0
#define WV_HAS_PLANAR_MAP hasPlanarReflectionMap
#define WV_DO_WAKES true
#else
#define WV_HAS_PLANAR_MAP hasPlanarReflectionMap
#define WV_PLANAR_BLEND planarReflectionBlend
#endif
#ifndef WV_DO_WAKES
#define WV_DO_WAKES doWakes
#endif

// The host's hooks (the OpenGL renderers read them from the user-functions shader).
float3 UserLighting(float3 color, float3 position, float3 normal, float3 toEye) { return color; }
float4 UserFinalColor(float4 color) { return color; }

// The sky along a direction: the host's environment map, or a sky made from the lights.
float3 SkyColor(float3 dir, float3 up)
{
    if (hasEnvMap) return WV_SAMPLE_CUBE(cubeMap, cubeMapSampler, mul(dir, (float3x3)cubeMapMatrix)).rgb;
    float elevation = saturate(dot(dir, up));
    float3 zenith = ambientColor.rgb * 0.7;
    float3 horizon = lerp(ambientColor.rgb, lightColor.rgb, 0.3) + 0.06;
    float3 sky = lerp(horizon, zenith, sqrt(elevation));
    float sun = max(dot(dir, L.xyz), 0.0);
    return sky + lightColor.rgb * (0.2 * pow(sun, 8.0) + 2.0 * pow(sun, 512.0));
}

// Foam of the propeller wash at p (wake space).
float WashFoam(float3 p, float3 up, float fadeLength)
{
    float foam = 0.0;
    WV_PS_WASH_LOOP for (int i = 0; i < WV_PROP_WASHES; ++i) {
        float width = WV_VARY(washes[i].washWidth);
        if (width <= 0.0) continue;
        float3 d = p - washes[i].propPosition;
        d -= up * dot(d, up);
        float3 segment = washes[i].deltaPos;
        segment -= up * dot(segment, up);
        float length2 = dot(segment, segment);
        float t = length2 > 0.0 ? saturate(dot(d, segment) / length2) : 0.0;
        float across = length(d - segment * t);
        float halfWidth = 0.5 * width;
        if (across >= halfWidth) continue;
        float behind = washes[i].distFromSource + t * sqrt(length2);
        float fade = 1.0 - smoothstep(0.0, max(fadeLength, 1e-3), behind);
        // Texture rows follow the track, fixed to where the ship passed.
        float track = washes[i].washLength - behind;
        float texel = (WV_SAMPLE_LOD(washTex, washTexSampler, float2(across / halfWidth, track / (4.0 * width)), 0.0) * kByteHalfRange).r;
        float amount = (texel + texel * 0.6) * fade;  // 1.6 texel, no new constant
#ifdef PROPELLER_WASH
        // Churned white water right behind the propellers.
        amount += (1.0 - smoothstep(0.0, 3.0 * width, behind)) * (0.5 + texel);
#endif
        foam = max(foam, amount);
    }
    return foam;
}

float2 Turn(float2 v, float c, float s) { return float2(c * v.x - s * v.y, s * v.x + c * v.y); }

#if defined(WAVORA_FFT) && !defined(WV_LEVEL9)
// Thin lines along the wind (s: metres along and across it) where two noises stretched along it
// cross their middle value: lines of two unrelated spacings, irregular across the wind, that join
// and part where a noise's saddle splits one. A third noise, longer still, fades each line in and
// out along its length, so that lines end softly and not together. A line narrower than a pixel
// widens. The coarser levels of the noise keep the lines smooth.
float WindLines(float2 s)
{
    float2 n = float2((WV_SAMPLE_BIAS(noiseTex, noiseTexSampler, s / float2(71.0, 7.3), 3.0) * kByteHalfRange).x,
                      (WV_SAMPLE_BIAS(noiseTex, noiseTexSampler, s / float2(53.0, 4.1) + float2(0.29, 0.53), 3.0) *
                       kByteHalfRange).z) - 0.5;
    float2 width = 0.05 + 0.5 * fwidth(n);
    float2 onLine = saturate(1.0 - abs(n) / width);
    float fade = (WV_SAMPLE(noiseTex, noiseTexSampler, s / float2(157.0, 11.0) + float2(0.61, 0.17)) * kByteHalfRange).y;
    return max(onLine.x, onLine.y * 0.8) * smoothstep(0.35, 0.65, fade);
}
#endif

#if defined(WAVORA_FFT) && !defined(DX9)
// The Jacobian of the choppy displacement at uv, from central differences over the steps.
float JacobianAt(float2 uv, float2 stepX, float2 stepY)
{
    float2 dx = (WV_SAMPLE_LOD(displacementMap, displacementMapSampler, uv + stepX, 0.0).xy -
                 WV_SAMPLE_LOD(displacementMap, displacementMapSampler, uv - stepX, 0.0).xy) / (2.0 * stepX.x * textureSize.x);
    float2 dy = (WV_SAMPLE_LOD(displacementMap, displacementMapSampler, uv + stepY, 0.0).xy -
                 WV_SAMPLE_LOD(displacementMap, displacementMapSampler, uv - stepY, 0.0).xy) / (2.0 * stepY.y * textureSize.y);
    return (1.0 + dx.x) * (1.0 + dy.y) - dx.y * dy.x;
}
#endif

// The thin foam a breaking crest leaves behind it (set by WaveSlope).
static float crestTrail = 0.0;
// How sharply the foam texture's bubbles part from the water (set by WaveSlope).
static float bubbleContrast = 2.5;
// A large noise that the streaks meander with and the ripples drift with (set by WaveSlope).
static float4 drift;

// The slope of the surface in the local frame and its foam, from the wave fields, the slope
// without the ripples (which the light in the water follows) and the variance of the slopes too
// small to draw (they widen the glint); farFoam is 1 where the foam is the share of a pixel that
// breaks, glow how opaque and white the foam is (1 but on a crest that folds less than most).
float2 WaveSlope(VSOutput input, float dist, float pixelSize, inout float foam, out float2 bodySlope,
                 out float roughness, out float farFoam, out float glow)
{
    float2 slope;
    farFoam = 0.0;
    glow = 1.0;
#ifdef WAVORA_FFT
    float2 uv = input.tex / textureSize.xy;
    float4 slopeFoam = WV_SAMPLE_BIAS(slopeFoamMap, slopeFoamMapSampler, uv, textureLODBias);
    slope = slopeFoam.xy;
    foam = max(foam, saturate(slopeFoam.z));
    // A smaller copy of the same field, turned, adds the ripples the patch resolution misses.
    float2 rippleUV = Turn(uv * 5.3, 0.8, 0.6) + float2(0.37, 0.11);
    slope += WV_SAMPLE_BIAS(slopeFoamMap, slopeFoamMapSampler, rippleUV, textureLODBias).xy * 0.35;
    // Where the choppy displacement folds the surface over (its Jacobian falls), crests break.
    // The differences span one grid cell, or two of the pixel's footprints once that is wider:
    // across them they give the mean Jacobian, which does not alias into flecks far away.
    float2 cellSize = FFTCellSize();
#ifdef WV_LEVEL9
    float reach = 1.0; // feature level 9 has not the constant registers
#else
    float cells = pixelSize / max(cellSize.x, cellSize.y);
    float reach = max(2.0 * cells, 1.0);
#endif
    float2 stepX = float2(reach * cellSize.x / textureSize.x, 0.0);
    float2 stepY = float2(0.0, reach * cellSize.y / textureSize.y);
    float2 dx = (WV_SAMPLE_LOD(displacementMap, displacementMapSampler, uv + stepX, 0.0).xy -
                 WV_SAMPLE_LOD(displacementMap, displacementMapSampler, uv - stepX, 0.0).xy) / (2.0 * reach * cellSize.x);
    float2 dy = (WV_SAMPLE_LOD(displacementMap, displacementMapSampler, uv + stepY, 0.0).xy -
                 WV_SAMPLE_LOD(displacementMap, displacementMapSampler, uv - stepY, 0.0).xy) / (2.0 * reach * cellSize.y);
    float jacobian = (1.0 + dx.x) * (1.0 + dy.y) - dx.y * dy.x;
#ifndef WV_LEVEL9
    // Far away, noise breaks up the repeats of the wave patch. (Feature level 9 has not the
    // constant registers for this noise, the detail below and the ripples.)
    float farFade = saturate(dist * invNoiseDistance);
    float4 noise = (WV_SAMPLE(noiseTex, noiseTexSampler, input.tex / (textureSize.xy * 2.71) + float2(0.0021, 0.0013) * time) * kByteHalfRange);
#endif
    // Crests break where the Jacobian falls below foamJacobian; the coverage grows the further it
    // falls (dense on the breaking core, thinning around it), and noise of a few cells' size shifts
    // the threshold so that the outline does not follow the grid's cells.
    float edge = max(1.0 - foamJacobian, 1e-3);
#ifdef WV_LEVEL9
    float wobble = 0.0; // feature level 9 has not the constant registers
#else
    float wobble = ((WV_SAMPLE(noiseTex, noiseTexSampler, input.tex / (cellSize.x * 9.7) + float2(0.013, 0.021) * time) * kByteHalfRange).w -
                    0.5) * 0.8 * edge;
#endif
    float breakingDepth = (foamJacobian + 0.95 * edge - jacobian - wobble) / (1.4 * edge);
    float breaking = saturate(breakingDepth);
#ifdef WV_LEVEL9
    foam = max(foam, breaking * breaking);
#else
    // A pixel that spans several cells holds crests and troughs: its Jacobian strays from the
    // mean by the part of the deviation that the mean hides, and the pixel takes the share of it
    // that breaks on the dense core, a fraction rather than all or nothing (a logistic stands for
    // the normal distribution). The part of the pixel hidden from view counts only its dense
    // core, like the near foam's mean.
    float unresolved = sqrt(saturate(log2(reach) * 0.33 + smoothstep(0.2, 1.5, cells)));
    float hidden = foamDeviation * unresolved;
    float share = 1.0 / (1.0 + exp(1.7 * (jacobian + wobble + (0.05 + 0.45 * unresolved) * edge - foamJacobian) /
                                   sqrt(0.09 * edge * edge + hidden * hidden + 1e-8)));
    farFoam = smoothstep(0.12, 0.6, cells);
    // Breaking crests: dense on the core. In strong wind (where whitecaps cover much of the sea,
    // so the threshold lies few deviations below 1) the foam breaks into streaks along the waves'
    // direction around the core and, behind the crest (where the surface still climbs towards
    // it), the foam the crest leaves is drawn out into streaks that thin away.
    float core = breaking * breaking;
    float stormy = saturate((1.4 - edge / max(foamDeviation, 1e-6)) * 2.0);
    float2 along = foamDirection.xy;
    float2 streakUV = float2(dot(input.tex, along), dot(input.tex, float2(-along.y, along.x)));
    // The streaks meander: a larger noise shifts them sideways, and a smaller one, turned, bends
    // and breaks each streak on its own so that neighbouring streaks do not run in step.
    drift = WV_SAMPLE(noiseTex, noiseTexSampler, input.tex / 41.0) * kByteHalfRange;
    streakUV.y += (drift.x - 0.5) * 3.0 +
                  ((WV_SAMPLE(noiseTex, noiseTexSampler, Turn(input.tex, 0.8, 0.6) / 9.7) * kByteHalfRange).y - 0.5) * 2.2;
    // Long thin streaks at irregular spacings, broken up by round bubbles.
    float streak = saturate(WindLines(streakUV) + 0.5 * WV_SAMPLE(foamTex, foamTexSampler, input.tex / 5.3).r);
    float rise = dot(slopeFoam.xy, along) / (length(slopeFoam.xy) + 0.04);
    float behind = smoothstep(0.1, 0.6, rise);
    float crest = max(1.0 - smoothstep(0.1, 0.5, abs(rise)), smoothstep(0.1, 0.6, -rise) * 0.6);
    float trail = saturate((foamJacobian + 0.8 * foamDeviation - jacobian - wobble) /
                           (0.8 * foamDeviation + 1e-6));
    // How deep the crest folds: 0 about the threshold, 1 on the deepest folds (a few deviations
    // below it). The foam is whitest and most opaque there, a solid sheet where the crest breaks,
    // and thins into a translucent froth as the Jacobian climbs back towards the threshold and
    // in the streaks the crest leaves behind it. A pixel that spans several cells takes the mean.
    float fold = saturate((foamJacobian + 0.2 * edge - jacobian) / (0.8 * edge + 0.3 * foamDeviation));
    // The streaks are not cut off by the crest's outline: each reaches its own distance out of
    // the crest and back into it (a noise long along the wind and narrow across it shifts the
    // outline streak by streak) and fades out over that distance, brightest where the crest folds
    // deepest. Only the deepest fold is solid.
    float reachOut = ((WV_SAMPLE(noiseTex, noiseTexSampler, streakUV / float2(61.0, 2.3) + float2(0.43, 0.71)) *
                       kByteHalfRange).w - 0.5) * 4.0;
    float drawnOut = smoothstep(-0.2, 0.8, breakingDepth + reachOut);
    // The crest's sheet is not a slab cut out of the sea: how far the crest breaks, taken over
    // twice the span (wider differences average the Jacobian around the pixel), falls towards
    // the outline, so the sheet and the streaks in it fade in over several cells from the rim
    // and the texture's bubbles show through its thinner parts.
#ifdef DX9
    // (The pixel stage under "DX9" has not the registers for the wider differences: the rim
    // follows the pixel's own Jacobian.)
    float wideJacobian = jacobian;
#else
    float wideJacobian = JacobianAt(uv, 2.0 * stepX, 2.0 * stepY);
#endif
    float rim = smoothstep(-0.1, 0.9, (foamJacobian + 0.95 * edge - wideJacobian - wobble) / (1.4 * edge));
#ifdef DX9
    // (The pixel stage under "DX9" has no constant registers to spare: its gale, its front and its
    // marbling (the streaks' larger noise) are made of the terms above with no constants of their
    // own, and its bubbles keep their contrast.)
    float gale = stormy * stormy * stormy;
    float front = saturate(breakingDepth * 0.5 - 0.5) * (1.0 - behind);
    float sheet = lerp(fold * rim, saturate(drift.w - 0.5 + fold * rim + 0.8 * front), gale);
    float sheetGlow = 0.5 + 0.8 * lerp(fold, front, gale);
#else
    // In a gale (a quarter of the sea and more breaking, the threshold within a deviation of 1)
    // only the front where the crest tumbles, a deviation and a half below the threshold and
    // ahead of the crest rather than behind it, is a solid sheet of white. The foam around it,
    // which the crest leaves as it runs on, is paler and opens into a marbling, its holes of
    // clear water widening as the fold weakens, so that a crest's patch is a bright front in a
    // froth rather than an even slab; the froth thins into the water about its holes rather
    // than parting from it sharply.
    float gale = saturate((1.1 - edge / max(foamDeviation, 1e-6)) * 2.5);
    float front = smoothstep(0.4, 2.2, (foamJacobian - jacobian - wobble) / (foamDeviation + 1e-6)) *
                  (1.0 - 0.7 * behind);
    float marble = saturate(((WV_SAMPLE(noiseTex, noiseTexSampler, Turn(input.tex, 0.6, -0.8) / 23.0 +
                                        float2(0.17, 0.83)) * kByteHalfRange).z - 0.5) * 2.0 + 0.5);
    float sheet = lerp(fold * rim, smoothstep(0.0, 0.8, marble - 1.0 + fold * rim + 0.8 * front), gale);
    float sheetGlow = lerp(0.5 + 0.8 * fold, 0.75 + 0.55 * front, gale);
    bubbleContrast = lerp(2.5, 1.4, gale);
#endif
    float streaks = max(max(core * sheet, drawnOut * streak * (0.4 + 0.6 * rim)),
                        trail * trail * behind * streak * 0.7);
#ifdef DX9
    // (The pixel stage under "DX9" has not the registers for the windrows and the crests' trails.)
    float crestFoam = lerp(lerp(core, streaks, stormy), share, farFoam);
#else
    // Seen from higher up, where the streaks above shrink to a pixel or two, a storm's foam lies
    // in windrows: long thin lines along the wind a few metres apart, running across several
    // waves, into which the wind herds the crests' foam and which carry thin foam of their own
    // between the crests. They meander with the coarser levels of the larger noise only (its
    // finer ones would crinkle them). Once a pixel spans a line they fade to their mean.
    float2 rowUV = float2(dot(input.tex, along), dot(input.tex, float2(-along.y, along.x)));
    rowUV.y += ((WV_SAMPLE_BIAS(noiseTex, noiseTexSampler, input.tex / 41.0, 3.0) * kByteHalfRange).x - 0.5) * 3.0;
    float band = WindLines(rowUV / 3.1);
    float bandFade = smoothstep(0.8, 3.0, pixelSize);
    float windrow = lerp(0.8 + band, 1.0, bandFade);
    float windrowFoam = lerp(band, 0.08, bandFade) * 0.8;
    float windrows = stormy * smoothstep(0.1, 0.3, pixelSize);
    // In any wind a breaking crest leaves a trail of thinner foam behind it as it runs on along
    // the waves' direction, so that a whitecap is not a compact ball: foam where a crest breaks a
    // cell or two ahead, thinning with the distance to it. The distances ahead shift with the
    // streaks, so that the trail is a smear rather than copies of the crest.
    float2 ahead = along * max(cellSize.x, cellSize.y) / textureSize.xy;
    for (int i = 0; i < 3; ++i) {
        float reachAhead = 0.7 + 0.9 * float(i) + 0.8 * (streak - 0.5);
        float breaks = saturate((foamJacobian + 0.95 * edge - JacobianAt(uv + ahead * reachAhead, stepX, stepY) -
                                 wobble) / (1.4 * edge));
        crestTrail = max(crestTrail, breaks * breaks * (1.0 - 0.3 * float(i)));
    }
    crestTrail *= (0.4 + 0.6 * streak) * (1.0 - farFoam) * (1.0 - core);
    // The windrows herd the foam between the crests, not the sheet where a gale's crest folds.
    float crestFoam = max(lerp(lerp(core, streaks, stormy) * lerp(1.0, windrow, windrows * (1.0 - fold * gale)),
                               share, farFoam),
                          windrowFoam * stormy);
#endif
    // Foam from the vertices and the wave field keeps its full brightness where it outweighs the
    // crest's.
    glow = lerp(lerp(sheetGlow, 1.0, farFoam), 1.0, saturate(foam / (crestFoam + 1e-3)));
    foam = max(foam, crestFoam);
#endif
#ifndef WV_LEVEL9
    float4 detailA = (WV_SAMPLE(noiseTex, noiseTexSampler, input.tex / (textureSize.xy * 0.37) - float2(0.0017, 0.0031) * time) * kByteHalfRange);
    float4 detailB = (WV_SAMPLE(noiseTex, noiseTexSampler, Turn(input.tex, 0.8, 0.6) / (textureSize.xy * 0.61) +
                                                          float2(0.0013, 0.0007) * time) * kByteHalfRange);
    float4 detail = 0.5 + (detailA + detailB - 1.0) * 0.70710678;
    slope *= lerp(1.0, 0.4 + 1.2 * noise.z, farFade);
    slope += (detail.xy - 0.5) * 2.0 * noiseAmplitude * farFade;
#endif
#else
#ifdef WV_FRAME_PER_VERTEX
    slope = input.wake.zw;
#else
    slope = GerstnerSlope(input.tex, pixelSize);
#endif
    float4 detailUV = float4(input.tex / 61.0 + float2(0.0023, 0.0011) * time, input.tex / 13.0 - float2(0.0019, 0.0029) * time);
    float4 detail = (WV_SAMPLE(noiseTex, noiseTexSampler, detailUV.xy) * kByteHalfRange);
    float4 detail2 = (WV_SAMPLE(noiseTex, noiseTexSampler, detailUV.zw) * kByteHalfRange);
    slope += (detail.xy - 0.5) * 0.10 + (detail2.zw - 0.5) * 0.06;
#endif
    bodySlope = slope;
    // Only the steepest faces whiten.
    float steep = smoothstep(0.5, 1.0, length(slope)) * 0.5;
    foam = max(foam, steep);
#if defined(WAVORA_FFT) && !defined(WV_LEVEL9)
    glow = max(glow, steep * 2.0);
#endif
#ifdef WAVORA_FFT
    // Near the camera, capillary ripples break the sun's glint into glitter: three turned octaves
    // of unrelated sizes, each fading out once a pixel spans it; the slope it no longer draws
    // roughens the glint's lobe instead. (Feature level 9 has no registers left for them.)
#ifdef WV_LEVEL9
    roughness = 0.0;
#else
    // The two larger octaves drift with a larger noise by a few of their tiles, so that their
    // cells do not line up into a lattice where a tile spans few pixels.
    float4 rippleDrift = (drift - 0.5) * 3.0;
    float2 rippleA = (WV_SAMPLE(noiseTex, noiseTexSampler, input.tex / 7.3 + rippleDrift.yz +
                                float2(0.013, 0.007) * time) * kByteHalfRange).xy - 0.5;
    float2 rippleB = (WV_SAMPLE(noiseTex, noiseTexSampler, Turn(input.tex, 0.6, -0.8) / 3.7 + rippleDrift.zw -
                                float2(0.011, 0.019) * time) * kByteHalfRange).yz - 0.5;
    float2 rippleC = (WV_SAMPLE(noiseTex, noiseTexSampler, Turn(input.tex, -0.28, 0.96) / 1.31 +
                                float2(0.017, -0.009) * time) * kByteHalfRange).zw - 0.5;
    // Each octave fades out while its tile still spans a few dozen pixels (a smaller tile shows
    // its repeat as a lattice).
    float3 rippleTiles = float3(7.3, 3.7, 1.31);
    float3 rippleFade = smoothstep(12.0, 32.0, rippleTiles / max(pixelSize, 1e-6));
    slope += (rippleA * rippleFade.x + rippleB * (0.8 * rippleFade.y) +
              rippleC * (0.4 * rippleFade.z)) * 0.5;
    // Slope variance the picture no longer resolves: the faded ripples and, once a pixel spans
    // the wave grid's cells, the waves of each octave of the patch it averages away.
    float3 lost = (1.0 - rippleFade) * float3(1.0, 0.64, 0.16);
    roughness = 0.0056 * dot(lost, 1.0) + 0.004 * clamp(log2(cells * 4.0), 0.0, 4.0);
#endif
#else
    roughness = 0.002 * smoothstep(0.2, 2.0, pixelSize);
#endif
    return slope;
}

// Fog and the tone shoulder, the last steps of every pixel.
float4 Finish(float3 color, float dist, float depth)
{
    color = lerp(fogColor.rgb, color, exp(-fogDensity * dist));
#ifndef HDR
    // A soft shoulder instead of a hard clip of the brightest highlights.
    float3 over = max(color - 0.8, 0.0);
    color = min(color, 0.8) + over / (1.0 + over * 5.0);
#endif
    // The water thins out onto the shore.
    float alpha = smoothstep(0.0, 0.4, depth);
    return UserFinalColor(float4(color, alpha));
}

float4 OceanPS(VSOutput input) : WV_SV_TARGET
{
    WV_VARY_CONSTANTS(input.tex.x > 1e38 ? 0.0 : 1.0);
#ifdef WV_FRAME_PER_VERTEX
    float3 up = normalize(input.upW.xyz);
    float3 eastW = normalize(input.eastW.xyz);
    float3 northW = cross(up, eastW);
#define WV_PS_TO_WORLD(v) ((v).x * eastW + (v).y * northW + (v).z * up)
#else
    float3 up = normalize(ToWorld(float3(0.0, 0.0, 1.0)));
    float3 eastW = normalize(ToWorld(float3(1.0, 0.0, 0.0)));
    float3 northW = normalize(ToWorld(float3(0.0, 1.0, 0.0)));
#define WV_PS_TO_WORLD(v) ToWorld(v)
#endif
    float dist = length(input.rel);
    float3 toEye = dist > 0.0 ? -input.rel / dist : up;
    float2 pixel = fwidth(input.tex);
    float pixelSize = max(pixel.x, pixel.y);

    float foam = saturate(input.misc.z);
    float roughness;
    float2 bodySlope;
    float farFoam;
    float glow; // the crest's foam: opaque where it folds most
    float2 slope = WaveSlope(input, dist, pixelSize, foam, bodySlope, roughness, farFoam, glow);

    // Wakes, in wake space.
    if (WV_DO_WAKES) {
        bool curved = input.misc.w > 0.5;
        float3 wakeUp = curved ? up : float3(0.0, 0.0, 1.0);
        float3 wakeEast = curved ? eastW : float3(1.0, 0.0, 0.0);
        float3 wakeNorth = curved ? northW : float3(0.0, 1.0, 0.0);
        float3 gradient;
#ifdef WV_WAKE_SLOPES_PER_VERTEX
        slope += input.wake.xy;
#else
        CircularWaveHeight(input.local.xyz, wakeUp, gradient);
        slope += float2(dot(gradient, wakeEast), dot(gradient, wakeNorth));
#endif
#if defined(KELVIN_WAKES) && defined(WV_KELVIN_PER_PIXEL)
        KelvinWakeHeight(input.local.xyz, wakeUp, false, WV_WASH_LENGTH, gradient);
        slope += float2(dot(gradient, wakeEast), dot(gradient, wakeNorth));
#endif
#ifdef WV_WASHES_PER_PIXEL
        float wash = WashFoam(input.local.xyz, wakeUp, WV_WASH_LENGTH);
        foam = max(foam, wash);
#if defined(WAVORA_FFT) && !defined(WV_LEVEL9)
        glow = max(glow, wash);
#endif
#endif
    }

    float3 normal = normalize(WV_PS_TO_WORLD(normalize(float3(-slope, 1.0))));
    // Towards the horizon a pixel spans many facets: relax the normals at grazing angles.
    float grazing = 1.0 - saturate(abs(dot(toEye, up)) * 12.0);
    normal = normalize(lerp(normal, up * sign(dot(toEye, up) + 1e-6), 0.75 * grazing));
    bool below = dot(toEye, up) < 0.0;
    if (below) normal = -normal;
    float cosView = saturate(dot(normal, toEye));
    float3 reflected = reflect(-toEye, normal);
    float sunHeight = max(dot(up, L.xyz), 0.0);
    float depth = input.misc.x;

    // The width of the sun's glint: the surface's own roughness plus the variance of the slopes
    // the picture does not draw (the reflected ray turns twice as far as the normal): the faded
    // ripples and octaves, and the slopes that change across the pixel's footprint. Seen from
    // afar they widen and dim the lobe by as much as they take from the drawn facets, so the
    // glint's light over its patch does not change with the distance.
    float variance = 1.0 / (max(shininess, 0.5) * 480.0) + roughness + antiAliasing * dist * 1e-6;
#ifndef WV_LEVEL9
    // Near the camera facets smaller than the ripples tilt the glint's normal (a noise warped by
    // a larger one, so that its lattice does not show), and the lobe on them breaks into glitter,
    // the sparkles of the same light; they fade out while their tile still spans a few dozen
    // pixels, and their slopes widen the lobe instead. A pixel whose slopes change across its
    // footprint widens its lobe by as much instead of flashing alone. (Feature level 9 has not
    // the registers.)
    float2 warp = ((WV_SAMPLE(noiseTex, noiseTexSampler, input.tex / 3.1 + float2(0.007, 0.011) * time) * kByteHalfRange).yw - 0.5) * 1.7;
    float2 facets = (WV_SAMPLE(noiseTex, noiseTexSampler, input.tex / 0.93 + warp) * kByteHalfRange).xy +
                    (WV_SAMPLE(noiseTex, noiseTexSampler, Turn(input.tex, 0.6, 0.8) / 0.61 - warp +
                               float2(0.023, 0.029) * time) * kByteHalfRange).zw - 1.0;
    float facetFade = smoothstep(12.0, 32.0, 0.61 / max(pixelSize, 1e-6));
    float3 glintNormal = normalize(normal - (eastW * facets.x + northW * facets.y) * (0.2 * facetFade));
    float3 glintNormalX = ddx(glintNormal);
    float3 glintNormalY = ddy(glintNormal);
    variance += 0.0018 * (1.0 - facetFade) +
                min(dot(glintNormalX, glintNormalX) + dot(glintNormalY, glintNormalY), 0.01);
    // The lobe is no wider than the slopes of a storm sea (a mean-square slope of about 0.1): the
    // sea handed on from beyond the far plane lies far enough out for its width to grow without
    // end, and a lobe much wider than that is a step at the plane of the mirror direction (lit on
    // the sun's side of the picture, dark on the other). (Feature level 9 shades the sea where it
    // is drawn, inside the far plane.)
    variance = min(variance, 0.1);
#endif

    float3 color;
#ifndef WV_LEVEL9
    float3 sunGlint = 0.0;              // the sun's glint, added over the water and its foam alike
#endif
    if (!below) {
        // Reflection of the sky against the light coming out of the water (Schlick's Fresnel
        // term, water's reflectance 0.02 at normal incidence).
        float fresnel = lerp(0.02, 1.0, pow(1.0 - cosView, 5.0));
        float3 skyward = reflected;
        float dip = dot(skyward, up);
        if (dip < 0.0) skyward = normalize(skyward - up * (2.0 * dip));
        float3 sky = SkyColor(skyward, up);
        if (WV_HAS_PLANAR_MAP && input.clip.w > 0.0) {
#ifdef WV_FRAME_PER_VERTEX
            float3 st = input.clip.xyz;
            float2 offset = float2(dot(normal, eastW), dot(normal, northW)) * planarReflectionDisplacementScale;
#else
#ifdef WV_PLANAR_PER_VERTEX
            float3 st = input.clip.xyz;
#else
            float3 st = mul(float3(input.clip.xy / input.clip.z, 1.0), (float3x3)planarReflectionMapMatrix);
#endif
            float2 offset = ToLocal(normal).xy * planarReflectionDisplacementScale;
#endif
            float4 planar = WV_SAMPLE_LOD(planarReflectionMap, planarReflectionMapSampler, st.xy / st.z + offset, 0.0);
            sky = lerp(sky, planar.rgb, saturate(planar.a * WV_PLANAR_BLEND * input.clip.w));
        }

        // Light scattered in the water leaves it brighter where the surface faces the sun, which
        // draws the waves even where the reflection hardly changes (looking steeply down).
        float3 bodyNormal = normalize(WV_PS_TO_WORLD(float3(-bodySlope, 1.0)));
        float facing = saturate(0.5 + 5.0 * (dot(bodyNormal, L.xyz) - sunHeight));
        float3 body = refractColor.rgb * (0.8 * ambientColor.rgb + 0.6 * sunHeight * lightColor.rgb) *
                      (0.55 + 0.9 * facing);
        // Light shining through the thin tops of the waves, strongest looking towards the sun.
        float crest = saturate(input.misc.y * 0.3);
        float through = 0.3 + 0.7 * max(dot(-toEye, L.xyz), 0.0);
        body += (refractColor.rgb + float3(0.0, 0.1, 0.06)) * lightColor.rgb * (0.5 * crest * through);
        // Shallow water shows its floor.
        float clarity = exp(-max(depth, 0.0) * fogDensityBelow * 2.0);
        float3 floorColor = float3(0.56, 0.50, 0.37) * (0.6 * ambientColor.rgb + lightColor.rgb * sunHeight);
        body = lerp(body, floorColor, 0.8 * clarity);

        color = lerp(body, sky, fresnel);

        // The sun's glint: one lobe about the sun's mirror direction, normalised so that its
        // light is the same however wide it is; see above for its width.
        float exponent = 1.0 / (4.0 * variance);
#ifdef WV_LEVEL9
        // (Feature level 9 draws the lobe on the drawn waves alone, as dim as seen from nearby.)
        float glint = pow(max(dot(reflected, L.xyz), 0.0), exponent) * (exponent + 2.0) * 0.02;
#else
        float glint = pow(max(dot(reflect(-toEye, glintNormal), L.xyz), 0.0), exponent) * (exponent + 2.0) * 0.1;
#endif
#ifdef HDR
        glint = max(glint, 0.0) * 4.0;  // max keeps the factor from folding into a constant of its own
#endif
#ifdef WV_LEVEL9
        // (Feature level 9 has not the registers to keep it past the foam.)
        color += lightColor.rgb * glint * (0.3 + 0.7 * fresnel);
#else
        sunGlint = lightColor.rgb * glint * (0.3 + 0.7 * fresnel);
#endif
    } else {
        // From below: the sky through the window that refraction opens overhead, and the deep
        // water reflected everywhere outside it.
        float3 transmitted = refract(-toEye, normal, 1.333);
        float window = dot(transmitted, transmitted) > 0.0 ? 1.0 : 0.0;
        float3 deep = refractColor.rgb * (ambientColor.rgb * 0.6 + lightColor.rgb * 0.2 * sunHeight);
        float3 sky = window > 0.0 ? SkyColor(normalize(transmitted), up) : deep;
        color = lerp(deep, sky * 0.8, window * (1.0 - pow(1.0 - cosView, 5.0)));
    }

    // Foam: the texture's bubbles and streaks where the coverage exceeds their threshold (thin
    // foam a scatter of bubbles, dense foam a sheet); from afar a pixel takes their average.
    float foamSize = max(foamScale, 1e-3);
    float foamTexel = 0.6 * WV_SAMPLE(foamTex, foamTexSampler, input.tex / foamSize).r +
                      0.4 * WV_SAMPLE(foamTex, foamTexSampler, Turn(input.tex, 0.8, -0.6) / (foamSize * 0.37)).r;
    // A larger copy draws the streaks that stay visible from afar.
#ifdef WV_LEVEL9
    float farTexel = foamTexel; // no instruction slots left
#else
    // A larger noise bends the far streaks by about their spacing, so that they do not lie side
    // by side at one spacing like a comb.
    float2 farBend = ((WV_SAMPLE(noiseTex, noiseTexSampler, input.tex / (foamSize * 2.3)) * kByteHalfRange).yz - 0.5) * 0.5;
    float farTexel = WV_SAMPLE(foamTex, foamTexSampler, Turn(input.tex, 0.28, 0.96) / (foamSize * 3.1) + farBend).r;
#endif
    float spread = smoothstep(0.02, 0.25, pixelSize / foamSize);
    foamTexel = lerp(foamTexel, farTexel, spread);
    float coverage = saturate(foam);
    // (A softer contrast keeps the coverage at which half of the texture shows.)
    float bubbles = saturate((foamTexel - 1.0 + 1.05 * coverage) * bubbleContrast + (2.5 - bubbleContrast) * 0.2);
    // Once the bubbles and streaks shrink below a pixel, the filtered texel tends to its mean and
    // the threshold would cut hard-edged flakes: there the pixel takes a translucent veil that
    // grows with the coverage, streaked by what is left of the texture.
    float veil = smoothstep(0.01, 0.08, pixelSize / foamSize);
    // Where a pixel spans several wave cells the coverage is already the share of it that foams,
    // and the veil follows it linearly.
#if defined(WAVORA_FFT) && !defined(WV_LEVEL9)
    float veilCover = lerp(smoothstep(0.15, 1.0, coverage), 1.15 * coverage, farFoam);
#else
    float veilCover = smoothstep(0.15, 1.0, coverage);
#endif
    float whitecap = lerp(bubbles * (0.3 + 0.7 * coverage * coverage),
                          veilCover * (0.5 + 0.6 * foamTexel), veil);
    // Foam scatters the whole sky's light: its tint is paler than the ambient colour.
    float3 skyLight = lerp(ambientColor.rgb, dot(ambientColor.rgb, 0.3333), 0.6);
#if defined(WAVORA_FFT) && !defined(WV_LEVEL9)
#ifdef DX9
    whitecap = saturate(whitecap * glow * foamBlend * 2.0);
#else
    // The crest's trail: a translucent sheet of the texture's streaks and bubbles.
    whitecap = saturate(max(whitecap * glow, crestTrail * (0.1 + 0.5 * foamTexel)) * foamBlend * 2.0);
#endif
    float3 foamColor = (skyLight * 0.9 + lightColor.rgb * (0.35 + 0.15 * max(dot(normal, L.xyz), 0.0))) *
                       (0.74 + 0.3 * foamTexel + 0.04 * glow);
#else
    whitecap = saturate(whitecap * foamBlend * 2.0);
    float3 foamColor = (skyLight * 0.9 + lightColor.rgb * (0.35 + 0.15 * max(dot(normal, L.xyz), 0.0))) *
                       (0.78 + 0.3 * foamTexel);
#endif
    color = lerp(color, foamColor, whitecap);
#ifndef WV_LEVEL9
    // Foam keeps the glint: its bubbles mirror the sun as the water between them does, so foam in
    // the sun's path is brighter than the water around it, never a darker trail.
    color += sunGlint;
#endif

    color = UserLighting(color, input.rel, normal, toEye);
    return Finish(color, dist, depth);
}

#if defined(DX9) && !defined(PS30)
// Pixel shader model 2 fallback: the sky reflection against the water's own colour with fog,
// from the wave fields' slope only (no wakes, foam or glint).
float4 OceanSimplePS(VSOutput input) : COLOR0
{
    WV_PLAIN_CONSTANTS;
    float3 up = normalize(ToWorld(float3(0.0, 0.0, 1.0)));
    float dist = length(input.rel);
    float3 toEye = dist > 0.0 ? -input.rel / dist : up;
#ifdef WAVORA_FFT
    float2 slope = tex2D(slopeFoamMapSampler, input.tex / textureSize.xy).xy;
#else
    float2 slope = input.wake.zw; // the wave table's slopes, from the vertex stage
#endif
    float3 normal = normalize(ToWorld(normalize(float3(-slope, 1.0))));
    float cosView = saturate(abs(dot(normal, toEye)));
    float fresnel = 0.02 + 0.98 * pow(1.0 - cosView, 5.0);
    float3 reflected = reflect(-toEye, normal);
    float3 sky = hasEnvMap ? texCUBE(cubeMapSampler, mul(reflected, (float3x3)cubeMapMatrix)).rgb
                           : ambientColor.rgb;
    // The light in the water follows the waves, as in the full pixel shader.
    float sunHeight = max(dot(up, L.xyz), 0.0);
    float shade = clamp(1.0 + 4.5 * (dot(normal, L.xyz) - sunHeight), 0.55, 1.45);
    float3 body = refractColor.rgb * (0.8 * ambientColor.rgb + 0.6 * sunHeight * lightColor.rgb) * shade;
    float3 color = lerp(body, sky, fresnel);
    color = lerp(fogColor.rgb, color, exp(-fogDensity * dist));
    return float4(color, 1.0);
}
#endif

// ---------------------------------------------------------------------------------------------
// Techniques: "ColorTech" first, pass 0 draws the surface. The library sets its own depth,
// blend and rasterizer states around the pass.
#ifdef WV_FX5
#if defined(DX11)
#define WV_VS_PROFILE vs_5_0
#define WV_PS_PROFILE ps_5_0
#elif defined(DX10)
#define WV_VS_PROFILE vs_4_0
#define WV_PS_PROFILE ps_4_0
#else
#define WV_VS_PROFILE vs_4_0_level_9_3
#define WV_PS_PROFILE ps_4_0_level_9_3
#endif
technique11 ColorTech
{
    pass P0
    {
        SetVertexShader(CompileShader(WV_VS_PROFILE, OceanVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(WV_PS_PROFILE, OceanPS()));
    }
}
#else
technique ColorTech
{
    pass P0
    {
        VertexShader = compile vs_3_0 OceanVS();
#ifdef PS30
        PixelShader = compile ps_3_0 OceanPS();
#else
        PixelShader = compile ps_2_0 OceanSimplePS();
#endif
    }
}
#endif

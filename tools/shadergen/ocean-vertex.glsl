// Body of the ocean projected-grid vertex shaders.
//
// Source of the generated ocean shader files: the build writes each of them as its own header
// comment and WAVORA_* defines, then this text with the shared part inserted at the include line.

#ifdef OPENGL32
#define WV_OUT out
#else
#define WV_OUT varying
#endif
#define WV_STAGE_TEX2D(s, uv) WV_TEX2D_LOD(s, uv, 0.0)
#define WV_STAGE_TEX2D_WRAP(s, uv) WV_TEX2D_LOD(s, fract(uv), 0.0)
// @include ocean-common.glsl
// Frame and view. Positions are world coordinates relative to the camera, except on the flat
// worlds' patch program, whose host geometry lives in absolute world coordinates.
uniform mat4 modelview;        // the camera's rotation (and, for flat patches, translation)
uniform mat4 projection;
uniform vec4 plane;            // the sea-level plane; its w is the camera's height above it
uniform mat3 basis;            // world to local (east, north, up)
uniform mat3 invBasis;         // local to world
uniform vec3 cameraPos;        // the camera in world coordinates
uniform float depthOffset;     // shifts the surface's depth (normalised device units)
uniform float seaLevel;
uniform vec3 floorPlanePoint;  // the sea floor below the camera, in world coordinates
uniform vec3 floorPlaneNormal;
uniform int hasHeightMap;      // the sea-floor height map (world heights) on heightMap
uniform sampler2D heightMap;
uniform mat4 heightMapMatrix;  // world to height-map coordinates
uniform float planarHeight;    // above this altitude the planar reflection fades out
#ifdef WAVORA_PATCH
uniform mat4 modelMatrix;      // the host geometry's object-to-world transform
#else
uniform mat4 invModelviewProj; // screen to camera-relative world
uniform mat4 gridScale;        // the projector: grid square to screen
uniform float gridSize;        // grid vertices per side
uniform float antiAliasing;    // widens the footprint that fades out aliasing displacement
#endif
#ifdef WAVORA_ELLIPSOID
uniform vec3 radii;            // the sea-level ellipsoid
uniform vec3 oneOverRadii;
uniform vec3 northPole;        // the polar axis
uniform vec3 north;            // the local frame at the camera
uniform vec3 east;
uniform vec3 referenceLocation; // keeps the wave coordinates small and fixed to the world
uniform float planarAdjust;    // curvature drop over which the planar reflection fades out
#endif
#ifdef BREAKING_WAVES
uniform float kexp;
uniform float breakerWavelength;
uniform float breakerWavelengthVariance;
uniform vec3 breakerDirection;
uniform float breakerAmplitude;
uniform float breakerPhaseConstant;
uniform float surgeDepth;
uniform float steepnessVariance;
#endif
#ifdef WAVORA_FFT
uniform float invDampingDistance; // displacement fades out with distance
#endif
#ifdef PROPELLER_WASH
uniform sampler2D washTex;
#endif

#ifdef WAVORA_PATCH
#ifdef OPENGL32
in vec3 vertex;
#define WV_PATCH_VERTEX vec4(vertex, 1.0)
#else
#define WV_PATCH_VERTEX gl_Vertex
#endif
#else
#ifdef OPENGL32
in vec2 vertex;
#define WV_GRID_VERTEX vertex
#else
#define WV_GRID_VERTEX gl_Vertex.xy
#endif
#endif

WV_OUT vec3 v_rel;    // the displaced surface point, camera-relative world coordinates
WV_OUT vec3 v_local;  // the same point in wake space
WV_OUT vec2 v_tex;    // wave coordinates (local east, north) of the undisplaced point
WV_OUT vec4 v_misc;   // water depth, wave height, breaker foam, curved world (1) or flat (0)
WV_OUT vec3 v_clip;   // clip-space x, y, w (planar reflection look-ups)
WV_OUT float v_planar; // weight of the planar reflection

// The tangent of the slope below which rays that miss the sea are turned: well below a pixel.
const float kHorizonSlope = 2e-5;

// ---------------------------------------------------------------------------------------------
// The sea surface along a view ray.

#ifndef WAVORA_PATCH
vec3 RayPoint(vec2 ndc, float z)
{
    vec4 p = invModelviewProj * vec4(ndc, z, 1.0);
    return p.xyz / p.w;
}

// The screen point of a grid point.
vec2 ScreenPoint(vec2 g)
{
    vec4 s = gridScale * vec4(g, 0.0, 1.0);
    return s.xy / s.w;
}

// How many times further than the drawn point the sea point of the last ray lies (1 unless it
// was pulled inside the far plane). The fragment stage takes the true point for its filtering:
// otherwise every row pulled onto the far plane samples the same sea, and the waves a pixel
// there spans would draw as vertical streaks under the horizon instead of their mean.
float beyondFar = 1.0;

// True when the last ray missed the sea and was turned down to the horizon (flat worlds).
bool turnedRay = false;

// Pulls a point that lies beyond the far plane back along its ray from the camera inside it: it
// keeps its place on screen, so the sea still reaches the horizon. True when it moved. The point
// lands at nine tenths of the far plane's depth, not on it: the depth buffer's last steps before
// the far plane are a few millionths of its range, where rounding would let a sky drawn at the
// far plane win the depth test against the farthest sea (with the near plane a hundred
// thousandth of the far plane's distance, nine tenths leaves about twenty steps of a 24-bit
// buffer).
bool KeepInsideFarPlane(inout vec3 p, vec3 farPoint)
{
    float depth = (modelview * vec4(p, 0.0)).z;
    float farDepth = (modelview * vec4(farPoint, 0.0)).z;
    beyondFar = 1.0;
    if (depth < farDepth * 0.9) {
        beyondFar = depth / (0.9 * farDepth);
        p *= 0.9 * farDepth / depth;
        return true;
    }
    return false;
}
#endif

#ifdef WAVORA_ELLIPSOID
// The local radius of curvature below the camera: the ellipsoid's radius along the surface
// normal, averaged from the radii and their inverses.
float LocalRadius()
{
    vec3 n = plane.xyz;
    return 0.5 * (length(radii * n) + 1.0 / length(n * oneOverRadii));
}

// The centre of the local sphere of curvature, relative to the camera.
vec3 LocalCentre()
{
    return -plane.xyz * (LocalRadius() + plane.w);
}
#endif

#ifndef WAVORA_PATCH
#ifdef WAVORA_ELLIPSOID
// The sea point seen through a screen point. A ray that passes over the curved sea is turned
// down onto the horizon, the tangent point in the ray's vertical plane. Returns true when the
// point was moved (it then takes no wave displacement).
bool SurfaceHit(vec2 ndc, out vec3 hit)
{
    vec3 nearPoint = RayPoint(ndc, -1.0);
    vec3 farPoint = RayPoint(ndc, 1.0);
    vec3 dir = normalize(farPoint - nearPoint);
    vec3 n = plane.xyz;
    float h = plane.w;
    float radius = LocalRadius();
    // |t dir - centre|^2 = radius^2 with the camera at the origin, in a form without
    // cancellation: t^2 + 2 b t + c = 0.
    float b = (radius + h) * dot(dir, n);
    float c = h * (2.0 * radius + h);
    float disc = b * b - c;
    bool moved = false;
    float t;
    if (h >= 0.0) {
        if (b < 0.0 && disc >= 0.0) {
            t = c / (-b + sqrt(disc));
        } else {
            vec3 level = dir - n * dot(dir, n);
            float len = length(level);
            level = len > 1e-6 ? level / len : normalize(cross(n, abs(n.x) < 0.9 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 1.0, 0.0)));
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
// The sea point seen through a screen point. A ray that never meets the sea is turned down (or,
// from below the water, up) to just short of the horizon. Returns true when the point was moved
// (it then takes no wave displacement).
bool SurfaceHit(vec2 ndc, out vec3 hit)
{
    vec3 nearPoint = RayPoint(ndc, -1.0);
    vec3 farPoint = RayPoint(ndc, 1.0);
    vec3 dir = farPoint - nearPoint;
    vec3 up = plane.xyz;
    float side = plane.w >= 0.0 ? 1.0 : -1.0;
    float height = dot(up, nearPoint) + plane.w;
    float rise = dot(up, dir);
    bool moved = false;
    turnedRay = false;
    if (side * rise >= 0.0) {
        vec3 level = dir - up * rise;
        float len = length(level);
        if (len <= 0.0) {
            level = normalize(cross(up, abs(up.x) < 0.9 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 1.0, 0.0)));
            len = 1.0;
        }
        dir = level - up * (side * kHorizonSlope * len);
        rise = dot(up, dir);
        moved = true;
        turnedRay = true;
    }
    hit = nearPoint + dir * (-height / rise);
    if (KeepInsideFarPlane(hit, farPoint)) moved = true;
    return moved;
}
#endif
#endif

// ---------------------------------------------------------------------------------------------
// Depth of the water below a surface point (absolute world position and camera-relative one),
// measured along the local up direction: down to the height map's floor where it covers the
// point, else down to the floor plane (a floor plane that stands on edge counts as deep water).
float WaterDepth(vec3 world, vec3 rel, vec3 up)
{
    float facing = dot(up, floorPlaneNormal);
    float depth = abs(facing) > 0.1 ? dot(rel + (cameraPos - floorPlanePoint), floorPlaneNormal) / facing
                                    : 10000.0;
    if (hasHeightMap != 0) {
        vec4 h = heightMapMatrix * vec4(world, 1.0);
        if (all(greaterThanEqual(h.xy, vec2(0.0))) && all(lessThanEqual(h.xy, vec2(1.0)))) {
            depth = seaLevel - WV_TEX2D_LOD(heightMap, h.xy, 0.0).r;
        }
    }
    return depth;
}

#ifdef BREAKING_WAVES
// Waves rearing up on a shelving shore: their height and a foam amount.
float BreakerHeight(vec2 waveCoords, float depth, out float foam)
{
    foam = 0.0;
    if (hasHeightMap == 0 || breakerAmplitude <= 0.0 || breakerWavelength <= 0.0 || kexp <= 0.0) {
        return 0.0;
    }
    float d = max(depth, 1.0);
    float m = max(d, surgeDepth);
    float halfLength = 0.5 * breakerWavelength;
    float wavelength = breakerWavelength +
                       breakerWavelengthVariance * ((d - halfLength) / halfLength + (d + 10.0 * m));
    if (wavelength <= 0.0) return 0.0;
    vec3 direction = basis * breakerDirection;
    float x = dot(waveCoords, direction.xy);
    float b = (sin(6.2831855 * x / wavelength + breakerPhaseConstant * time) + 1.0) * 0.5;
    float e = (1.0 + steepnessVariance) * (d - 0.5 * kexp) / (0.5 * kexp) + kexp;
    float crest = pow(b, clamp(e, 0.25, 64.0));
    foam = smoothstep(0.75, 1.0, crest) * (1.0 - smoothstep(0.0, max(surgeDepth, 1.0), d));
    return breakerAmplitude * crest;
}
#endif

// ---------------------------------------------------------------------------------------------
// Wave displacement in the local frame (east, north, up) at wave coordinates tex. footprint is
// the size of one grid cell on the sea (0 for host geometry), dist the distance to the camera.
vec3 WaveDisplacement(vec2 tex, float footprint, float dist)
{
#ifdef WAVORA_GERSTNER
    vec3 d = vec3(0.0);
    float steepness = 0.0;
    for (int i = 0; i < MAX_WAVES; ++i) {
        if (i >= numWaves) break;
        float k = waves[i].frequency;
        // A wave shorter than a few grid cells would only alias: fade it out.
        float wavelength = 6.2831853 / max(k, 1e-6);
        float fade = 1.0 - smoothstep(wavelength * 0.125, wavelength * 0.33, footprint);
        float amplitude = waves[i].amplitude * fade;
        float phase = k * dot(waves[i].direction, tex) + waves[i].phaseSpeed * time;
        float s = sin(phase);
        float c = cos(phase);
        d.z += amplitude * s;
        d.xy += waves[i].steepness * amplitude * waves[i].direction * c;
        steepness += waves[i].steepness * k * amplitude;
    }
    // Keep the crests from looping over.
    if (steepness > 0.95) d.xy *= 0.95 / steepness;
    return d;
#else
    vec3 d = WV_TEX2D_LOD(displacementMap, tex / textureSize, 0.0).xyz;
    // The displacement texture has no mipmaps: fade it where a grid cell spans several texels,
    // and with distance.
    vec2 cellSize = FFTCellSize();
    float texel = max(cellSize.x, cellSize.y);
    float fade = 1.0 - smoothstep(2.0 * texel, 6.0 * texel, footprint);
    float farRatio = dist * invDampingDistance;
    fade *= 1.0 / (1.0 + farRatio * farRatio);
    return d * fade;
#endif
}

// ---------------------------------------------------------------------------------------------
void main()
{
    bool moved = false;
    float footprint = 0.0;
#ifdef WAVORA_PATCH
    vec4 object = modelMatrix * WV_PATCH_VERTEX;
    vec3 worldPoint = object.xyz / object.w;
#ifdef WAVORA_ELLIPSOID
    vec3 rel = worldPoint;
#else
    vec3 rel = worldPoint - cameraPos;
#endif
#else
    vec2 g = WV_GRID_VERTEX;
    vec3 rel;
    moved = SurfaceHit(ScreenPoint(g), rel);
    float beyond = beyondFar;
#ifndef WAVORA_ELLIPSOID
    if (turnedRay) {
        // A ray that missed the flat sea stands for the sea just under the horizon, which the
        // pixels of the horizon's row see: the sea half a grid cell (about a pixel) under it,
        // nearer or further than the point drawn inside the far plane. Not the sea at the turned
        // ray's own slope, thousands of times further away than the rows below: the horizon's
        // row would take a fog and a glint widened to nothing that no neighbouring row shares.
        float cellAngle = length(normalize(RayPoint(ScreenPoint(g + vec2(0.0, 2.0 / max(gridSize - 1.0, 1.0))), 1.0)) -
                                 normalize(RayPoint(ScreenPoint(g), 1.0)));
        beyond = abs(plane.w) / max(0.5 * cellAngle, kHorizonSlope) / length(rel);
    }
#endif
    if (!moved) {
        // The size of a grid cell on the sea, from the neighbouring grid points.
        float cell = 2.0 / max(gridSize - 1.0, 1.0);
        vec3 nextX;
        vec3 nextY;
        SurfaceHit(ScreenPoint(g + vec2(cell, 0.0)), nextX);
        SurfaceHit(ScreenPoint(g + vec2(0.0, cell)), nextY);
        footprint = max(length(nextX - rel), length(nextY - rel)) * antiAliasing;
    }
#endif
    float dist = length(rel);

    // The local frame at the point and the wave coordinates.
#ifdef WAVORA_ELLIPSOID
    vec3 upHere = normalize(rel - LocalCentre());
    vec3 eastHere = cross(northPole, upHere);
    eastHere = dot(eastHere, eastHere) > 1e-12 ? normalize(eastHere) : east;
    vec3 northHere = cross(upHere, eastHere);
    vec3 anchored = rel + referenceLocation;
    vec2 tex = vec2(dot(east, anchored), dot(north, anchored));
    vec3 wakePoint = rel;
    vec3 wakeUp = upHere;
    vec3 world = cameraPos + rel;
    float curved = 1.0;
#else
    vec3 upHere = invBasis * vec3(0.0, 0.0, 1.0);
    vec3 eastHere = invBasis * vec3(1.0, 0.0, 0.0);
    vec3 northHere = invBasis * vec3(0.0, 1.0, 0.0);
    vec3 world = cameraPos + rel;
#ifdef WAVORA_PATCH
    world = worldPoint;
#endif
    vec3 localPoint = basis * world;
    vec2 tex = localPoint.xy;
    vec3 wakePoint = localPoint;
    vec3 wakeUp = vec3(0.0, 0.0, 1.0);
    float curved = 0.0;
#endif

    float depth = WaterDepth(world, rel, upHere);
    vec3 d = moved ? vec3(0.0) : WaveDisplacement(tex, footprint, dist);
    float breakerFoam = 0.0;
#ifdef BREAKING_WAVES
    if (!moved && surgeDepth > 0.0) {
        d.z *= min(surgeDepth, max(depth, 0.0)) / surgeDepth;
        d.z += BreakerHeight(tex, depth, breakerFoam);
    }
#endif
    if (!moved && doWakes != 0) {
        vec3 gradient;
        d.z += CircularWaveHeight(wakePoint, wakeUp, gradient);
#ifdef KELVIN_WAKES
        d.z += KelvinWakeHeight(wakePoint, wakeUp, gradient);
#endif
#ifdef PROPELLER_WASH
        // Churned water right behind the propellers.
#if MAX_PROP_WASHES > 0
        for (int i = 0; i < MAX_PROP_WASHES; ++i) {
            float width = washes[i].washWidth;
            if (width <= 0.0) continue;
            vec3 r = wakePoint - washes[i].propPosition;
            r -= wakeUp * dot(r, wakeUp);
            float nearSource = 1.0 - smoothstep(0.0, 3.0 * width, washes[i].distFromSource + length(r));
            if (nearSource <= 0.0) continue;
            float churn = WV_TEX2D_LOD(washTex, tex / max(width, 1e-3), 0.0).r - 0.25;
            d.z += churn * 0.1 * width * nearSource;
        }
#endif
#endif
    }

    // The planar reflection holds for a low camera (and, on curved worlds, near it).
    float cameraHeight = plane.w;
#ifdef WAVORA_PATCH
#ifndef WAVORA_ELLIPSOID
    cameraHeight = dot(plane.xyz, cameraPos) + plane.w;
#endif
#endif
    float planar = 1.0 - smoothstep(0.5 * planarHeight, planarHeight, abs(cameraHeight));
#ifdef WAVORA_ELLIPSOID
    vec3 flatOffset = rel - plane.xyz * dot(rel, plane.xyz);
    float drop = dot(flatOffset, flatOffset) / (2.0 * LocalRadius());
    planar *= 1.0 - smoothstep(0.0, max(planarAdjust, 1e-3), drop);
#endif

    vec3 displaced = rel + eastHere * d.x + northHere * d.y + upHere * d.z;
#ifdef WAVORA_PATCH
#ifdef WAVORA_ELLIPSOID
    vec4 eye = modelview * vec4(displaced, 1.0);
#else
    vec4 eye = modelview * vec4(worldPoint + (displaced - rel), 1.0);
#endif
#else
    vec4 eye = modelview * vec4(displaced, 1.0);
#endif
    vec4 clip = projection * eye;
    clip.z += depthOffset * clip.w;
    gl_Position = clip;

    v_rel = displaced;
    v_local = wakePoint;
    v_tex = tex;
#ifndef WAVORA_PATCH
    // A point pulled inside the far plane hands on the sea point it stands for.
    vec3 beyondOffset = rel * (beyond - 1.0);
    v_rel += beyondOffset;
#ifdef WAVORA_ELLIPSOID
    v_tex += vec2(dot(east, beyondOffset), dot(north, beyondOffset));
#else
    v_tex += (basis * beyondOffset).xy;
#endif
#endif
    v_misc = vec4(depth, d.z, breakerFoam, curved);
    v_clip = clip.xyw;
    v_planar = planar;
}

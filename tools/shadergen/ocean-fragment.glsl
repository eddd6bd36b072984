// Body of the ocean fragment shaders.
//
// Source of the generated ocean shader files: the build writes each of them as its own header
// comment and WAVORA_* defines, then this text with the shared part inserted at the include line.

#ifndef OPENGL32
#extension GL_ARB_shader_texture_lod : enable
#endif
#ifdef OPENGL32
#define WV_IN in
out vec4 wv_FragColor;
#define WV_FRAG_COLOR wv_FragColor
#else
#define WV_IN varying
#define WV_FRAG_COLOR gl_FragColor
#endif
#define WV_STAGE_TEX2D(s, uv) WV_TEX2D(s, uv)
// Repeats a texture whose sampler clamps; the gradients of the unwrapped coordinates keep the
// mipmap level steady across the seams.
#ifdef OPENGL32
#define WV_STAGE_TEX2D_WRAP(s, uv) textureGrad(s, fract(uv), dFdx(uv), dFdy(uv))
#elif defined(GL_ARB_shader_texture_lod)
#define WV_STAGE_TEX2D_WRAP(s, uv) texture2DGradARB(s, fract(uv), dFdx(uv), dFdy(uv))
#else
#define WV_STAGE_TEX2D_WRAP(s, uv) texture2D(s, fract(uv))
#endif
// @include ocean-common.glsl
uniform mat3 basis;                     // world to local (east, north, up)
uniform mat3 invBasis;                  // local to world
uniform mat3 cubeMapMatrix;             // world directions to environment-map directions
uniform mat3 planarReflectionMapMatrix; // (ndc x, ndc y, 1) to planar-reflection (s, t, q)
uniform vec3 fogColor;
uniform float fogDensity;               // 3.912 / visibility, on the camera's side of the water
uniform float fogDensityBelow;          // 3.912 / visibility under water
uniform float planarReflectionBlend;
uniform float antiAliasing;

// Lighting.
uniform vec3 L;                         // towards the light
uniform vec3 lightColor;
uniform vec3 ambientColor;
uniform vec3 refractColor;              // light scattered out of the body of the water
uniform float shininess;
uniform float foamScale;                // world size of one repeat of the foam texture
uniform float foamBlend;
uniform float planarReflectionDisplacementScale;
uniform samplerCube cubeMap;
uniform int hasEnvMap;
uniform sampler2D planarReflectionMap;
uniform int hasPlanarReflectionMap;
uniform sampler2D foamTex;
uniform sampler2D washTex;
uniform sampler2D noiseTex;

#ifdef WAVORA_FFT
uniform sampler2D slopeFoamMap;
uniform float noiseAmplitude;   // slope of the detail noise far away
uniform float invNoiseDistance; // the detail noise fades in over this distance
uniform float textureLODBias;
uniform float foamJacobian;     // crests whose Jacobian falls below this break into whitecaps
uniform float foamDeviation;    // how far that Jacobian strays from 1 over the sea
uniform vec2 foamDirection;     // the waves' direction (east, north): foam streaks along it
#endif

WV_IN vec3 v_rel;
WV_IN vec3 v_local;
WV_IN vec2 v_tex;
WV_IN vec4 v_misc;
WV_IN vec3 v_clip;
WV_IN float v_planar;

// The host's hooks, in the user-functions shader.
vec3 user_lighting(vec3 color, vec3 position, vec3 normal, vec3 toEye);
vec4 user_final_color(vec4 color);

// ---------------------------------------------------------------------------------------------
// The sky along a direction: the host's environment map, or a sky made from the lights.
vec3 SkyColor(vec3 dir, vec3 up)
{
    if (hasEnvMap != 0) return WV_TEXCUBE(cubeMap, cubeMapMatrix * dir).rgb;
    float elevation = clamp(dot(dir, up), 0.0, 1.0);
    vec3 zenith = ambientColor * 0.7;
    vec3 horizon = mix(ambientColor, lightColor, 0.3) + vec3(0.06);
    vec3 sky = mix(horizon, zenith, sqrt(elevation));
    float sun = max(dot(dir, L), 0.0);
    return sky + lightColor * (0.2 * pow(sun, 8.0) + 2.0 * pow(sun, 512.0));
}

#ifdef WAVORA_GERSTNER
// The Gerstner surface's slope (dh/d east, dh/d north) at wave coordinates tex, with waves much
// shorter than a pixel faded out.
vec2 GerstnerSlope(vec2 tex, float pixelSize)
{
    vec3 n = vec3(0.0);
    for (int i = 0; i < MAX_WAVES; ++i) {
        if (i >= numWaves) break;
        float k = waves[i].frequency;
        float wavelength = 6.2831853 / max(k, 1e-6);
        float fade = 1.0 - smoothstep(wavelength * 0.5, wavelength * 2.0, pixelSize);
        float amplitude = waves[i].amplitude * fade;
        float phase = k * dot(waves[i].direction, tex) + waves[i].phaseSpeed * time;
        float s = sin(phase);
        float c = cos(phase);
        n.xy += waves[i].direction * (k * amplitude * c);
        n.z += waves[i].steepness * k * amplitude * s;
    }
    return n.xy / max(1.0 - n.z, 0.1);
}
#endif

// Foam of the propeller wash at p (wake space).
float WashFoam(vec3 p, vec3 up)
{
    float foam = 0.0;
#if MAX_PROP_WASHES > 0
    for (int i = 0; i < MAX_PROP_WASHES; ++i) {
        float width = washes[i].washWidth;
        if (width <= 0.0) continue;
        vec3 d = p - washes[i].propPosition;
        d -= up * dot(d, up);
        vec3 segment = washes[i].deltaPos;
        segment -= up * dot(segment, up);
        float length2 = dot(segment, segment);
        float t = length2 > 0.0 ? clamp(dot(d, segment) / length2, 0.0, 1.0) : 0.0;
        float across = length(d - segment * t);
        float halfWidth = 0.5 * width;
        if (across >= halfWidth) continue;
        float behind = washes[i].distFromSource + t * sqrt(length2);
        float fade = 1.0 - smoothstep(0.0, max(washLength, 1e-3), behind);
        // Texture rows follow the track, fixed to where the ship passed.
        float track = washes[i].washLength - behind;
        float texel = WV_TEX2D(washTex, vec2(across / halfWidth, track / (4.0 * width))).r;
        float amount = texel * 1.6 * fade;
#ifdef PROPELLER_WASH
        // Churned white water right behind the propellers.
        amount += (1.0 - smoothstep(0.0, 3.0 * width, behind)) * (0.5 + texel);
#endif
        foam = max(foam, amount);
    }
#endif
    return foam;
}

#ifdef WAVORA_FFT
// Thin lines along the wind (s: metres along and across it) where two noises stretched along it
// cross their middle value: lines of two unrelated spacings, irregular across the wind, that join
// and part where a noise's saddle splits one. A third noise, longer still, fades each line in and
// out along its length, so that lines end softly and not together. A line narrower than a pixel
// widens. The coarser levels of the noise keep the lines smooth.
float WindLines(vec2 s)
{
    vec2 n = vec2(WV_TEX2D_BIAS(noiseTex, s / vec2(71.0, 7.3), 3.0).x,
                  WV_TEX2D_BIAS(noiseTex, s / vec2(53.0, 4.1) + vec2(0.29, 0.53), 3.0).z) - 0.5;
    vec2 width = 0.05 + 0.5 * fwidth(n);
    vec2 onLine = clamp(1.0 - abs(n) / width, 0.0, 1.0);
    float fade = WV_TEX2D(noiseTex, s / vec2(157.0, 11.0) + vec2(0.61, 0.17)).y;
    return max(onLine.x, onLine.y * 0.8) * smoothstep(0.35, 0.65, fade);
}

// The Jacobian of the choppy displacement at uv, from central differences over the steps.
float JacobianAt(vec2 uv, vec2 stepX, vec2 stepY)
{
    vec2 dx = (WV_TEX2D(displacementMap, uv + stepX).xy -
               WV_TEX2D(displacementMap, uv - stepX).xy) / (2.0 * stepX.x * textureSize.x);
    vec2 dy = (WV_TEX2D(displacementMap, uv + stepY).xy -
               WV_TEX2D(displacementMap, uv - stepY).xy) / (2.0 * stepY.y * textureSize.y);
    return (1.0 + dx.x) * (1.0 + dy.y) - dx.y * dy.x;
}
#endif

// ---------------------------------------------------------------------------------------------
void main()
{
    vec3 up = normalize(invBasis * vec3(0.0, 0.0, 1.0));
    vec3 eastW = normalize(invBasis * vec3(1.0, 0.0, 0.0));
    vec3 northW = normalize(invBasis * vec3(0.0, 1.0, 0.0));
    float dist = length(v_rel);
    vec3 toEye = dist > 0.0 ? -v_rel / dist : up;
    vec2 pixel = fwidth(v_tex);
    float pixelSize = max(pixel.x, pixel.y);

    // The slope of the surface in the local frame, how much it foams, and the variance of the
    // slopes too small to draw (they widen the glint).
    vec2 slope;
    float roughness = 0.0;
    vec2 bodySlope;                     // without the ripples: what the light in the water follows
    float foam = clamp(v_misc.z, 0.0, 1.0);
    float farFoam = 0.0;                // 1 where the foam is the share of a pixel that breaks
    float glow = 1.0;                   // the crest's foam: opaque where it folds most
    float crestTrail = 0.0;             // the thin foam a breaking crest leaves behind it
    float bubbleContrast = 2.5;         // how sharply the texture's bubbles part from the water
#ifdef WAVORA_FFT
    vec2 uv = v_tex / textureSize;
    vec4 slopeFoam = WV_TEX2D_BIAS(slopeFoamMap, uv, textureLODBias);
    slope = slopeFoam.xy;
    foam = max(foam, clamp(slopeFoam.z, 0.0, 1.0));
    // A smaller copy of the same field, turned, adds the ripples the patch resolution misses.
    vec2 rippleUV = mat2(0.8, 0.6, -0.6, 0.8) * uv * 5.3 + vec2(0.37, 0.11);
    slope += WV_TEX2D_BIAS(slopeFoamMap, rippleUV, textureLODBias).xy * 0.35;
    // Where the choppy displacement folds the surface over (its Jacobian falls), crests break.
    // The differences span one grid cell, or two of the pixel's footprints once that is wider:
    // across them they give the mean Jacobian, which does not alias into flecks far away.
    vec2 cellSize = FFTCellSize();
    float cells = pixelSize / max(cellSize.x, cellSize.y);
    float reach = max(2.0 * cells, 1.0);
    vec2 stepX = vec2(reach * cellSize.x / textureSize.x, 0.0);
    vec2 stepY = vec2(0.0, reach * cellSize.y / textureSize.y);
    float jacobian = JacobianAt(uv, stepX, stepY);
    // Far away, noise breaks up the repeats of the wave patch.
    float farFade = clamp(dist * invNoiseDistance, 0.0, 1.0);
    vec4 noise = WV_TEX2D(noiseTex, v_tex / (textureSize * 2.71) + vec2(0.0021, 0.0013) * time);
    // Crests break where the Jacobian falls below foamJacobian (1 - foamJacobian is a few of its
    // deviations, so the ramp scales with it). The coverage grows the further the Jacobian falls:
    // dense on the breaking core, thinning into scattered foam around it. Noise of a few cells'
    // size shifts the threshold, so the outline does not follow the grid's cells.
    float edge = max(1.0 - foamJacobian, 1e-3);
    float wobble = (WV_TEX2D(noiseTex, v_tex / (cellSize.x * 9.7) + vec2(0.013, 0.021) * time).w -
                    0.5) * 0.8 * edge;
    float breakingDepth = (foamJacobian + 0.95 * edge - jacobian - wobble) / (1.4 * edge);
    float breaking = clamp(breakingDepth, 0.0, 1.0);
    // A pixel that spans several cells holds crests and troughs: its Jacobian strays from the
    // mean by the part of the deviation that the mean hides (the octaves between the footprint
    // and the grid cell), and the pixel takes the share of it that breaks on the dense core, a
    // fraction rather than all or nothing (a logistic stands for the normal distribution). The
    // part of the pixel hidden from view counts only its dense core, like the near foam's mean.
    float unresolved = sqrt(clamp(log2(reach) * 0.33 + smoothstep(0.2, 1.5, cells), 0.0, 1.0));
    float hidden = foamDeviation * unresolved;
    float share = 1.0 / (1.0 + exp(1.7 * (jacobian + wobble + (0.05 + 0.45 * unresolved) * edge - foamJacobian) /
                                   sqrt(0.09 * edge * edge + hidden * hidden + 1e-8)));
    farFoam = smoothstep(0.12, 0.6, cells);
    // Breaking crests: dense on the core. In strong wind (where whitecaps cover much of the sea,
    // so the threshold lies few deviations below 1) the foam breaks into streaks along the waves'
    // direction around the core and, behind the crest (where the surface still climbs towards
    // it), the foam the crest leaves is drawn out into streaks that thin away.
    float core = breaking * breaking;
    float stormy = clamp((1.4 - edge / max(foamDeviation, 1e-6)) * 2.0, 0.0, 1.0);
    vec2 along = foamDirection;
    vec2 streakUV = vec2(dot(v_tex, along), dot(v_tex, vec2(-along.y, along.x)));
    // The streaks meander: a larger noise shifts them sideways, and a smaller one, turned, bends
    // and breaks each streak on its own so that neighbouring streaks do not run in step.
    vec4 drift = WV_TEX2D(noiseTex, v_tex / 41.0);
    streakUV.y += (drift.x - 0.5) * 3.0 +
                  (WV_TEX2D(noiseTex, mat2(0.8, 0.6, -0.6, 0.8) * v_tex / 9.7).y - 0.5) * 2.2;
    // Long thin streaks at irregular spacings, broken up by round bubbles.
    float streak = clamp(WindLines(streakUV) + 0.5 * WV_TEX2D(foamTex, v_tex / 5.3).r, 0.0, 1.0);
    float rise = dot(slopeFoam.xy, along) / (length(slopeFoam.xy) + 0.04);
    float behind = smoothstep(0.1, 0.6, rise);
    float crest = max(1.0 - smoothstep(0.1, 0.5, abs(rise)), smoothstep(0.1, 0.6, -rise) * 0.6);
    float trail = clamp((foamJacobian + 0.8 * foamDeviation - jacobian - wobble) /
                        (0.8 * foamDeviation + 1e-6), 0.0, 1.0);
    // How deep the crest folds: 0 about the threshold, 1 on the deepest folds (a few deviations
    // below it). The foam is whitest and most opaque there, a solid sheet where the crest breaks,
    // and thins into a translucent froth as the Jacobian climbs back towards the threshold and
    // in the streaks the crest leaves behind it. A pixel that spans several cells takes the mean.
    float fold = clamp((foamJacobian + 0.2 * edge - jacobian) / (0.8 * edge + 0.3 * foamDeviation), 0.0, 1.0);
    // The streaks are not cut off by the crest's outline: each reaches its own distance out of
    // the crest and back into it (a noise long along the wind and narrow across it shifts the
    // outline streak by streak) and fades out over that distance, brightest where the crest folds
    // deepest. Only the deepest fold is solid.
    float reachOut = (WV_TEX2D(noiseTex, streakUV / vec2(61.0, 2.3) + vec2(0.43, 0.71)).w - 0.5) * 4.0;
    float drawnOut = smoothstep(-0.2, 0.8, breakingDepth + reachOut);
    // The crest's sheet is not a slab cut out of the sea: how far the crest breaks, taken over
    // twice the span (wider differences average the Jacobian around the pixel), falls towards
    // the outline, so the sheet and the streaks in it fade in over several cells from the rim
    // and the texture's bubbles show through its thinner parts.
    float wideJacobian = JacobianAt(uv, 2.0 * stepX, 2.0 * stepY);
    float rim = smoothstep(-0.1, 0.9, (foamJacobian + 0.95 * edge - wideJacobian - wobble) / (1.4 * edge));
    // In a gale (a quarter of the sea and more breaking, the threshold within a deviation of 1)
    // only the front where the crest tumbles, a deviation and a half below the threshold and
    // ahead of the crest rather than behind it, is a solid sheet of white. The foam around it,
    // which the crest leaves as it runs on, is paler and opens into a marbling, its holes of
    // clear water widening as the fold weakens, so that a crest's patch is a bright front in a
    // froth rather than an even slab; the froth thins into the water about its holes rather
    // than parting from it sharply.
    float gale = clamp((1.1 - edge / max(foamDeviation, 1e-6)) * 2.5, 0.0, 1.0);
    float front = smoothstep(0.4, 2.2, (foamJacobian - jacobian - wobble) / (foamDeviation + 1e-6)) *
                  (1.0 - 0.7 * behind);
    float marble = clamp((WV_TEX2D(noiseTex, mat2(0.6, -0.8, 0.8, 0.6) * v_tex / 23.0 + vec2(0.17, 0.83)).z -
                          0.5) * 2.0 + 0.5, 0.0, 1.0);
    float sheet = mix(fold * rim, smoothstep(0.0, 0.8, marble - 1.0 + fold * rim + 0.8 * front), gale);
    float sheetGlow = mix(0.5 + 0.8 * fold, 0.75 + 0.55 * front, gale);
    bubbleContrast = mix(2.5, 1.4, gale);
    float streaks = max(max(core * sheet, drawnOut * streak * (0.4 + 0.6 * rim)),
                        trail * trail * behind * streak * 0.7);
    // Seen from higher up, where the streaks above shrink to a pixel or two, a storm's foam lies
    // in windrows: long thin lines along the wind a few metres apart, running across several
    // waves, into which the wind herds the crests' foam and which carry thin foam of their own
    // between the crests. They meander with the coarser levels of the larger noise only (its
    // finer ones would crinkle them). Once a pixel spans a line they fade to their mean.
    vec2 rowUV = vec2(dot(v_tex, along), dot(v_tex, vec2(-along.y, along.x)));
    rowUV.y += (WV_TEX2D_BIAS(noiseTex, v_tex / 41.0, 3.0).x - 0.5) * 3.0;
    float band = WindLines(rowUV / 3.1);
    float bandFade = smoothstep(0.8, 3.0, pixelSize);
    float windrow = mix(0.8 + band, 1.0, bandFade);
    float windrowFoam = mix(band, 0.08, bandFade) * 0.8;
    float windrows = stormy * smoothstep(0.1, 0.3, pixelSize);
    // In any wind a breaking crest leaves a trail of thinner foam behind it as it runs on along
    // the waves' direction, so that a whitecap is not a compact ball: foam where a crest breaks a
    // cell or two ahead, thinning with the distance to it. The distances ahead shift with the
    // streaks, so that the trail is a smear rather than copies of the crest.
    vec2 ahead = along * max(cellSize.x, cellSize.y) / textureSize;
    for (int i = 0; i < 3; ++i) {
        float reachAhead = 0.7 + 0.9 * float(i) + 0.8 * (streak - 0.5);
        float breaks = clamp((foamJacobian + 0.95 * edge - JacobianAt(uv + ahead * reachAhead, stepX, stepY) -
                              wobble) / (1.4 * edge), 0.0, 1.0);
        crestTrail = max(crestTrail, breaks * breaks * (1.0 - 0.3 * float(i)));
    }
    crestTrail *= (0.4 + 0.6 * streak) * (1.0 - farFoam) * (1.0 - core);
    // The windrows herd the foam between the crests, not the sheet where a gale's crest folds.
    float crestFoam = max(mix(mix(core, streaks, stormy) * mix(1.0, windrow, windrows * (1.0 - fold * gale)),
                              share, farFoam),
                          windrowFoam * stormy);
    // Foam from the vertices and the wave field keeps its full brightness where it outweighs the
    // crest's.
    glow = mix(mix(sheetGlow, 1.0, farFoam), 1.0, clamp(foam / (crestFoam + 1e-3), 0.0, 1.0));
    foam = max(foam, crestFoam);
    // The detail noise: two turned lookups of unrelated sizes, whose sum does not repeat within
    // sight (one lookup alone drew a grid of stripes every 0.37 patch).
    vec4 detailA = WV_TEX2D(noiseTex, v_tex / (textureSize * 0.37) - vec2(0.0017, 0.0031) * time);
    vec4 detailB = WV_TEX2D(noiseTex, mat2(0.8, 0.6, -0.6, 0.8) * v_tex / (textureSize * 0.61) +
                                          vec2(0.0013, 0.0007) * time);
    vec4 detail = 0.5 + (detailA + detailB - 1.0) * 0.70710678;
    slope *= mix(1.0, 0.4 + 1.2 * noise.z, farFade);
    slope += (detail.xy - 0.5) * 2.0 * noiseAmplitude * farFade;
#else
    slope = GerstnerSlope(v_tex, pixelSize);
    vec4 detail = WV_TEX2D(noiseTex, v_tex / 61.0 + vec2(0.0023, 0.0011) * time);
    vec4 detail2 = WV_TEX2D(noiseTex, v_tex / 13.0 - vec2(0.0019, 0.0029) * time);
    slope += (detail.xy - 0.5) * 0.10 + (detail2.zw - 0.5) * 0.06;
#endif
    bodySlope = slope;
    // Only the steepest faces whiten.
    float steep = smoothstep(0.5, 1.0, length(slope)) * 0.5;
    foam = max(foam, steep);
    glow = max(glow, steep * 2.0);
#ifdef WAVORA_FFT
    // Near the camera, capillary ripples a few metres across and smaller, which the FFT patch is
    // too coarse to hold, break the sun's glint into glitter. They fade out once a pixel spans
    // them, where the glint's lobe widens instead.
    // Three turned octaves of unrelated sizes, so that no tile's cells show; each fades out while
    // its tile still spans a few dozen pixels (a smaller tile shows its repeat as a lattice), and
    // the slope no octave draws any more roughens the glint's lobe instead.
    // The two larger octaves drift with a larger noise by a few of their tiles, so that their
    // cells do not line up into a lattice where a tile spans few pixels.
    vec2 rippleA = WV_TEX2D(noiseTex, v_tex / 7.3 + (drift.yz - 0.5) * 3.0 + vec2(0.013, 0.007) * time).xy - 0.5;
    vec2 rippleB = WV_TEX2D(noiseTex, mat2(0.6, -0.8, 0.8, 0.6) * v_tex / 3.7 + (drift.zw - 0.5) * 3.0 -
                                          vec2(0.011, 0.019) * time).yz - 0.5;
    vec2 rippleC = WV_TEX2D(noiseTex, mat2(-0.28, 0.96, -0.96, -0.28) * v_tex / 1.31 +
                                          vec2(0.017, -0.009) * time).zw - 0.5;
    vec3 rippleTiles = vec3(7.3, 3.7, 1.31);
    vec3 rippleFade = smoothstep(12.0, 32.0, rippleTiles / max(pixelSize, 1e-6));
    slope += (rippleA * rippleFade.x + rippleB * (0.8 * rippleFade.y) +
              rippleC * (0.4 * rippleFade.z)) * 0.5;
    // Slope variance the picture no longer resolves: the faded ripples and, once a pixel spans
    // the wave grid's cells, the waves of each octave of the patch it averages away (about as
    // much slope in every octave).
    vec3 lost = (1.0 - rippleFade) * vec3(1.0, 0.64, 0.16);
    roughness = 0.0056 * dot(lost, vec3(1.0)) + 0.004 * clamp(log2(cells * 4.0), 0.0, 4.0);
#else
    roughness = 0.002 * smoothstep(0.2, 2.0, pixelSize);
#endif

    // Wakes, in wake space.
    if (doWakes != 0) {
        bool curved = v_misc.w > 0.5;
        vec3 wakeUp = curved ? up : vec3(0.0, 0.0, 1.0);
        vec3 wakeEast = curved ? eastW : vec3(1.0, 0.0, 0.0);
        vec3 wakeNorth = curved ? northW : vec3(0.0, 1.0, 0.0);
        vec3 gradient;
        CircularWaveHeight(v_local, wakeUp, gradient);
        slope += vec2(dot(gradient, wakeEast), dot(gradient, wakeNorth));
#ifdef KELVIN_WAKES
        KelvinWakeHeight(v_local, wakeUp, gradient);
        slope += vec2(dot(gradient, wakeEast), dot(gradient, wakeNorth));
#endif
        float wash = WashFoam(v_local, wakeUp);
        foam = max(foam, wash);
        glow = max(glow, wash);
    }

    vec3 normal = normalize(invBasis * normalize(vec3(-slope, 1.0)));
    // Towards the horizon a pixel spans many facets and the ones turned away from the eye are
    // hidden: the average reflection there is that of a calmer surface. Relaxing the normals at
    // grazing angles keeps the rows below the horizon from flickering between sky and water.
    float grazing = 1.0 - clamp(abs(dot(toEye, up)) * 12.0, 0.0, 1.0);
    normal = normalize(mix(normal, up * sign(dot(toEye, up) + 1e-6), 0.75 * grazing));
    bool below = dot(toEye, up) < 0.0;
    if (below) normal = -normal;
    float cosView = clamp(dot(normal, toEye), 0.0, 1.0);
    vec3 reflected = reflect(-toEye, normal);
    float sunHeight = max(dot(up, L), 0.0);
    float depth = v_misc.x;

    // The width of the sun's glint: the surface's own roughness plus the variance of the slopes
    // the picture does not draw (the reflected ray turns twice as far as the normal): the faded
    // ripples and octaves, and the slopes that change across the pixel's footprint. Seen from
    // afar they widen and dim the lobe by as much as they take from the drawn facets, so the
    // glint's light over its patch does not change with the distance.
    // Near the camera facets smaller than the ripples tilt the glint's normal (a noise warped by
    // a larger one, so that its lattice does not show), and the lobe on them breaks into glitter,
    // the sparkles of the same light; they fade out while their tile still spans a few dozen
    // pixels, and their slopes widen the lobe instead. A pixel whose slopes change across its
    // footprint widens its lobe by as much instead of flashing alone.
    vec2 warp = (WV_TEX2D(noiseTex, v_tex / 3.1 + vec2(0.007, 0.011) * time).yw - 0.5) * 1.7;
    vec2 facets = WV_TEX2D(noiseTex, v_tex / 0.93 + warp).xy +
                  WV_TEX2D(noiseTex, mat2(0.6, 0.8, -0.8, 0.6) * v_tex / 0.61 - warp +
                                     vec2(0.023, 0.029) * time).zw - 1.0;
    float facetFade = smoothstep(12.0, 32.0, 0.61 / max(pixelSize, 1e-6));
    vec3 glintNormal = normalize(normal - (eastW * facets.x + northW * facets.y) * (0.2 * facetFade));
    vec3 glintNormalX = dFdx(glintNormal), glintNormalY = dFdy(glintNormal);
    float footprint = min(dot(glintNormalX, glintNormalX) + dot(glintNormalY, glintNormalY), 0.01);
    // The lobe is no wider than the slopes of a storm sea (a mean-square slope of about 0.1): far
    // out its width grows without end, and a lobe much wider than that is a step at the plane of
    // the mirror direction (lit on the sun's side of the picture, dark on the other).
    float variance = min(1.0 / (max(shininess, 0.5) * 480.0) + roughness + 0.0018 * (1.0 - facetFade) +
                         footprint + antiAliasing * dist * 1e-6, 0.1);

    vec3 color;
    vec3 sunGlint = vec3(0.0);          // the sun's glint, added over the water and its foam alike
    if (!below) {
        // Reflection of the sky against the light coming out of the water (Schlick's Fresnel
        // term, water's reflectance 0.02 at normal incidence).
        float fresnel = 0.02 + 0.98 * pow(1.0 - cosView, 5.0);
        vec3 skyward = reflected;
        float dip = dot(skyward, up);
        if (dip < 0.0) skyward = normalize(skyward - up * (2.0 * dip));
        vec3 sky = SkyColor(skyward, up);
        if (hasPlanarReflectionMap != 0 && v_planar > 0.0) {
            vec3 st = planarReflectionMapMatrix * vec3(v_clip.xy / v_clip.z, 1.0);
            vec2 offset = (basis * normal).xy * planarReflectionDisplacementScale;
            vec4 planar = WV_TEX2D(planarReflectionMap, st.xy / st.z + offset);
            sky = mix(sky, planar.rgb, clamp(planar.a * planarReflectionBlend * v_planar, 0.0, 1.0));
        }

        // Light scattered in the water leaves it brighter where the surface faces the sun, which
        // draws the waves even where the reflection hardly changes (looking steeply down).
        vec3 bodyNormal = normalize(invBasis * vec3(-bodySlope, 1.0));
        float facing = clamp(0.5 + 5.0 * (dot(bodyNormal, L) - sunHeight), 0.0, 1.0);
        vec3 body = refractColor * (0.8 * ambientColor + 0.6 * sunHeight * lightColor) *
                    (0.55 + 0.9 * facing);
        // Light shining through the thin tops of the waves, strongest looking towards the sun.
        float crest = clamp(v_misc.y * 0.3, 0.0, 1.0);
        float through = 0.3 + 0.7 * max(dot(-toEye, L), 0.0);
        body += (refractColor + vec3(0.0, 0.1, 0.06)) * lightColor * (0.5 * crest * through);
        // Shallow water shows its floor.
        float clarity = exp(-max(depth, 0.0) * fogDensityBelow * 2.0);
        vec3 floorColor = vec3(0.56, 0.50, 0.37) * (0.6 * ambientColor + lightColor * sunHeight);
        body = mix(body, floorColor, 0.8 * clarity);

        color = mix(body, sky, fresnel);

        // The sun's glint: one lobe about the sun's mirror direction, normalised so that its
        // light is the same however wide it is; see above for its width.
        float exponent = 1.0 / (4.0 * variance);
        float glint = pow(max(dot(reflect(-toEye, glintNormal), L), 0.0), exponent) * (exponent + 2.0) * 0.1;
#ifdef HDR
        glint *= 4.0;
#endif
        sunGlint = lightColor * glint * (0.3 + 0.7 * fresnel);
    } else {
        // From below: the sky through the window that refraction opens overhead, and the deep
        // water reflected everywhere outside it.
        vec3 transmitted = refract(-toEye, normal, 1.333);
        float window = dot(transmitted, transmitted) > 0.0 ? 1.0 : 0.0;
        vec3 deep = refractColor * (ambientColor * 0.6 + lightColor * 0.2 * sunHeight);
        vec3 sky = window > 0.0 ? SkyColor(normalize(transmitted), up) : deep;
        color = mix(deep, sky * 0.8, window * (1.0 - pow(1.0 - cosView, 5.0)));
    }

    // Foam: the texture's bubbles and streaks where the coverage exceeds their threshold, so thin
    // foam is a scatter of bubbles with the water between them and dense foam a sheet. Seen from
    // afar, where a pixel spans many bubbles, the pixel takes their average.
    float foamSize = max(foamScale, 1e-3);
    float foamTexel = 0.6 * WV_TEX2D(foamTex, v_tex / foamSize).r +
                      0.4 * WV_TEX2D(foamTex, mat2(0.8, -0.6, 0.6, 0.8) * v_tex / (foamSize * 0.37)).r;
    // A larger copy draws the streaks that stay visible from afar. A larger noise bends them by
    // about their spacing, so that they do not lie side by side at one spacing like a comb.
    vec2 farBend = (WV_TEX2D(noiseTex, v_tex / (foamSize * 2.3)).yz - 0.5) * 0.5;
    float farTexel = WV_TEX2D(foamTex, mat2(0.28, 0.96, -0.96, 0.28) * v_tex / (foamSize * 3.1) + farBend).r;
    float spread = smoothstep(0.02, 0.25, pixelSize / foamSize);
    foamTexel = mix(foamTexel, farTexel, spread);
    float coverage = clamp(foam, 0.0, 1.0);
    // (A softer contrast keeps the coverage at which half of the texture shows.)
    float bubbles = clamp((foamTexel - 1.0 + 1.05 * coverage) * bubbleContrast + (2.5 - bubbleContrast) * 0.2,
                          0.0, 1.0);
    // Once the texture's bubbles and streaks shrink below a pixel, the filtered texel tends to
    // its mean and the threshold above would cut hard-edged flakes out of the coverage. There
    // the pixel takes the share of the pattern the coverage lets through instead (it grows
    // with the coverage, streaked by what is left of the texture), as a thinner veil.
    float veil = smoothstep(0.01, 0.08, pixelSize / foamSize);
    // Where a pixel spans several wave cells the coverage is already the share of it that
    // foams, and the veil follows it linearly.
    float veilCover = mix(smoothstep(0.15, 1.0, coverage), 1.15 * coverage, farFoam);
    float whitecap = mix(bubbles * (0.3 + 0.7 * coverage * coverage),
                         veilCover * (0.5 + 0.6 * foamTexel), veil);
    // The crest's trail: a translucent sheet of the texture's streaks and bubbles.
    whitecap = max(whitecap * glow, crestTrail * (0.1 + 0.5 * foamTexel));
    whitecap = clamp(whitecap * foamBlend * 2.0, 0.0, 1.0);
    // Foam scatters the whole sky's light: its tint is paler than the ambient colour.
    vec3 skyLight = mix(ambientColor, vec3(dot(ambientColor, vec3(0.3333))), 0.6);
    vec3 foamColor = (skyLight * 0.9 + lightColor * (0.35 + 0.15 * max(dot(normal, L), 0.0))) *
                     (0.74 + 0.3 * foamTexel + 0.04 * glow);
    color = mix(color, foamColor, whitecap);
    // Foam keeps the glint: its bubbles mirror the sun as the water between them does, so foam in
    // the sun's path is brighter than the water around it, never a darker trail.
    color += sunGlint;

    color = user_lighting(color, v_rel, normal, toEye);

    // Fog with the distance to the eye.
    color = mix(fogColor, color, exp(-fogDensity * dist));

#ifndef HDR
    // A soft shoulder instead of a hard clip of the brightest highlights.
    vec3 over = max(color - 0.8, 0.0);
    color = min(color, 0.8) + over / (1.0 + over * 5.0);
#endif

    // The water thins out onto the shore.
    float alpha = smoothstep(0.0, 0.4, depth);
    WV_FRAG_COLOR = user_final_color(vec4(color, alpha));
}

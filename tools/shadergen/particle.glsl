// Spray particle vertex shader.
//
// Every particle is written once, when it is emitted: its start position (relative to a coarse
// origin near the camera), start velocity, size and start time. Here it flies ballistically:
//     p(t) = initialPosition + initialVelocity * t + 0.5 * g * t * t,   t = time - startTime.
// It lives until it has come back down to its start height (at least MIN_LIFETIME seconds, so that
// spray thrown sideways off a crest is seen as it falls), fades out towards the end of its life and
// is lit by the ambient light and the sun. Over a sea-floor height map it is hidden below the
// floor.
//
// The library puts the version line in front of this file, and "#define OPENGL32" for GLSL 150,
// and "#define POINT_SPRITES" when each particle is one point sprite rather than a six-vertex quad.

#ifdef OPENGL32
#define ATTRIBUTE in
#define VARYING out
#define TEXTURE_LOD(sampler, coordinates) textureLod(sampler, coordinates, 0.0)
#else
#define ATTRIBUTE attribute
#define VARYING varying
#define TEXTURE_LOD(sampler, coordinates) texture2DLod(sampler, coordinates, 0.0)
#endif

// Shortest visible life of a particle, in seconds.
#define MIN_LIFETIME 1.0
// Share of its life over which a particle fades in at the start.
#define FADE_IN 0.05

ATTRIBUTE vec3 initialPosition;
ATTRIBUTE vec3 initialVelocity;
ATTRIBUTE float size;       // world size x viewport width
ATTRIBUTE float startTime;
#ifndef POINT_SPRITES
ATTRIBUTE float offsetX;    // quad corner, world units along the camera's right
ATTRIBUTE float offsetY;    // quad corner, world units along the camera's up
ATTRIBUTE float texCoordX;
ATTRIBUTE float texCoordY;
#endif

uniform mat4 modelView;       // camera rotation (no translation): the view is camera-centred
uniform mat4 mvProj;
uniform float time;
uniform vec3 g;               // gravity vector
uniform vec4 lightColor;      // ambient light
uniform float transparency;
uniform vec3 cameraPos;
uniform vec3 refOffset;       // camera position minus the origin of initialPosition
uniform int hasHeightMap;
uniform sampler2D heightMap;  // sea-floor elevation in the red channel
uniform mat4 heightMapMatrix; // world to height-map texture coordinates
uniform float invSizeFactor;  // 1 / viewport width
uniform vec3 sunDirection;    // towards the sun
uniform vec3 sunColor;

VARYING vec4 particleColor;   // premultiplied tint and fade
#ifndef POINT_SPRITES
VARYING vec2 particleTexCoord;
#endif

void main()
{
    float age = time - startTime;

    float gravity = length(g);
    vec3 up = gravity > 0.0 ? -g / gravity : vec3(0.0, 0.0, 1.0);
    float rise = dot(initialVelocity, up);
    float flight = gravity > 0.0 ? 2.0 * max(rise, 0.0) / gravity : 0.0;
    float lifetime = max(flight, MIN_LIFETIME);

    // Camera-relative position along the flight.
    vec3 relative = initialPosition - refOffset + initialVelocity * age + 0.5 * g * age * age;

    float life = age / lifetime;
    float fade = clamp(life / FADE_IN, 0.0, 1.0) * (1.0 - life * life);
    bool alive = size > 0.0 && age >= 0.0 && life <= 1.0;

    if (hasHeightMap != 0) {
        vec3 world = relative + cameraPos;
        vec4 mapCoordinates = heightMapMatrix * vec4(world, 1.0);
        if (all(greaterThanEqual(mapCoordinates.xy, vec2(0.0))) &&
            all(lessThanEqual(mapCoordinates.xy, vec2(1.0)))) {
            float floorHeight = TEXTURE_LOD(heightMap, mapCoordinates.xy).r;
            float halfSize = 0.5 * size * invSizeFactor;
            if (dot(world, up) + halfSize < floorHeight) alive = false;
        }
    }

    // Droplets scatter sunlight forwards: brightest when the camera looks towards the sun.
    vec3 view = normalize(relative + vec3(1e-6));
    float scatter = 0.6 + 0.4 * max(dot(view, sunDirection), 0.0);
    vec3 tint = clamp(lightColor.rgb + sunColor * scatter, 0.0, 1.0);
    float opacity = clamp(fade * transparency, 0.0, 1.0);
    particleColor = vec4(tint * opacity, opacity);

    // The camera's right and up axes in world space: the first two rows of the rotation.
    vec3 right = vec3(modelView[0][0], modelView[1][0], modelView[2][0]);

#ifdef POINT_SPRITES
    vec4 position = mvProj * vec4(relative, 1.0);
    // Projected width of the particle in pixels: world size x viewport width x the clip-space
    // scale along the camera's right axis, over w (half, as clip space spans two units).
    float scale = (mvProj * vec4(right, 0.0)).x;
    gl_PointSize = max(0.5 * size * scale / max(position.w, 1e-6), 1.0);
#else
    vec3 cameraUp = vec3(modelView[0][1], modelView[1][1], modelView[2][1]);
    vec4 position = mvProj * vec4(relative + right * offsetX + cameraUp * offsetY, 1.0);
    particleTexCoord = vec2(texCoordX, texCoordY);
#endif

    // A particle that is not in the air is placed beyond the far plane, where it is clipped.
    gl_Position = alive ? position : vec4(0.0, 0.0, 2.0, 1.0);
}

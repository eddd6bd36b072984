// Spray particle fragment shader: the spray sprite (colour premultiplied by alpha) times the
// particle's tint and fade from the vertex shader. The library blends the result with source
// factor ONE, so the sprite's transparent rim adds nothing.
//
// The library puts the version line in front of this file, and "#define OPENGL32" for GLSL 150,
// and "#define POINT_SPRITES" when each particle is one point sprite rather than a six-vertex quad.

#ifdef OPENGL32
#define VARYING in
#define SAMPLE texture
out vec4 fragmentColor;
#else
#define VARYING varying
#define SAMPLE texture2D
#endif

uniform sampler2D particleTexture;

VARYING vec4 particleColor;
#ifndef POINT_SPRITES
VARYING vec2 particleTexCoord;
#endif

void main()
{
#ifdef POINT_SPRITES
    vec2 coordinates = gl_PointCoord;
#else
    vec2 coordinates = particleTexCoord;
#endif
    vec4 color = SAMPLE(particleTexture, coordinates) * particleColor;
#ifdef OPENGL32
    fragmentColor = color;
#else
    gl_FragColor = color;
#endif
}

// Body of the Direct3D spray particle effect "particle.fx", for Direct3D 9 and 11 alike.
//
// Source of the generated effect file (see ocean.fx). It draws the particles of particle.glsl and
// particle-frag.glsl: keep them in step.

// @include effect-dialect.fxh

// Every particle is written once, when it is emitted: its start position (relative to a coarse
// origin near the camera) and start time, its start velocity and its size. Here it flies
// ballistically:
//     p(t) = initialPosition + initialVelocity * t + 0.5 * g * t * t,   t = time - startTime.
// It lives until it has come back down to its start height (at least kMinLifetime seconds), fades
// out towards the end of its life and is lit by the ambient light and the sun. Over a sea-floor
// height map it is hidden below the floor. Direct3D 11 expands each point into a camera-facing
// quad in a geometry shader; Direct3D 9 draws point sprites.

float4x4 modelView;       // camera rotation (no translation): the view is camera-centred
float4x4 mvProj;
float4x4 invModelView;
float4x4 heightMapMatrix; // world to height-map texture coordinates
float4 g;                 // gravity vector
float4 lightColor;        // ambient light
float4 cameraPos;
float4 refOffset;         // camera position minus the origin of the particles' positions
float4 sunDirection = float4(0.0, 0.0, 1.0, 0.0); // towards the sun
float4 sunColor;          // the directional light (none unless set)
float time;
float transparency = 1.0;
float invSizeFactor = 0.00125; // 1 / viewport width (Direct3D 9 sizes are world size x width)
bool hasHeightMap;
WV_TEXTURE2D(sprayTexture, sprayTextureSampler, CLAMP);
WV_TEXTURE2D(heightMap, heightMapSampler, CLAMP);

// Shortest visible life of a particle, in seconds, and the share of its life it fades in over.
static const float kMinLifetime = 1.0;
static const float kFadeIn = 0.05;

// Where a particle is now (camera-relative), its tint and fade, and whether it is in the air.
// halfSize is half its world size.
bool Particle(float4 position, float4 velocity, float halfSize, out float3 relative, out float4 color)
{
    float age = time - position.w;
    float gravity = length(g.xyz);
    float3 up = gravity > 0.0 ? -g.xyz / gravity : float3(0.0, 0.0, 1.0);
    float rise = dot(velocity.xyz, up);
    float flight = gravity > 0.0 ? 2.0 * max(rise, 0.0) / gravity : 0.0;
    float lifetime = max(flight, kMinLifetime);

    relative = position.xyz - refOffset.xyz + velocity.xyz * age + 0.5 * g.xyz * age * age;

    float life = age / lifetime;
    float fade = saturate(life / kFadeIn) * (1.0 - life * life);
    bool alive = halfSize > 0.0 && age >= 0.0 && life <= 1.0;

    if (hasHeightMap) {
        float3 world = relative + cameraPos.xyz;
        float4 mapCoordinates = mul(float4(world, 1.0), heightMapMatrix);
        if (all(mapCoordinates.xy >= float2(0.0, 0.0)) && all(mapCoordinates.xy <= float2(1.0, 1.0))) {
            float floorHeight = WV_SAMPLE_LOD(heightMap, heightMapSampler, mapCoordinates.xy, 0.0).r;
            if (dot(world, up) + halfSize < floorHeight) alive = false;
        }
    }

    // Droplets scatter sunlight forwards: brightest when the camera looks towards the sun.
    float3 view = normalize(relative + 1e-6);
    float scatter = 0.6 + 0.4 * max(dot(view, sunDirection.xyz), 0.0);
    float3 tint = saturate(lightColor.rgb + sunColor.rgb * scatter);
    float opacity = saturate(fade * transparency);
    color = float4(tint * opacity, opacity);
    return alive;
}

#ifdef WV_FX5
// ---------------------------------------------------------------------------------------------
// Direct3D 11: NORMAL.w is half the world size.
struct ParticleVSOut {
    float4 centre : TEXCOORD0;   // camera-relative position; w: half size, 0 when not drawn
    float4 color : COLOR0;
};
struct ParticleGSOut {
    float4 position : SV_Position;
    float4 color : COLOR0;
    float2 uv : TEXCOORD0;
};

ParticleVSOut ParticleVS(float4 position : POSITION, float4 velocity : NORMAL)
{
    ParticleVSOut output;
    float3 relative;
    float4 color;
    bool alive = Particle(position, velocity, velocity.w, relative, color);
    output.centre = float4(relative, alive ? velocity.w : 0.0);
    output.color = color;
    return output;
}

[maxvertexcount(4)]
void ParticleGS(point ParticleVSOut input[1], inout TriangleStream<ParticleGSOut> stream)
{
    float halfSize = input[0].centre.w;
    if (halfSize <= 0.0) return;
    // The camera's right and up axes in world space.
    float3 right = float3(modelView[0][0], modelView[1][0], modelView[2][0]);
    float3 cameraUp = float3(modelView[0][1], modelView[1][1], modelView[2][1]);
    const float2 corners[4] = { float2(-1.0, 1.0), float2(1.0, 1.0), float2(-1.0, -1.0), float2(1.0, -1.0) };
    for (int i = 0; i < 4; ++i) {
        ParticleGSOut output;
        float3 p = input[0].centre.xyz + (right * corners[i].x + cameraUp * corners[i].y) * halfSize;
        output.position = mul(float4(p, 1.0), mvProj);
        output.color = input[0].color;
        output.uv = float2(corners[i].x * 0.5 + 0.5, 0.5 - corners[i].y * 0.5);
        stream.Append(output);
    }
}

float4 ParticlePS(ParticleGSOut input) : SV_Target
{
    return sprayTexture.Sample(sprayTextureSampler, input.uv) * input.color;
}

technique11 ColorTech
{
    pass P0
    {
#if defined(DX11)
        SetVertexShader(CompileShader(vs_5_0, ParticleVS()));
        SetGeometryShader(CompileShader(gs_5_0, ParticleGS()));
        SetPixelShader(CompileShader(ps_5_0, ParticlePS()));
#else
        SetVertexShader(CompileShader(vs_4_0, ParticleVS()));
        SetGeometryShader(CompileShader(gs_4_0, ParticleGS()));
        SetPixelShader(CompileShader(ps_4_0, ParticlePS()));
#endif
    }
}
#else
// ---------------------------------------------------------------------------------------------
// Direct3D 9 point sprites: NORMAL.w is the world size times the viewport width.
void ParticleVS(float4 position : POSITION, float4 velocity : NORMAL,
                out float4 outPosition : POSITION, out float4 outColor : TEXCOORD1, out float outSize : PSIZE)
{
    float3 relative;
    float4 color;
    bool alive = Particle(position, velocity, 0.5 * velocity.w * invSizeFactor, relative, color);
    float4 clip = mul(float4(relative, 1.0), mvProj);
    // Projected width in pixels: size x width x the clip-space scale along the camera's right
    // axis, over w (half, as clip space spans two units).
    float3 right = float3(modelView[0][0], modelView[1][0], modelView[2][0]);
    float scale = mul(float4(right, 0.0), mvProj).x;
    outSize = max(0.5 * velocity.w * scale / max(clip.w, 1e-6), 1.0);
    // A particle that is not in the air is placed beyond the far plane, where it is clipped.
    outPosition = alive ? clip : float4(0.0, 0.0, 2.0, 1.0);
    outColor = color;
}

// The colour travels as a texture coordinate: TEXCOORD0 is the sprite's own coordinate.
float4 ParticlePS(float2 uv : TEXCOORD0, float4 color : TEXCOORD1) : COLOR0
{
    return tex2D(sprayTextureSampler, uv) * color;
}

technique ColorTech
{
    pass P0
    {
        VertexShader = compile vs_3_0 ParticleVS();
#ifdef PS30
        PixelShader = compile ps_3_0 ParticlePS();
#else
        PixelShader = compile ps_2_0 ParticlePS();
#endif
    }
}
#endif

// Compute shaders of the DirectCompute FFT back end, compiled by the plug-in at set-up (target
// cs_5_0, one entry point at a time).
//
// nx samples per row (x), ny rows (y); every per-sample array is x-fastest: sample (x, y) at
// x + nx * y. Each entry point runs 16 x 16 threads per group over (ceil(nx / 16), ceil(ny / 16))
// groups, so threads beyond the grid return at once. All arithmetic is single precision and follows
// the CPU water model operation for operation.

// The plug-in's 48-byte constant buffer, bound at slot 0 of every dispatch.
cbuffer FFTParameters : register(b0)
{
    float time;        // offset 0: simulation time in seconds
    uint nx;           // offset 4
    uint ny;           // offset 8
    float depth;       // offset 12
    float sizeX;       // offset 16: patch size along x in world units
    float sizeY;       // offset 20
    float twoCellsX;   // offset 24: 2 * sizeX / nx
    float twoCellsY;   // offset 28: 2 * sizeY / ny
    float choppiness;  // offset 32
    float dt;          // offset 36 (not used by these shaders)
};

// ---------------------------------------------------------------------------------- ProcessWater
// Evolves the initial spectrum to the given time and derives the two horizontal displacement
// spectra. h0 holds (ny + 1) rows of (nx + 1) complex values; spectra receives three full complex
// planes of nx * ny values: the height, the x displacement and the y displacement, each with the
// wave number (x - nx / 2, y - ny / 2) at sample (x, y).
StructuredBuffer<float2> h0 : register(t0);
StructuredBuffer<float> omega : register(t1);
RWByteAddressBuffer spectra : register(u0);

[numthreads(16, 16, 1)]
void ProcessWater(uint3 id : SV_DispatchThreadID)
{
    const uint x = id.x;
    const uint y = id.y;
    if (x >= nx || y >= ny) return;

    const float2 k = h0[y * (nx + 1) + x];
    const float2 minusK = h0[(ny - y) * (nx + 1) + (nx - x)];

    const float kx = (float)((int)x - (int)(nx / 2)) * 6.2831855f / sizeX;
    const float ky = (float)((int)y - (int)(ny / 2)) * 6.2831855f / sizeY;

    const uint i = x + nx * y;
    const float phase = omega[i] * time;
    const float c = cos(phase);
    const float s = sin(phase);

    // h(k, t) = h0(k) e^(i w t) + conj(h0(-k)) e^(-i w t)
    float2 h;
    h.x = (minusK.x * c - s * minusK.y) + (c * k.x - s * k.y);
    h.y = (-minusK.x * s - c * minusK.y) + (c * k.y + s * k.x);

    // i (kx / |k|) h and i (ky / |k|) h; the zero wave number has no direction.
    const float len = sqrt(kx * kx + ky * ky);
    float2 chopX = float2(0.0f, 0.0f);
    float2 chopY = float2(0.0f, 0.0f);
    if (len > 0.0f) {
        const float dirX = kx / len;
        const float dirY = ky / len;
        chopX = float2(-dirX * h.y, dirX * h.x);
        chopY = float2(-dirY * h.y, dirY * h.x);
    }

    // Eight bytes per complex value.
    const uint plane = nx * ny;
    spectra.Store2(i * 8, asuint(h));
    spectra.Store2((plane + i) * 8, asuint(chopX));
    spectra.Store2((2 * plane + i) * 8, asuint(chopY));
}

// ------------------------------------------------------------------------------------ FlipSigns
// The real parts of the three transformed planes, multiplied by (-1)^(x + y): the spectra hold
// the zero wave number at (nx / 2, ny / 2), and this sign pattern moves the result back to the
// origin.
ByteAddressBuffer transformed : register(t0);
RWStructuredBuffer<float> planesOut : register(u0);

[numthreads(16, 16, 1)]
void FlipSigns(uint3 id : SV_DispatchThreadID)
{
    const uint x = id.x;
    const uint y = id.y;
    if (x >= nx || y >= ny) return;

    const float sign = ((x + y) & 1) != 0 ? -1.0f : 1.0f;
    const uint plane = nx * ny;
    const uint i = x + nx * y;
    for (uint p = 0; p < 3; ++p) {
        const uint at = p * plane + i;
        planesOut[at] = sign * asfloat(transformed.Load(at * 8));
    }
}

// ------------------------------------------------------------------------------- ComputeTextures
// Builds the renderer's two textures from the three planes (height, x displacement, y
// displacement): the displacement texel (s Dx, s Dy, h, 1) and the slope-foam texel
// (dh/dx, dh/dy, foam, 1), by central differences with wrap-around neighbours over the displaced
// distance between them. The foam also goes into the foam field.
StructuredBuffer<float> planes : register(t0);
RWTexture2D<float4> displacementMap : register(u0);
RWTexture2D<float4> slopeFoamMap : register(u1);
RWStructuredBuffer<float> foamField : register(u2);

[numthreads(16, 16, 1)]
void ComputeTextures(uint3 id : SV_DispatchThreadID)
{
    const uint x = id.x;
    const uint y = id.y;
    if (x >= nx || y >= ny) return;

    const uint plane = nx * ny;
    const uint xm = x == 0 ? nx - 1 : x - 1;
    const uint xp = x == nx - 1 ? 0 : x + 1;
    const uint ym = y == 0 ? ny - 1 : y - 1;
    const uint yp = y == ny - 1 ? 0 : y + 1;

    const uint i = x + nx * y;
    const uint l = xm + nx * y;
    const uint r = xp + nx * y;
    const uint d = x + nx * ym;
    const uint u = x + nx * yp;

    const float s = choppiness;
    displacementMap[uint2(x, y)] = float4(s * planes[plane + i], s * planes[2 * plane + i], planes[i], 1.0f);

    // The displaced distances between the neighbours, from the unscaled displacements.
    const float invX1 = 1.0f / (twoCellsX + planes[plane + r] - planes[plane + l]);
    const float invY1 = 1.0f / (twoCellsY + planes[2 * plane + u] - planes[2 * plane + d]);
    const float slopeX = (planes[r] - planes[l]) * invX1;
    const float slopeY = (planes[u] - planes[d]) * invY1;

    const float dXdx = (planes[plane + r] - planes[plane + l]) * invX1;
    const float dYdx = (planes[2 * plane + r] - planes[2 * plane + l]) * invX1;
    const float dXdy = (planes[plane + u] - planes[plane + d]) * invY1;
    const float dYdy = (planes[2 * plane + u] - planes[2 * plane + d]) * invY1;
    // The cross derivatives pair with 1, as in the CPU water model.
    const float a = 1.0f + s * dYdx;
    const float b = 1.0f + s * dXdy;
    const float e = s * dXdx;
    const float f = s * dYdy;
    const float foam = 1.0f - (a * b - e * f);

    slopeFoamMap[uint2(x, y)] = float4(slopeX, slopeY, foam, 1.0f);
    foamField[i] = foam;
}

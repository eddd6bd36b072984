// Kernels of the OpenCL FFT back end, read and built by the plug-in at set-up.
//
// nx samples per row (x), ny rows (y); every per-sample array is x-fastest: sample (x, y) at
// x + nx * y. All arithmetic is single precision and matches the CPU water model operation for
// operation, so contraction into fused multiply-adds is off.
#pragma OPENCL FP_CONTRACT OFF

// Evolves the initial spectrum to the given time and derives the two horizontal displacement
// spectra. h0 holds (ny + 1) rows of (nx + 1) complex values; spectra receives three full complex
// planes of nx * ny values: the height, the x displacement and the y displacement, each with the
// wave number (x - nx / 2, y - ny / 2) at sample (x, y).
__kernel void ProcessWater(__global const float2* h0, __global const float* omega,
                           __global float2* spectra, float time, int2 dim, float2 size)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    const int nx = dim.x;
    const int ny = dim.y;
    if (x >= nx || y >= ny) return;

    const float2 k = h0[y * (nx + 1) + x];
    const float2 minusK = h0[(ny - y) * (nx + 1) + (nx - x)];

    const float kx = (float)(x - nx / 2) * 6.2831855f / size.x;
    const float ky = (float)(y - ny / 2) * 6.2831855f / size.y;

    const int i = x + nx * y;
    const float phase = omega[i] * time;
    const float c = cos(phase);
    const float s = sin(phase);

    // h(k, t) = h0(k) e^(i w t) + conj(h0(-k)) e^(-i w t)
    float2 h;
    h.x = (minusK.x * c - s * minusK.y) + (c * k.x - s * k.y);
    h.y = (-minusK.x * s - c * minusK.y) + (c * k.y + s * k.x);

    // i (kx / |k|) h and i (ky / |k|) h; the zero wave number has no direction.
    const float len = sqrt(kx * kx + ky * ky);
    float2 chopX = (float2)(0.0f, 0.0f);
    float2 chopY = (float2)(0.0f, 0.0f);
    if (len > 0.0f) {
        const float dirX = kx / len;
        const float dirY = ky / len;
        chopX = (float2)(-dirX * h.y, dirX * h.x);
        chopY = (float2)(-dirY * h.y, dirY * h.x);
    }

    const int plane = nx * ny;
    spectra[i] = h;
    spectra[plane + i] = chopX;
    spectra[2 * plane + i] = chopY;
}

// Builds the renderer's two textures from the three transformed planes (height, x displacement,
// y displacement): the displacement texel (s Dx, s Dy, h, 1) and the slope-foam texel
// (dh/dx, dh/dy, foam, 1), by central differences with wrap-around neighbours over the displaced
// distance between them. The foam also goes into the foam buffer. dt is not used.
__kernel void CreateTextures(__global const float* planes, __write_only image2d_t displacement,
                             __write_only image2d_t slopeFoam, int2 dim, float2 twoCells,
                             float choppiness, float dt, __global float* foam)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    const int nx = dim.x;
    const int ny = dim.y;
    if (x >= nx || y >= ny) return;
    (void)dt;

    const int plane = nx * ny;
    __global const float* H = planes;
    __global const float* X = planes + plane;
    __global const float* Y = planes + 2 * plane;

    const int xm = x == 0 ? nx - 1 : x - 1;
    const int xp = x == nx - 1 ? 0 : x + 1;
    const int ym = y == 0 ? ny - 1 : y - 1;
    const int yp = y == ny - 1 ? 0 : y + 1;

    const int i = x + nx * y;
    const int l = xm + nx * y;
    const int r = xp + nx * y;
    const int d = x + nx * ym;
    const int u = x + nx * yp;

    const float s = choppiness;
    write_imagef(displacement, (int2)(x, y), (float4)(s * X[i], s * Y[i], H[i], 1.0f));

    // The displaced distances between the neighbours, from the unscaled displacements.
    const float invX1 = 1.0f / (twoCells.x + X[r] - X[l]);
    const float invY1 = 1.0f / (twoCells.y + Y[u] - Y[d]);
    const float slopeX = (H[r] - H[l]) * invX1;
    const float slopeY = (H[u] - H[d]) * invY1;

    const float dXdx = (X[r] - X[l]) * invX1;
    const float dYdx = (Y[r] - Y[l]) * invX1;
    const float dXdy = (X[u] - X[d]) * invY1;
    const float dYdy = (Y[u] - Y[d]) * invY1;
    // The cross derivatives pair with 1, as in the CPU water model.
    const float a = 1.0f + s * dYdx;
    const float b = 1.0f + s * dXdy;
    const float e = s * dXdx;
    const float f = s * dYdy;
    const float foamValue = 1.0f - (a * b - e * f);

    write_imagef(slopeFoam, (int2)(x, y), (float4)(slopeX, slopeY, foamValue, 1.0f));
    foam[i] = foamValue;
}

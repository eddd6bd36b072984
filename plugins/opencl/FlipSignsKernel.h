// The kernel embedded in the OpenCL plug-in: takes the real parts of a batch of complex planes and
// corrects their signs by (-1)^(x + y). Work item (batch, x, y).
#ifndef WAVORA_OPENCL_FLIP_SIGNS_KERNEL_H
#define WAVORA_OPENCL_FLIP_SIGNS_KERNEL_H

namespace Wavora {

static const char* const kFlipSignsSource =
    "__kernel void flipSigns(__global const float* src, __global float* dst,\n"
    "                        uint strideSrc, uint strideDst, uint srcSize, uint dstSize)\n"
    "{\n"
    "    const uint batch = get_global_id(0);\n"
    "    const uint x = get_global_id(1);\n"
    "    const uint y = get_global_id(2);\n"
    "    const float value = src[y * strideSrc + 2 * x + batch * srcSize];\n"
    "    dst[y * strideDst + x + batch * dstSize] = ((x + y) & 1) ? -value : value;\n"
    "}\n";

} // namespace Wavora

#endif

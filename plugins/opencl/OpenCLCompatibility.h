// The OpenCL plug-in's compatibility test on the strings of the current OpenGL context.
#ifndef WAVORA_OPENCL_COMPATIBILITY_H
#define WAVORA_OPENCL_COMPATIBILITY_H

namespace Wavora {

// The driver build number of a GL_VERSION text: atoi of the text after its second '.', of the
// whole text when it has a single '.', and 0 (no number read) when it has none.
int ReadDriverBuild(const char* version);

// Whether the GL vendor and version texts belong to a driver the plug-in runs on: both present,
// the vendor containing "ATI", and a build number that is neither 10834 nor a non-zero number
// below 10666.
bool IsCompatibleDriver(const char* vendor, const char* version);

} // namespace Wavora

#endif

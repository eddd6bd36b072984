#include "OpenCLCompatibility.h"

#include <cstdlib>
#include <cstring>

namespace Wavora {

int ReadDriverBuild(const char* version)
{
    if (!version) return 0;
    const char* first = std::strchr(version, '.');
    if (!first) return 0;
    const char* second = std::strchr(first + 1, '.');
    return std::atoi(second ? second + 1 : version);
}

bool IsCompatibleDriver(const char* vendor, const char* version)
{
    if (!vendor || !std::strstr(vendor, "ATI")) return false;
    if (!version) return false;
    const int build = ReadDriverBuild(version);
    if (build == 10834) return false;
    if (build != 0 && build < 10666) return false;
    return true;
}

} // namespace Wavora

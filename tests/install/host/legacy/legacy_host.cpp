// A host written against the older form of the includes ("Ocean.h" without the folder): it must
// still build against the installed package, and sees the library's own types.
#include "Environment.h"
#include "Matrix4.h"
#include "Ocean.h"
#include "Vector3.h"
#include "WindFetch.h"

int main()
{
    const Wavora::Vector3 a(1.0, 2.0, 3.0);
    const Wavora::Vector3 b(-2.0, 0.5, 4.0);
    const Wavora::Vector4 c = Wavora::Matrix4() * Wavora::Vector4(a + b, 1.0);
    Wavora::WindFetch wind;
    wind.SetWind(10.0, 0.3);
    return c.x == -1.0 && c.y == 2.5 && c.z == 7.0 && c.w == 1.0 ? 0 : 1;
}

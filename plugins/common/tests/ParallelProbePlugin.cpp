// A test module built like a plug-in (the frame and its entry point): it runs the frame's
// parallel spray collection, so that a test can unload it while the OpenMP runtime keeps its
// worker threads.
#include "PluginFrame.h"

#include <cmath>
#include <vector>

extern "C" __attribute__((visibility("default"))) int CollectSpraysInParallel(unsigned int n)
{
    std::vector<float> h(n * n), dx(n * n, 0.0f), dy(n * n, 0.0f), foam(n * n);
    for (unsigned int i = 0; i < n * n; ++i) {
        h[i] = std::sin(0.01f * i);
        foam[i] = std::cos(0.3f * i) + 1.0f;
    }
    Wavora::SprayVector sprays;
    if (!Wavora::PluginFrame::ReserveSprays(sprays, n, n)) return -1;
    const Wavora::PluginFrame::SprayFields fields{h.data(), dx.data(), dy.data(), foam.data()};
    const Wavora::PluginFrame::SprayGrid grid{n, n, 100.0f, 100.0f, 1.5f};
    int total = 0;
    for (int round = 0; round < 4; ++round) {
        total += static_cast<int>(Wavora::PluginFrame::CollectSprays(sprays, true, fields, grid, true).size());
    }
    return total;
}

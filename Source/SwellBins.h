// The swells of the FFT water model: each swell is a single plane wave, written straight into one
// cell of the initial spectrum H0. A SwellBins list keeps the cells and their values.
#ifndef WAVORA_SWELL_BINS_H
#define WAVORA_SWELL_BINS_H

#include "WavoraAllocator.h"

#include <cstddef>
#include <vector>

namespace Wavora {

class SwellBins {
public:
    // A swell written into H0: row, column and the value given to both parts of H0 there.
    struct Bin {
        int row;
        int column;
        float value;
    };

    // Appends the bin of a swell of the given amplitude, wavelength and direction (radians from
    // the patch's y axis toward its x axis) on a centred N x M spectrum over sizeX x sizeY:
    // value = sqrt(amplitude) / (2 sqrt(pi)) (the spectra's square root), the cell the whole
    // number of cycles over the patch along each axis away from the centre. Swells whose cell lies
    // outside the grid, and wavelengths, amplitudes or directions that are not usable numbers,
    // are dropped. Returns whether the swell was kept.
    bool Add(float amplitude, float wavelength, float direction, int N, int M, float sizeX,
             float sizeY);
    void Clear() { bins.clear(); }

    std::size_t size() const { return bins.size(); }
    bool empty() const { return bins.empty(); }
    const Bin& operator[](std::size_t n) const { return bins[n]; }

private:
    std::vector<Bin, WavoraAllocator<Bin> > bins;
};

} // namespace Wavora

#endif

// The IPP plug-in's implementation of IFFTIPP: the real inverse 2-D transform of the FFT water
// model's half-complex spectra on Intel IPP's image FFT.
#ifndef WAVORA_FFT_IPP_IMPL_H
#define WAVORA_FFT_IPP_IMPL_H

#include "PluginFrame.h"

#include <ippi.h>

namespace Wavora {

class FFTIPPImpl : public IFFTIPP {
public:
    FFTIPPImpl();
    // Returns the object to the plug-in's current allocator (MemObject); releases what Setup made.
    ~FFTIPPImpl() override;

    // Releases the plan and the buffers; harmless without a Setup and when repeated.
    void Cleanup() override;

    // Makes the FFT plan for nx x ny samples (powers of two), its work buffer and the
    // packed spectrum buffer, once; the loader is not used. A repeated Setup starts afresh.
    bool Setup(unsigned int nx, unsigned int ny, int transformCount, ResourceLoader* loader) override;

    // For each pair: half-complex spectrum (ny rows of nx / 2 + 1 complex floats) to IPP's packed
    // format, moved by half the grid along both axes on the way (which is the sign pattern
    // (-1)^(x + y) on the result), then the unnormalised inverse transform. Allocates nothing.
    bool InverseTransform2D(const float* const* spectra, float* const* outputs,
                            unsigned int count) override;

    unsigned int GetSizeX() const { return nx; }
    unsigned int GetSizeY() const { return ny; }
    int GetTransformCount() const { return transformCount; }
    bool IsSetUp() const { return plan != nullptr; }

private:
    FFTIPPImpl(const FFTIPPImpl&) = delete;
    FFTIPPImpl& operator=(const FFTIPPImpl&) = delete;

    // Writes the spectrum, moved by (nx / 2, ny / 2), into 'packed'.
    void PackMoved(const Ipp32fc* spectrum) const;

    IppiFFTSpec_R_32f* plan;   // lives in planStorage; null until Setup
    Ipp8u* workBuffer;         // the transform's work buffer, of the size IPP reports
    Ipp32f* packed;            // nx * ny floats: one spectrum in IPP's packed format
    unsigned int nx;
    unsigned int ny;
    int transformCount;
    Ipp8u* planStorage;        // the plan's memory (today's IPP has the caller provide it)
};

} // namespace Wavora

#endif

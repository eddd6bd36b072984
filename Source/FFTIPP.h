// Library-side back end for the IPP plug-in: a transform-mode, half-complex back end that forwards
// its inverse transforms to the plug-in's IFFTIPP object.
#ifndef WAVORA_FFT_IPP_H
#define WAVORA_FFT_IPP_H

#include "FFT.h"

namespace Wavora {

class DLLModule;
class ResourceLoader;

class FFTIPP : public FFT {
public:
    FFTIPP();
    // Ends the interface object (Cleanup, then its deleting destructor), then releases the IPP
    // module holder once.
    ~FFTIPP() override;

    // Makes the interface object through the plug-in's "GetIFFTIPP" export (with the current
    // Allocator) and sets it up. "disable-ipp" is honoured here as well, so the water model's IPP
    // fallback cannot bring in a disabled plug-in.
    bool Setup(unsigned int nx, unsigned int ny, int transformCount, Environment* environment,
               bool enableHeightReads) override;
    bool InverseTransform2D(const float* const* spectra, float* const* outputs,
                            unsigned int count) override;
    bool IsHalfComplex() override { return true; }
    const char* GetName() override;

    // Loads the plug-in "WavoraIPP" below the loader's resources path into the IPP holder.
    static bool LoadDLL(ResourceLoader* loader);
    // False (logged) when "disable-ipp" is set.
    static bool IsCompatible();
    // The process-wide IPP module holder.
    static DLLModule& GetDLLModule();

    // The plug-in's interface object, null until a successful factory call.
    IFFTIPP* GetInterface() const { return iface; }

protected:
    IFFTIPP* iface;
};

} // namespace Wavora

#endif

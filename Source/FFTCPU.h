// The CPU FFT back end: the back end of last resort and the one "fft-force-cpu" selects. It runs
// the water model's inverse transforms in double precision on the calling thread, in transform
// mode only. The buffers and the plan are made once in Setup and reused by every transform.
#ifndef WAVORA_FFT_CPU_H
#define WAVORA_FFT_CPU_H

#include "FFT.h"

struct fftw_plan_s;

namespace Wavora {

class FFTCPU : public FFT {
public:
    FFTCPU();
    // Destroys the plan, then returns both buffers to the current Allocator.
    ~FFTCPU() override;

    // Stores the sizes and the transform count, allocates the two buffers of nx * ny complex
    // doubles from the current Allocator and makes the backward (exponent +1), unnormalised 2-D
    // plan over them. True only when both buffers and the plan exist. Back ends may be set up and
    // destroyed on several threads at once: their plans are made and destroyed one at a time.
    bool Setup(unsigned int nx, unsigned int ny, int transformCount, Environment* environment,
               bool enableHeightReads) override;
    // For each pair in order: the backward 2-D transform of the spectrum in double precision, as
    // a pass of row transforms (blocks of rows of the spectrum widened into the input buffer) and
    // a pass of column transforms (blocks of columns in the output buffer), whose real parts are
    // narrowed into the output, with the sign pattern (-1)^(x + y) applied. Allocates nothing. A count of 0 does
    // nothing and returns true; without a plan it returns false.
    bool InverseTransform2D(const float* const* spectra, float* const* outputs,
                            unsigned int count) override;

    // The spectra of a frame as their owner makes them, row by row in double precision: the
    // water model's faster path, in which the spectra are never stored as float arrays first.
    // FillRow writes the complex values of spectrum 'field' (0 .. count - 1 of the call), row
    // 'row', columns first .. first + length - 1, as (real, imaginary) doubles from target on.
    // It is called from InverseTransformRows only, on the calling thread, once per row half and
    // field.
    class RowSource {
    public:
        virtual ~RowSource() = default;
        virtual void FillRow(unsigned int field, unsigned int row, unsigned int first,
                             unsigned int length, double* target) const = 0;
    };

    // InverseTransform2D with the spectra taken from a row source instead of float arrays: the
    // same transforms, the same outputs. Allocates nothing. A count of 0 does nothing and returns
    // true; without a plan, or with a null output, it returns false.
    bool InverseTransformRows(const RowSource& source, float* const* outputs, unsigned int count);
    bool IsHalfComplex() override { return false; }
    const char* GetName() override;

protected:
    double* inBuffer;   // nx * ny complex doubles (real, imaginary): the transform input; the row
                        // pass uses its first block of rows
    double* outBuffer;  // nx * ny complex doubles: the transform output, in blocks of columns
    fftw_plan_s* plan;  // the row transforms of the first block of rows of the input buffer
    fftw_plan_s* columnPlan;   // the column transforms of one interleaved block of columns
    unsigned int rowBlock;     // rows per block of the row pass (divides ny)
    unsigned int columnBlock;  // columns per block of the column pass (divides nx)
};

} // namespace Wavora

#endif

// D3DCSX FFT on the stand-in: batched complex transforms over the bytes of buffers reached through
// unordered-access views, computed on the host with FFTW in single precision. Dimension 0 varies
// fastest; dimensions outside the mask are batches. Real-data transforms are not provided.
#include <d3dcsx.h>

#include "D3D11Internal.h"

#include <cstring>
#include <mutex>

#include <fftw3.h>

namespace d3d11standin {

namespace {

// FFTW's planner is not thread-safe.
std::mutex& PlannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

Buffer* BufferOf(const ID3D11UnorderedAccessView* view, std::size_t& byteOffset, std::size_t& bytes)
{
    auto* v = dynamic_cast<const UnorderedAccessView*>(view);
    Buffer* b = v ? v->AsBuffer() : nullptr;
    if (!b) return nullptr;
    const D3D11_UNORDERED_ACCESS_VIEW_DESC& d = v->ViewDesc();
    const std::size_t element = (b->desc_.MiscFlags & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED)
                                    ? b->desc_.StructureByteStride
                                    : 4;
    byteOffset = static_cast<std::size_t>(d.Buffer.FirstElement) * element;
    bytes = static_cast<std::size_t>(d.Buffer.NumElements) * element;
    if (byteOffset > b->desc_.ByteWidth || bytes > b->desc_.ByteWidth - byteOffset) return nullptr;
    return b;
}

class FFT : public WavoraStandIn::ComObject<ID3DX11FFT> {
public:
    FFT(Context* context, const D3DX11_FFT_DESC& desc, std::size_t elements, std::size_t transformed)
        : ComObject("ID3DX11FFT"), context_(context), desc_(desc), elements_(elements),
          inverseScale_(1.0f / static_cast<float>(transformed))
    {
        context_->AddRef();
        data_ = fftwf_alloc_complex(elements_);
        std::vector<fftwf_iodim> dims, batches;
        int stride = 1;
        for (UINT i = 0; i < desc_.NumDimensions; ++i) {
            const fftwf_iodim d{static_cast<int>(desc_.ElementLengths[i]), stride, stride};
            ((desc_.DimensionMask >> i) & 1 ? dims : batches).push_back(d);
            stride *= static_cast<int>(desc_.ElementLengths[i]);
        }
        // FFTW wants the slowest dimension first.
        std::vector<fftwf_iodim> rdims(dims.rbegin(), dims.rend()), rbatches(batches.rbegin(), batches.rend());
        std::lock_guard<std::mutex> lock(PlannerMutex());
        for (int sign : {FFTW_FORWARD, FFTW_BACKWARD}) {
            fftwf_plan plan = fftwf_plan_guru_dft(static_cast<int>(rdims.size()), rdims.data(),
                                                  static_cast<int>(rbatches.size()), rbatches.data(), data_, data_,
                                                  sign, FFTW_ESTIMATE);
            (sign == FFTW_FORWARD ? forward_ : inverse_) = plan;
        }
    }
    bool Planned() const { return forward_ && inverse_ && data_; }
    std::size_t FloatCount() const { return elements_ * 2; }

    HRESULT STDMETHODCALLTYPE SetForwardScale(FLOAT scale) override
    {
        forwardScale_ = scale;
        return S_OK;
    }
    FLOAT STDMETHODCALLTYPE GetForwardScale() override { return forwardScale_; }
    HRESULT STDMETHODCALLTYPE SetInverseScale(FLOAT scale) override
    {
        inverseScale_ = scale;
        return S_OK;
    }
    FLOAT STDMETHODCALLTYPE GetInverseScale() override { return inverseScale_; }

    HRESULT STDMETHODCALLTYPE AttachBuffersAndPrecompute(UINT numTemp, ID3D11UnorderedAccessView* const* temp,
                                                         UINT numPrecompute,
                                                         ID3D11UnorderedAccessView* const* precompute) override
    {
        static const char* call = "ID3DX11FFT::AttachBuffersAndPrecompute";
        HRESULT hr = WavoraStandIn::EnterCall(this, call);
        if (FAILED(hr)) return hr;
        if (numTemp != kTempBuffers || numPrecompute != kPrecomputeBuffers || !temp || !precompute)
            return Fail(call, "the buffer counts differ from those the FFT reported");
        for (UINT i = 0; i < numTemp; ++i) {
            std::size_t offset = 0, bytes = 0;
            if (!BufferOf(temp[i], offset, bytes) || bytes < FloatCount() * 4)
                return Fail(call, "a temporary buffer is missing or smaller than reported");
        }
        std::size_t offset = 0, bytes = 0;
        if (!BufferOf(precompute[0], offset, bytes) || bytes < kPrecomputeFloats * 4)
            return Fail(call, "the precompute buffer is missing or smaller than reported");
        for (UINT i = 0; i < kTempBuffers; ++i) Assign(temp_[i], temp[i]);
        Assign(precompute_, precompute[0]);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE ForwardTransform(const ID3D11UnorderedAccessView* input,
                                               ID3D11UnorderedAccessView** output) override
    {
        return Transform("ID3DX11FFT::ForwardTransform", forward_, forwardScale_, input, output);
    }
    HRESULT STDMETHODCALLTYPE InverseTransform(const ID3D11UnorderedAccessView* input,
                                               ID3D11UnorderedAccessView** output) override
    {
        return Transform("ID3DX11FFT::InverseTransform", inverse_, inverseScale_, input, output);
    }

    static const UINT kTempBuffers = 2;
    static const UINT kPrecomputeBuffers = 1;
    static const UINT kPrecomputeFloats = 64;

protected:
    void FinalRelease() override
    {
        for (ID3D11UnorderedAccessView*& t : temp_) SafeRelease(t);
        SafeRelease(precompute_);
        SafeRelease(context_);
        std::lock_guard<std::mutex> lock(PlannerMutex());
        if (forward_) fftwf_destroy_plan(forward_);
        if (inverse_) fftwf_destroy_plan(inverse_);
        fftwf_free(data_);
        forward_ = inverse_ = nullptr;
        data_ = nullptr;
    }

private:
    HRESULT Transform(const char* call, fftwf_plan plan, float scale, const ID3D11UnorderedAccessView* input,
                      ID3D11UnorderedAccessView** output)
    {
        HRESULT hr = WavoraStandIn::EnterCall(this, call);
        if (FAILED(hr)) return hr;
        if (!temp_[0] || !precompute_) return Fail(call, "no buffers are attached", D3DERR_INVALIDCALL);
        if (!output) return Fail(call, "no output");
        std::size_t inOffset = 0, inBytes = 0, outOffset = 0, outBytes = 0;
        Buffer* in = BufferOf(input, inOffset, inBytes);
        if (!in || inBytes < FloatCount() * 4) return Fail(call, "the input view is missing or too small");
        ID3D11UnorderedAccessView* target = *output;
        if (!target) {
            // Results go to the temporary buffer that is not the input.
            target = temp_[0] == input ? temp_[1] : temp_[0];
        }
        Buffer* out = BufferOf(target, outOffset, outBytes);
        if (!out || outBytes < FloatCount() * 4) return Fail(call, "the output view is missing or too small");
        const std::vector<std::uint8_t> bytes = in->Contents();
        std::memcpy(data_, bytes.data() + inOffset, FloatCount() * 4);
        fftwf_execute(plan);
        if (scale != 1.0f) {
            float* f = reinterpret_cast<float*>(data_);
            for (std::size_t i = 0; i < FloatCount(); ++i) f[i] *= scale;
        }
        out->Write(outOffset, data_, FloatCount() * 4);
        *output = target;
        return S_OK;
    }

    Context* context_;
    D3DX11_FFT_DESC desc_;
    std::size_t elements_;
    float forwardScale_ = 1.0f;
    float inverseScale_;
    fftwf_complex* data_ = nullptr;
    fftwf_plan forward_ = nullptr;
    fftwf_plan inverse_ = nullptr;
    ID3D11UnorderedAccessView* temp_[kTempBuffers] = {};
    ID3D11UnorderedAccessView* precompute_ = nullptr;
};

} // namespace

} // namespace d3d11standin

using namespace d3d11standin;

extern "C" HRESULT WINAPI D3DX11CreateFFT(ID3D11DeviceContext* context, const D3DX11_FFT_DESC* desc, UINT,
                                          D3DX11_FFT_BUFFER_INFO* bufferInfo, ID3DX11FFT** fft)
{
    static const char* call = "D3DX11CreateFFT";
    HRESULT hr = WavoraStandIn::EnterCall(nullptr, call);
    if (fft) *fft = nullptr;
    if (FAILED(hr)) return hr;
    auto* c = dynamic_cast<Context*>(context);
    if (!c || !desc || !fft) return Fail(call, "no context of the stand-in, description or output");
    if (c->Core()->featureLevel < D3D_FEATURE_LEVEL_11_0) return Fail(call, "the FFT needs feature level 11_0");
    if (desc->NumDimensions == 0 || desc->NumDimensions > D3DX11_FFT_MAX_DIMENSIONS)
        return Fail(call, "the number of dimensions is out of range");
    if (desc->DimensionMask == 0 || (desc->NumDimensions < 32 && (desc->DimensionMask >> desc->NumDimensions) != 0))
        return Fail(call, "the dimension mask names dimensions the description lacks");
    if (desc->Type != D3DX11_FFT_DATA_TYPE_COMPLEX)
        return Fail(call, "real-data transforms are not provided by the stand-in", E_NOTIMPL);
    std::size_t elements = 1, transformed = 1;
    for (UINT i = 0; i < desc->NumDimensions; ++i) {
        const UINT n = desc->ElementLengths[i];
        if (n == 0 || elements > (static_cast<std::size_t>(1) << 28) / n)
            return Fail(call, "a dimension length is 0 or the transform is too large");
        elements *= n;
        if ((desc->DimensionMask >> i) & 1) transformed *= n;
    }
    auto* created = new FFT(c, *desc, elements, transformed);
    if (!created->Planned()) {
        created->Release();
        return Fail(call, "FFTW could not plan the transform", E_FAIL);
    }
    if (bufferInfo) {
        *bufferInfo = D3DX11_FFT_BUFFER_INFO{};
        bufferInfo->NumTempBufferSizes = FFT::kTempBuffers;
        for (UINT i = 0; i < FFT::kTempBuffers; ++i)
            bufferInfo->TempBufferFloatSizes[i] = static_cast<UINT>(created->FloatCount());
        bufferInfo->NumPrecomputeBufferSizes = FFT::kPrecomputeBuffers;
        bufferInfo->PrecomputeBufferFloatSizes[0] = FFT::kPrecomputeFloats;
    }
    *fft = created;
    return S_OK;
}

// D3DCSX FFT on the stand-in: batched complex transforms over raw buffers, checked against a
// direct DFT, the round trip with the default inverse scale, and the refusals; the compile and FFT
// entry points exported by the program for the plug-ins it loads.
#include "D3D11TestSupport.h"

#include <d3dcsx.h>
#include <d3dx11.h>

#include <dlfcn.h>

#include <cmath>
#include <complex>
#include <random>

#include "standin/Log.h"

namespace {

class D3DCSXFFTTest : public D3D11Test {
protected:
    // A raw buffer of `floats` floats and its unordered-access view.
    ID3D11UnorderedAccessView* RawBuffer(UINT floats, const float* data = nullptr)
    {
        D3D11_BUFFER_DESC d{floats * 4, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS, 0,
                            D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS, 0};
        D3D11_SUBRESOURCE_DATA init{data, 0, 0};
        ID3D11Buffer* buffer = nullptr;
        EXPECT_EQ(S_OK, device->CreateBuffer(&d, data ? &init : nullptr, &buffer));
        if (!buffer) return nullptr;
        owned.push_back(buffer);
        D3D11_UNORDERED_ACCESS_VIEW_DESC v{};
        v.Format = DXGI_FORMAT_R32_TYPELESS;
        v.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
        v.Buffer.NumElements = floats;
        v.Buffer.Flags = D3D11_BUFFER_UAV_FLAG_RAW;
        ID3D11UnorderedAccessView* view = nullptr;
        EXPECT_EQ(S_OK, device->CreateUnorderedAccessView(buffer, &v, &view));
        if (view) owned.push_back(view);
        return view;
    }
    std::vector<float> Contents(ID3D11UnorderedAccessView* view)
    {
        ID3D11Resource* resource = nullptr;
        view->GetResource(&resource);
        ID3D11Buffer* buffer = nullptr;
        resource->QueryInterface(__uuidof(ID3D11Buffer), reinterpret_cast<void**>(&buffer));
        resource->Release();
        const std::vector<std::uint8_t> bytes = WavoraStandIn::ReadBufferBytes(buffer);
        buffer->Release();
        std::vector<float> out(bytes.size() / 4);
        std::memcpy(out.data(), bytes.data(), out.size() * 4);
        return out;
    }
    ID3DX11FFT* Create(UINT nx, UINT ny, UINT planes, D3DX11_FFT_BUFFER_INFO& info)
    {
        D3DX11_FFT_DESC desc{};
        desc.NumDimensions = 3;
        desc.ElementLengths[0] = nx;
        desc.ElementLengths[1] = ny;
        desc.ElementLengths[2] = planes;
        desc.DimensionMask = D3DX11_FFT_DIM_MASK_2D;
        desc.Type = D3DX11_FFT_DATA_TYPE_COMPLEX;
        ID3DX11FFT* fft = nullptr;
        EXPECT_EQ(S_OK, D3DX11CreateFFT(context, &desc, 0, &info, &fft));
        if (fft) owned.push_back(fft);
        return fft;
    }
    void Attach(ID3DX11FFT* fft, const D3DX11_FFT_BUFFER_INFO& info)
    {
        std::vector<ID3D11UnorderedAccessView*> temp, pre;
        for (UINT i = 0; i < info.NumTempBufferSizes; ++i) temp.push_back(RawBuffer(info.TempBufferFloatSizes[i]));
        for (UINT i = 0; i < info.NumPrecomputeBufferSizes; ++i) pre.push_back(RawBuffer(info.PrecomputeBufferFloatSizes[i]));
        ASSERT_EQ(S_OK, fft->AttachBuffersAndPrecompute(info.NumTempBufferSizes, temp.data(), info.NumPrecomputeBufferSizes,
                                                        pre.data()));
    }
};

TEST_F(D3DCSXFFTTest, ThreeBatchedInverseTransformsMatchADirectSum)
{
    const UINT nx = 8, ny = 4, planes = 3;
    D3DX11_FFT_BUFFER_INFO info{};
    ID3DX11FFT* fft = Create(nx, ny, planes, info);
    ASSERT_NE(nullptr, fft);
    Attach(fft, info);
    ASSERT_EQ(S_OK, fft->SetInverseScale(1.0f));

    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1, 1);
    std::vector<float> input(nx * ny * planes * 2);
    for (float& f : input) f = value(random);
    ID3D11UnorderedAccessView* in = RawBuffer(static_cast<UINT>(input.size()), input.data());
    ID3D11UnorderedAccessView* out = nullptr;
    ASSERT_EQ(S_OK, fft->InverseTransform(in, &out));
    ASSERT_NE(nullptr, out);
    EXPECT_NE(in, out);
    const std::vector<float> result = Contents(out);

    const double pi = 3.14159265358979323846;
    double worst = 0;
    for (UINT p = 0; p < planes; ++p)
        for (UINT ky = 0; ky < ny; ++ky)
            for (UINT kx = 0; kx < nx; ++kx) {
                std::complex<double> sum = 0;
                for (UINT y = 0; y < ny; ++y)
                    for (UINT x = 0; x < nx; ++x) {
                        const std::size_t at = ((p * ny + y) * nx + x) * 2;
                        const std::complex<double> v(input[at], input[at + 1]);
                        sum += v * std::polar(1.0, 2 * pi * (double(kx * x) / nx + double(ky * y) / ny));
                    }
                const std::size_t at = ((p * ny + ky) * nx + kx) * 2;
                worst = std::max(worst, std::abs(sum - std::complex<double>(result[at], result[at + 1])));
            }
    EXPECT_LT(worst, 1e-4);
}

TEST_F(D3DCSXFFTTest, ForwardThenInverseWithTheDefaultScaleGivesTheInputBack)
{
    D3DX11_FFT_BUFFER_INFO info{};
    ID3DX11FFT* fft = Create(16, 16, 1, info);
    ASSERT_NE(nullptr, fft);
    EXPECT_FLOAT_EQ(1.0f / 256.0f, fft->GetInverseScale());
    Attach(fft, info);
    std::vector<float> input(16 * 16 * 2);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = std::sin(0.37f * static_cast<float>(i));
    ID3D11UnorderedAccessView* in = RawBuffer(static_cast<UINT>(input.size()), input.data());
    ID3D11UnorderedAccessView* spectrum = RawBuffer(static_cast<UINT>(input.size()));
    ID3D11UnorderedAccessView* target = spectrum;
    ASSERT_EQ(S_OK, fft->ForwardTransform(in, &target));
    EXPECT_EQ(spectrum, target);
    ID3D11UnorderedAccessView* back = nullptr;
    ASSERT_EQ(S_OK, fft->InverseTransform(spectrum, &back));
    const std::vector<float> result = Contents(back);
    for (std::size_t i = 0; i < input.size(); ++i) ASSERT_NEAR(input[i], result[i], 1e-5f) << i;
}

TEST_F(D3DCSXFFTTest, BadDescriptionsAndMissingBuffersAreRefused)
{
    WavoraStandIn::ScopedLogCapture log;
    D3DX11_FFT_DESC desc{};
    desc.NumDimensions = 2;
    desc.ElementLengths[0] = 8;
    desc.ElementLengths[1] = 8;
    desc.DimensionMask = D3DX11_FFT_DIM_MASK_3D;  // names a third dimension
    desc.Type = D3DX11_FFT_DATA_TYPE_COMPLEX;
    D3DX11_FFT_BUFFER_INFO info{};
    ID3DX11FFT* fft = nullptr;
    EXPECT_EQ(E_INVALIDARG, D3DX11CreateFFT(context, &desc, 0, &info, &fft));
    EXPECT_EQ(nullptr, fft);
    desc.DimensionMask = D3DX11_FFT_DIM_MASK_2D;
    desc.ElementLengths[1] = 0;
    EXPECT_EQ(E_INVALIDARG, D3DX11CreateFFT(context, &desc, 0, &info, &fft));
    EXPECT_TRUE(log.Contains("D3DX11CreateFFT"));

    // Transforms need their buffers; a short temporary buffer is refused.
    fft = Create(8, 8, 1, info);
    ASSERT_NE(nullptr, fft);
    ID3D11UnorderedAccessView* in = RawBuffer(128);
    ID3D11UnorderedAccessView* out = nullptr;
    EXPECT_TRUE(FAILED(fft->InverseTransform(in, &out)));
    ID3D11UnorderedAccessView* small[2] = {RawBuffer(16), RawBuffer(16)};
    ID3D11UnorderedAccessView* pre = RawBuffer(info.PrecomputeBufferFloatSizes[0]);
    EXPECT_EQ(E_INVALIDARG, fft->AttachBuffersAndPrecompute(2, small, 1, &pre));

    // Feature level 10_0 has no compute FFT.
    Recreate(D3D_FEATURE_LEVEL_10_0);
    desc.ElementLengths[1] = 8;
    EXPECT_EQ(E_INVALIDARG, D3DX11CreateFFT(context, &desc, 0, &info, &fft));
}

} // namespace

namespace {

// A plug-in loaded into the program finds the compiler and the FFT in the process, as it finds
// the system's libraries on Windows.
TEST(D3D11ProcessExports, CompilerAndFFTAreExportedByThePrograms)
{
    struct Export {
        const char* name;
        void* address;
    };
    const Export exports[] = {
        {"D3DCompile", reinterpret_cast<void*>(&D3DCompile)},
        {"D3DX11CompileFromMemory", reinterpret_cast<void*>(&D3DX11CompileFromMemory)},
        {"D3DX11CreateFFT", reinterpret_cast<void*>(&D3DX11CreateFFT)},
    };
    for (const Export& e : exports) {
        EXPECT_EQ(dlsym(RTLD_DEFAULT, e.name), e.address) << e.name;
    }
}

} // namespace

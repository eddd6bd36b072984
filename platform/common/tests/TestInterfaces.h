// Interfaces and objects of the COM base tests.
#ifndef WAVORA_STANDIN_COMMON_TEST_INTERFACES_H
#define WAVORA_STANDIN_COMMON_TEST_INTERFACES_H

#include <string>

#include <objbase.h>

#include "standin/CallTrace.h"
#include "standin/ComObject.h"
#include "standin/FaultInjection.h"

WAVORA_STANDIN_INTERFACE_ID(ITestShape, IUnknown, 0x6a1f0c01, 0x1d2e, 0x4b3c, 0x9a, 0x01, 0x02,
                            0x03, 0x04, 0x05, 0x06, 0x07);
WAVORA_STANDIN_INTERFACE_ID(ITestCircle, ITestShape, 0x6a1f0c02, 0x1d2e, 0x4b3c, 0x9a, 0x01, 0x02,
                            0x03, 0x04, 0x05, 0x06, 0x08);
WAVORA_STANDIN_INTERFACE_ID(ITestNamed, IUnknown, 0x6a1f0c03, 0x1d2e, 0x4b3c, 0x9a, 0x01, 0x02,
                            0x03, 0x04, 0x05, 0x06, 0x09);
WAVORA_STANDIN_INTERFACE_ID(ITestUnrelated, IUnknown, 0x6a1f0c04, 0x1d2e, 0x4b3c, 0x9a, 0x01,
                            0x02, 0x03, 0x04, 0x05, 0x06, 0x0a);

struct ITestShape : public IUnknown {
    STDMETHOD_(double, Area)() PURE;
    // A method that may fail (fault injection): writes the area scaled by factor.
    STDMETHOD(Scaled)(double factor, double* area) PURE;
};
struct ITestCircle : public ITestShape {
    STDMETHOD_(double, Radius)() PURE;
};
struct ITestNamed : public IUnknown {
    STDMETHOD_(const char*, Name)() PURE;
};
struct ITestUnrelated : public IUnknown {
    STDMETHOD_(int, Nothing)() PURE;
};

class TestCircle : public WavoraStandIn::ComObject<ITestCircle, ITestNamed> {
public:
    explicit TestCircle(double radius, int* finalReleases = nullptr)
        : ComObject("ITestCircle"), radius_(radius), finalReleases_(finalReleases)
    {
    }
    double STDMETHODCALLTYPE Area() override { return 3.0 * radius_ * radius_; }
    HRESULT STDMETHODCALLTYPE Scaled(double factor, double* area) override
    {
        const HRESULT hr = WavoraStandIn::EnterCall(this, "ITestShape::Scaled",
                                                    "factor=" + std::to_string(factor));
        if (FAILED(hr)) return hr;
        if (!area) {
            WavoraStandIn::SetLastTraceResult(E_POINTER);
            return E_POINTER;
        }
        *area = Area() * factor;
        return S_OK;
    }
    double STDMETHODCALLTYPE Radius() override { return radius_; }
    const char* STDMETHODCALLTYPE Name() override { return "circle"; }

protected:
    void FinalRelease() override
    {
        if (finalReleases_) ++*finalReleases_;
    }

private:
    double radius_;
    int* finalReleases_;
};

class TestSquare : public WavoraStandIn::ComObject<ITestShape> {
public:
    TestSquare() : ComObject("ITestShape") {}
    double STDMETHODCALLTYPE Area() override { return 4.0; }
    HRESULT STDMETHODCALLTYPE Scaled(double factor, double* area) override
    {
        const HRESULT hr = WavoraStandIn::EnterCall(this, "ITestShape::Scaled");
        if (FAILED(hr)) return hr;
        *area = 4.0 * factor;
        return S_OK;
    }
};

// A free function of a stand-in API ("create a circle"), failing as fault rules say.
inline HRESULT CreateTestCircle(double radius, ITestCircle** circle)
{
    const HRESULT hr = WavoraStandIn::EnterCall(nullptr, "CreateTestCircle");
    if (FAILED(hr)) {
        if (circle) *circle = nullptr;
        return hr;
    }
    if (!circle) return E_POINTER;
    *circle = new TestCircle(radius);
    return S_OK;
}

#endif

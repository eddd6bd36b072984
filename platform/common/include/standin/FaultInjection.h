// Fault injection for tests: make chosen stand-in calls fail with a chosen HRESULT.
//
//     FailNthCall("CreateBuffer", 3);                  // the third CreateBuffer from now fails
//     FailEveryCall("Map", E_OUTOFMEMORY, context);    // every Map on this object fails
//     FailEveryCall("CreateWindowExW");                // every call of a free function fails
//
// A rule's call name matches a call's full name ("ID3D11Device::CreateBuffer") or its method name
// after the last "::" ("CreateBuffer"). Rules live until removed (RemoveFault, ClearFaults, or the
// end of a ScopedFault). Nothing is read from the environment.
//
// Stand-in code asks EnterCall at the top of each method that may fail: it records the call in
// the trace and returns the injected failure (or S_OK).
#ifndef WAVORA_STANDIN_FAULT_INJECTION_H
#define WAVORA_STANDIN_FAULT_INJECTION_H

#include <cstdint>
#include <string>

#include "unknwn.h"

namespace WavoraStandIn {

class ComObjectBase;

typedef std::uint64_t FaultId;

// The n-th matching call (1 = the next one) fails once; later calls succeed again.
FaultId FailNthCall(const std::string& call, unsigned n, HRESULT result = E_FAIL,
                    IUnknown* object = nullptr);
// Every matching call fails (on the given object only, when one is given).
FaultId FailEveryCall(const std::string& call, HRESULT result = E_FAIL, IUnknown* object = nullptr);
void RemoveFault(FaultId id);
void ClearFaults();
// How many times the rule has made a call fail.
unsigned FaultHits(FaultId id);

// The injected result for a call (S_OK when no rule fires). Counts the call for FailNthCall rules.
HRESULT CheckFault(const ComObjectBase* object, const std::string& call);
// CheckFault, then TraceCall with its result.
HRESULT EnterCall(const ComObjectBase* object, const std::string& call,
                  const std::string& detail = std::string());

class ScopedFault {
public:
    explicit ScopedFault(FaultId id) : id_(id) {}
    ~ScopedFault() { RemoveFault(id_); }
    ScopedFault(const ScopedFault&) = delete;
    ScopedFault& operator=(const ScopedFault&) = delete;
    FaultId Id() const { return id_; }
    unsigned Hits() const { return FaultHits(id_); }

private:
    FaultId id_;
};

} // namespace WavoraStandIn

#endif

// The call trace: stand-in functions and methods record each call ("ID3D11Device::CreateBuffer",
// "CreateWindowExW") with the object, a short description of the arguments and the result.
// Enabled by default; it keeps the most recent entries (SetCallTraceCapacity, 65536 by default).
#ifndef WAVORA_STANDIN_CALL_TRACE_H
#define WAVORA_STANDIN_CALL_TRACE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "winerror.h"

namespace WavoraStandIn {

class ComObjectBase;

struct TraceEntry {
    std::uint64_t sequence;  // counts every recorded call, also those dropped from the front
    std::uint64_t objectId;  // 0 for free functions
    std::string call;
    std::string detail;
    HRESULT result;
};

void TraceCall(const ComObjectBase* object, const std::string& call, const std::string& detail,
               HRESULT result);
// Replaces the result of the most recent entry (a call that failed after it was recorded).
void SetLastTraceResult(HRESULT result);

std::vector<TraceEntry> CallTrace();
// Only the call names, oldest first ("ID3D11Device::CreateBuffer", ...).
std::vector<std::string> CallTraceNames();
void ClearCallTrace();
void SetCallTraceEnabled(bool enabled);
void SetCallTraceCapacity(std::size_t entries);

} // namespace WavoraStandIn

#endif

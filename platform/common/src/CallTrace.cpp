#include "standin/CallTrace.h"

#include <deque>
#include <mutex>

#include "standin/ComObject.h"

namespace WavoraStandIn {

namespace {

struct TraceState {
    std::mutex mutex;
    std::deque<TraceEntry> entries;
    std::uint64_t sequence = 0;
    std::size_t capacity = 65536;
    bool enabled = true;
};

TraceState& State()
{
    static TraceState* state = new TraceState();
    return *state;
}

} // namespace

void TraceCall(const ComObjectBase* object, const std::string& call, const std::string& detail,
               HRESULT result)
{
    TraceState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.enabled || state.capacity == 0) return;
    state.entries.push_back({state.sequence++, object ? object->ObjectId() : 0, call, detail, result});
    while (state.entries.size() > state.capacity) state.entries.pop_front();
}

void SetLastTraceResult(HRESULT result)
{
    TraceState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.entries.empty()) state.entries.back().result = result;
}

std::vector<TraceEntry> CallTrace()
{
    TraceState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return std::vector<TraceEntry>(state.entries.begin(), state.entries.end());
}

std::vector<std::string> CallTraceNames()
{
    std::vector<std::string> names;
    for (const TraceEntry& entry : CallTrace()) names.push_back(entry.call);
    return names;
}

void ClearCallTrace()
{
    TraceState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.entries.clear();
}

void SetCallTraceEnabled(bool enabled)
{
    TraceState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.enabled = enabled;
}

void SetCallTraceCapacity(std::size_t entries)
{
    TraceState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.capacity = entries;
    while (state.entries.size() > state.capacity) state.entries.pop_front();
}

} // namespace WavoraStandIn

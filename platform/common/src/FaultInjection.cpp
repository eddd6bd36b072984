#include "standin/FaultInjection.h"

#include <mutex>
#include <vector>

#include "standin/CallTrace.h"
#include "standin/ComObject.h"
#include "standin/Log.h"

namespace WavoraStandIn {

namespace {

struct Rule {
    FaultId id;
    std::string call;
    HRESULT result;
    std::uint64_t objectId;  // 0: any object (or free function)
    unsigned nth;            // 0: every call; else the nth matching call from the rule's start
    unsigned seen;
    unsigned hits;
    bool spent;
};

struct FaultState {
    std::mutex mutex;
    std::vector<Rule> rules;
    FaultId nextId = 1;
};

FaultState& State()
{
    static FaultState* state = new FaultState();
    return *state;
}

bool Matches(const std::string& rule, const std::string& call)
{
    if (rule == call) return true;
    const std::size_t colon = call.rfind("::");
    return colon != std::string::npos && call.compare(colon + 2, std::string::npos, rule) == 0;
}

FaultId AddRule(const std::string& call, unsigned nth, HRESULT result, IUnknown* object)
{
    std::uint64_t objectId = 0;
    if (object) {
        const ComObjectBase* base = ComObjectBase::FromInterface(object);
        if (!base) {
            Log("error: fault rule for \"" + call + "\" names an object that is not a stand-in "
                "object: the rule applies to no call");
            objectId = ~static_cast<std::uint64_t>(0);
        } else {
            objectId = base->ObjectId();
        }
    }
    if (SUCCEEDED(result)) {
        Log("error: fault rule for \"" + call + "\" injects a success code; E_FAIL is used");
        result = E_FAIL;
    }
    FaultState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    const FaultId id = state.nextId++;
    state.rules.push_back({id, call, result, objectId, nth, 0, 0, false});
    return id;
}

} // namespace

FaultId FailNthCall(const std::string& call, unsigned n, HRESULT result, IUnknown* object)
{
    if (n == 0) {
        Log("error: FailNthCall(\"" + call + "\", 0): calls count from 1; the next call fails");
        n = 1;
    }
    return AddRule(call, n, result, object);
}

FaultId FailEveryCall(const std::string& call, HRESULT result, IUnknown* object)
{
    return AddRule(call, 0, result, object);
}

void RemoveFault(FaultId id)
{
    FaultState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    for (auto it = state.rules.begin(); it != state.rules.end(); ++it) {
        if (it->id == id) {
            state.rules.erase(it);
            return;
        }
    }
}

void ClearFaults()
{
    FaultState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.rules.clear();
}

unsigned FaultHits(FaultId id)
{
    FaultState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    for (const Rule& rule : state.rules) {
        if (rule.id == id) return rule.hits;
    }
    return 0;
}

HRESULT CheckFault(const ComObjectBase* object, const std::string& call)
{
    const std::uint64_t objectId = object ? object->ObjectId() : 0;
    FaultState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    HRESULT injected = S_OK;
    for (Rule& rule : state.rules) {
        if (rule.spent || !Matches(rule.call, call)) continue;
        if (rule.objectId != 0 && rule.objectId != objectId) continue;
        if (rule.nth != 0) {
            if (++rule.seen != rule.nth) continue;
            rule.spent = true;
        }
        ++rule.hits;
        if (SUCCEEDED(injected)) injected = rule.result;
    }
    return injected;
}

HRESULT EnterCall(const ComObjectBase* object, const std::string& call, const std::string& detail)
{
    const HRESULT result = CheckFault(object, call);
    TraceCall(object, call, detail, result);
    return result;
}

} // namespace WavoraStandIn

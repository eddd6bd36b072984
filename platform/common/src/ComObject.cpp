#include "standin/ComObject.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>

#include "standin/CallTrace.h"
#include "standin/LiveObjects.h"
#include "standin/Log.h"

namespace WavoraStandIn {

struct ObjectRegistryAccess {
    static void Destroy(ComObjectBase* object) { delete object; }
};

namespace {

struct Registry {
    std::mutex mutex;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, ComObjectBase*> live;  // ordered by id: oldest first
    std::deque<ComObjectBase*> quarantine;
    std::size_t quarantineSize = 4096;
    bool reportAtExit = true;
    bool exitHandlerInstalled = false;
};

void ReportAtExit();

Registry& GetRegistry()
{
    // Never destroyed: objects may be released from static destructors of tests and programs,
    // and the exit report runs after them.
    static Registry* registry = new Registry();
    return *registry;
}

void ReportAtExit()
{
    bool report = false;
    {
        Registry& registry = GetRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        report = registry.reportAtExit && !registry.live.empty();
    }
    if (report) Log("leak report at exit: " + LeakReport());
}

std::string FormatGuid(REFIID iid)
{
    char text[64];
    std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(iid.Data1), iid.Data2, iid.Data3, iid.Data4[0],
                  iid.Data4[1], iid.Data4[2], iid.Data4[3], iid.Data4[4], iid.Data4[5],
                  iid.Data4[6], iid.Data4[7]);
    return text;
}

std::string Describe(const ComObjectBase& object)
{
    return object.TypeName() + " #" + std::to_string(object.ObjectId());
}

} // namespace

ComObjectBase::ComObjectBase(const char* typeName)
    : typeName_(typeName ? typeName : "IUnknown"), id_(0), refs_(1), dead_(false)
{
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    id_ = registry.nextId++;
    registry.live[id_] = this;
    if (!registry.exitHandlerInstalled) {
        registry.exitHandlerInstalled = true;
        std::atexit(&ReportAtExit);
    }
}

ComObjectBase::~ComObjectBase()
{
    // Only reached from the quarantine (or a derived constructor that threw): make sure the
    // registry forgets the object.
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.live.erase(id_);
}

ComObjectBase* ComObjectBase::FromInterface(IUnknown* object)
{
    return object ? dynamic_cast<ComObjectBase*>(object) : nullptr;
}

ULONG ComObjectBase::DoAddRef()
{
    if (dead_.load()) {
        Log("error: AddRef on " + Describe(*this) + ", which was already destroyed (its reference "
            "count reached 0): ignored");
        return 0;
    }
    return ++refs_;
}

ULONG ComObjectBase::DoRelease()
{
    ULONG current = refs_.load();
    for (;;) {
        if (current == 0 || dead_.load()) {
            Log("error: Release on " + Describe(*this) + " would take its reference count below "
                "zero (the object was already destroyed): ignored");
            return 0;
        }
        if (refs_.compare_exchange_weak(current, current - 1)) break;
    }
    if (current - 1 > 0) return current - 1;

    // Last reference.
    dead_ = true;
    FinalRelease();
    ComObjectBase* evicted = nullptr;
    {
        Registry& registry = GetRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        registry.live.erase(id_);
        if (registry.quarantineSize == 0) {
            evicted = this;
        } else {
            registry.quarantine.push_back(this);
            if (registry.quarantine.size() > registry.quarantineSize) {
                evicted = registry.quarantine.front();
                registry.quarantine.pop_front();
            }
        }
    }
    delete evicted;
    return 0;
}

HRESULT ComObjectBase::DoQueryInterface(REFIID iid, void** object)
{
    if (!object) {
        Log("error: QueryInterface on " + Describe(*this) + " with a null output pointer");
        return E_POINTER;
    }
    *object = nullptr;
    if (dead_.load()) {
        Log("error: QueryInterface on " + Describe(*this) + ", which was already destroyed");
        return E_UNEXPECTED;
    }
    void* found = FindInterface(iid);
    if (!found) {
        Log("QueryInterface on " + Describe(*this) + ": interface " + FormatGuid(iid) +
            " is not implemented (E_NOINTERFACE)");
        return E_NOINTERFACE;
    }
    ++refs_;
    *object = found;
    return S_OK;
}

std::vector<LiveObject> LiveObjects()
{
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    std::vector<LiveObject> objects;
    objects.reserve(registry.live.size());
    for (const auto& entry : registry.live) {
        objects.push_back({entry.first, entry.second->TypeName(), entry.second->RefCount()});
    }
    return objects;
}

std::size_t LiveObjectCount()
{
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.live.size();
}

std::size_t LiveObjectCount(const std::string& type)
{
    std::size_t count = 0;
    for (const LiveObject& object : LiveObjects()) count += object.type == type ? 1 : 0;
    return count;
}

std::string LeakReport()
{
    const std::vector<LiveObject> objects = LiveObjects();
    if (objects.empty()) return std::string();
    std::map<std::string, std::vector<const LiveObject*>> byType;
    for (const LiveObject& object : objects) byType[object.type].push_back(&object);
    std::ostringstream out;
    out << objects.size() << (objects.size() == 1 ? " live stand-in object: "
                                                  : " live stand-in objects: ");
    bool firstType = true;
    for (const auto& type : byType) {
        if (!firstType) out << ", ";
        firstType = false;
        out << type.first << " x" << type.second.size() << " (";
        for (std::size_t i = 0; i < type.second.size(); ++i) {
            if (i) out << ", ";
            out << "#" << type.second[i]->id << " refs " << type.second[i]->refs;
        }
        out << ")";
    }
    return out.str();
}

void SetLeakReportAtExit(bool enabled)
{
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.reportAtExit = enabled;
}

void SetQuarantineSize(std::size_t objects)
{
    std::deque<ComObjectBase*> evicted;
    {
        Registry& registry = GetRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        registry.quarantineSize = objects;
        while (registry.quarantine.size() > objects) {
            evicted.push_back(registry.quarantine.front());
            registry.quarantine.pop_front();
        }
    }
    for (ComObjectBase* object : evicted) ObjectRegistryAccess::Destroy(object);
}

} // namespace WavoraStandIn

// The COM object base of the stand-ins: reference counting, QueryInterface along the declared
// interface chains, and registration in the live-object registry (LiveObjects.h).
//
// A stand-in object derives from ComObject<Interface...> and implements the interfaces' methods:
//
//     class Buffer : public WavoraStandIn::ComObject<ID3D11Buffer> {
//     public:
//         Buffer() : ComObject("ID3D11Buffer") {}
//         ...
//     };
//
// It is created with a count of 1 (new Buffer() hands its first reference to the caller).
//
// Lifetime: when the count reaches zero the object calls FinalRelease() (release what it holds
// there), leaves the live-object registry and is kept, dead, in a bounded quarantine before it is
// deleted. A Release or AddRef on a dead object is therefore caught and logged ("below zero")
// instead of touching freed memory, as long as the object is still in the quarantine (the last
// SetQuarantineSize objects to die, 4096 by default).
#ifndef WAVORA_STANDIN_COM_OBJECT_H
#define WAVORA_STANDIN_COM_OBJECT_H

#include <atomic>
#include <cstdint>
#include <string>

#include "unknwn.h"

namespace WavoraStandIn {

class ComObjectBase {
public:
    ComObjectBase(const ComObjectBase&) = delete;
    ComObjectBase& operator=(const ComObjectBase&) = delete;

    // The object's interface type name as given at construction ("ID3D11Buffer").
    const std::string& TypeName() const { return typeName_; }
    // A process-wide serial number, never reused.
    std::uint64_t ObjectId() const { return id_; }
    ULONG RefCount() const { return refs_.load(); }
    bool IsDestroyed() const { return dead_.load(); }

    // The stand-in object behind an interface pointer of a stand-in (null for null or a foreign one).
    static ComObjectBase* FromInterface(IUnknown* object);

protected:
    explicit ComObjectBase(const char* typeName);
    virtual ~ComObjectBase();

    ULONG DoAddRef();
    ULONG DoRelease();
    HRESULT DoQueryInterface(REFIID iid, void** object);

    // The interface pointer for iid, or null when the object does not implement it.
    virtual void* FindInterface(REFIID iid) = 0;
    // Runs once, when the count reaches zero.
    virtual void FinalRelease() {}

private:
    friend struct ObjectRegistryAccess;
    std::string typeName_;
    std::uint64_t id_;
    std::atomic<ULONG> refs_;
    std::atomic<bool> dead_;
};

template <class... Interfaces>
class ComObject : public Interfaces..., public ComObjectBase {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        return DoQueryInterface(iid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return DoAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return DoRelease(); }

    // The object's identity pointer (its first interface), for registries and comparisons.
    IUnknown* Identity() { return static_cast<IUnknown*>(FirstInterface<Interfaces...>()); }

protected:
    explicit ComObject(const char* typeName) : ComObjectBase(typeName) {}

    void* FindInterface(REFIID iid) override
    {
        void* found = nullptr;
        (void)((found = Match<Interfaces>(iid)) || ...);
        return found;
    }

private:
    template <class I> void* Match(REFIID iid)
    {
        return InterfaceChainHas<I>(iid) ? static_cast<void*>(static_cast<I*>(this)) : nullptr;
    }
    template <class First, class...> First* FirstInterface() { return static_cast<First*>(this); }
};

} // namespace WavoraStandIn

#endif

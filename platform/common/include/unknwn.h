// Stand-in for IUnknown and the interface-identifier machinery (__uuidof, IID_ constants), for the
// Linux builds of the Windows-facing code.
//
// An interface is declared once with WAVORA_STANDIN_INTERFACE_ID, which gives it its IID (the
// IID_<Name> constant), names its parent interface (for QueryInterface along the chain) and makes
// __uuidof(Name), __uuidof(pointer) and __uuidof(*pointer) work as on Windows.
#ifndef WAVORA_STANDIN_UNKNWN_H
#define WAVORA_STANDIN_UNKNWN_H

#include <type_traits>

#include "guiddef.h"
#include "winerror.h"

namespace WavoraStandIn {

// Specialised for every declared interface: its IID and its parent interface (void for IUnknown).
template <class Interface> struct InterfaceTraits;

template <class T>
using InterfaceOf = std::remove_cv_t<std::remove_pointer_t<std::remove_reference_t<T>>>;

template <class Interface> constexpr const GUID& UuidOf()
{
    return InterfaceTraits<Interface>::iid;
}

// Whether Interface or one of its parent interfaces has the identifier iid.
template <class Interface> bool InterfaceChainHas(REFIID iid)
{
    if (IsEqualGUID(iid, InterfaceTraits<Interface>::iid)) return true;
    using Parent = typename InterfaceTraits<Interface>::Parent;
    if constexpr (std::is_void_v<Parent>) {
        return false;
    } else {
        return InterfaceChainHas<Parent>(iid);
    }
}

} // namespace WavoraStandIn

#define __uuidof(x) (::WavoraStandIn::UuidOf<::WavoraStandIn::InterfaceOf<__typeof__(x)>>())

#define WAVORA_STANDIN_INTERFACE_ID(Name, ParentInterface, l, w1, w2, b1, b2, b3, b4, b5, b6, b7,   \
                                    b8)                                                            \
    struct Name;                                                                                   \
    template <> struct WavoraStandIn::InterfaceTraits<Name> {                                      \
        using Parent = ParentInterface;                                                            \
        static constexpr GUID iid = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}};                 \
    };                                                                                             \
    inline constexpr GUID IID_##Name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

WAVORA_STANDIN_INTERFACE_ID(IUnknown, void, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x46);

struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

    // The typed form of the Windows headers: QueryInterface(&pointer).
    template <class Q> HRESULT STDMETHODCALLTYPE QueryInterface(Q** object)
    {
        return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(object));
    }

protected:
    // Objects are destroyed by their last Release, never through an interface pointer.
    virtual ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;

#endif

// Stand-in for the COM base declarations that the Windows-facing code reaches through <objbase.h>.
#ifndef WAVORA_STANDIN_OBJBASE_H
#define WAVORA_STANDIN_OBJBASE_H

#include "basetsd.h"
#include "guiddef.h"
#include "unknwn.h"
#include "winerror.h"
#include "wtypesbase.h"

#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define PURE = 0
#define THIS_
#define THIS void
#define DECLARE_INTERFACE(iface) struct iface
#define DECLARE_INTERFACE_(iface, base) struct iface : public base

// QueryInterface(IID_PPV_ARGS(&pointer)): the identifier and the output slot of a typed pointer.
#define IID_PPV_ARGS(pp) __uuidof(**(pp)), reinterpret_cast<void**>(pp)

#endif

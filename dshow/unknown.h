// CUnknown: reference counting and interface lookup for the module's COM
// objects, with COM's aggregation rules.
//
// Every object has a nondelegating IUnknown that owns its reference count
// and answers its queries. An object made with an outer unknown is part of
// that outer object: its public IUnknown calls (QueryInterface, AddRef,
// Release, written by DECLARE_IUNKNOWN) go to the outer one, and only the
// outer object holds the inner one's nondelegating IUnknown. Made with a null
// outer unknown, the object is its own owner.
//
// Each live CUnknown is counted for the module (ObjectsActive), which is
// what DllCanUnloadNow asks.
#pragma once

#include "platform/com.h"

// The interface through which an outer object controls an inner one.
class INonDelegatingUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **object) = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;

 protected:
  ~INonDelegatingUnknown() = default;
};

class CUnknown : public INonDelegatingUnknown {
 public:
  // `name` is a debug name and may be null; `outer` null makes the object
  // its own owner.
  CUnknown(const char *name, LPUNKNOWN outer);
  virtual ~CUnknown();
  CUnknown(const CUnknown &) = delete;
  CUnknown &operator=(const CUnknown &) = delete;

  // Answers IUnknown with the nondelegating IUnknown; E_NOINTERFACE for
  // anything else. Derived classes answer their own interfaces first.
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **object) override;
  ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
  // Deletes the object when the count reaches 0.
  ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

  // The unknown that the public IUnknown calls go to: the outer unknown, or
  // this object's own nondelegating IUnknown.
  LPUNKNOWN GetOwner() const { return owner; }
  // This object's nondelegating IUnknown as an IUnknown pointer.
  LPUNKNOWN GetNonDelegatingUnknown() { return &inner; }
  const char *Name() const { return name; }

  // The number of CUnknown objects alive in the module.
  static LONG ObjectsActive();

 protected:
  LONG volatile referenceCount = 0;

 private:
  // Presents the nondelegating calls through the IUnknown layout.
  class CInner : public IUnknown {
   public:
    explicit CInner(CUnknown *object) : object(object) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override {
      return object->NonDelegatingQueryInterface(riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return object->NonDelegatingAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return object->NonDelegatingRelease(); }

   private:
    CUnknown *object;
  };

  const char *name;
  CInner inner;
  LPUNKNOWN owner;
};

// Hands out `unknown` (an interface pointer of the object) with a reference.
HRESULT GetInterface(LPUNKNOWN unknown, void **object);

// The public IUnknown of a class derived from CUnknown and its interfaces:
// every call goes to the owner.
#define DECLARE_IUNKNOWN                                                              \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override {     \
    return GetOwner()->QueryInterface(riid, object);                                  \
  }                                                                                   \
  ULONG STDMETHODCALLTYPE AddRef() override { return GetOwner()->AddRef(); }          \
  ULONG STDMETHODCALLTYPE Release() override { return GetOwner()->Release(); }

/*
 * Checks reference counting and aggregation in CUnknown with three small objects: a plain one, an
 * outer one that holds the plain one inside it, and one that references itself while it is
 * destroyed. Ordinary interface calls go to the owner, which is the outer object if there is one,
 * while the NonDelegating methods act on the object itself. Counts start at 0, so a new object has
 * to be given its first reference.
 */
#include <gtest/gtest.h>

#include "com_ptr.h"
#include "dshow/unknown.h"
#include "platform/dshow.h"

namespace {
// An object with one interface of its own, IPersist.
class CPersistObject : public CUnknown, public IPersist {
 public:
  explicit CPersistObject(LPUNKNOWN outer) : CUnknown("persist", outer) {}
  // Supplies the IUnknown methods that IPersist leaves open, sending them to the owner.
  DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualGUID(riid, IID_IPersist)) return GetInterface(static_cast<IPersist *>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
  }
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID *id) override {
    *id = GUID_NULL;
    return S_OK;
  }
};

// An outer object that answers IMediaEventSink itself and aggregates a
// CPersistObject for IPersist.
class CAggregate : public CUnknown, public IMediaEventSink {
 public:
  CAggregate() : CUnknown("aggregate", nullptr) {
    auto *made = new CPersistObject(GetOwner());
    // Gives the inner object the one reference that the destructor drops. A plain AddRef would
    // count on the outer object, which would then hold itself and never reach zero.
    made->NonDelegatingAddRef();
    inner = made->GetNonDelegatingUnknown();
  }
  ~CAggregate() override { inner->Release(); }
  DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualGUID(riid, IID_IMediaEventSink))
      return GetInterface(static_cast<IMediaEventSink *>(this), object);
    // Asks the inner object's own IUnknown. A query on one of its ordinary interfaces would be
    // delegated back to this method and not end.
    if (IsEqualGUID(riid, IID_IPersist)) return inner->QueryInterface(riid, object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
  }
  HRESULT STDMETHODCALLTYPE Notify(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
  LONG References() const { return referenceCount; }
  IUnknown *inner = nullptr;
};

// Takes and drops a reference to itself while being destroyed.
class CSelfReferencing : public CUnknown {
 public:
  CSelfReferencing() : CUnknown("self", nullptr) {}
  ~CSelfReferencing() override {
    // This pair runs inside the destructor; if its Release were taken for the last one, it would
    // start a second delete.
    GetOwner()->AddRef();
    GetOwner()->Release();
  }
};

class UnknownTest : public ObjectCountTest {};

TEST_F(UnknownTest, QueriesForIUnknownGiveOneIdentity) {
  ComPtr<IPersist> persist(MakeObject<CPersistObject>(nullptr));
  ComPtr<IUnknown> fromPersist, again;
  ASSERT_EQ(persist->QueryInterface(IID_IUnknown, fromPersist.OutVoid()), S_OK);
  ComPtr<IPersist> persistAgain;
  ASSERT_EQ(fromPersist->QueryInterface(IID_IPersist, persistAgain.OutVoid()), S_OK);
  ASSERT_EQ(persistAgain->QueryInterface(IID_IUnknown, again.OutVoid()), S_OK);
  // COM's identity rule: queries for IUnknown through any interface of an object give the same
  // pointer, so clients can compare objects by it.
  EXPECT_EQ(fromPersist.Get(), again.Get());
  EXPECT_EQ(persist.Get(), persistAgain.Get());
}

TEST_F(UnknownTest, CountsReferencesAndDeletesAtZero) {
  const LONG before = CUnknown::ObjectsActive();
  auto *object = new CPersistObject(nullptr);
  EXPECT_EQ(CUnknown::ObjectsActive(), before + 1);
  EXPECT_EQ(object->AddRef(), 1u);
  EXPECT_EQ(object->AddRef(), 2u);
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(CUnknown::ObjectsActive(), before);
}

TEST_F(UnknownTest, RefusedQueriesClearTheOutPointerAndNullIsRefused) {
  ComPtr<IPersist> persist(MakeObject<CPersistObject>(nullptr));
  // Points at itself to be non-null, so the null below proves that the failed query wrote it.
  void *out = &out;
  EXPECT_EQ(persist->QueryInterface(IID_IPin, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(persist->QueryInterface(IID_IPersist, nullptr), E_POINTER);
}

TEST_F(UnknownTest, AggregatedObjectDelegatesToItsOuterObject) {
  ComPtr<CAggregate> outer(MakeObject<CAggregate>());
  ComPtr<IPersist> persist;
  ASSERT_EQ(outer->QueryInterface(IID_IPersist, persist.OutVoid()), S_OK);
  // The inner interface's references count on the outer object.
  EXPECT_EQ(outer->References(), 2);
  persist->AddRef();
  EXPECT_EQ(outer->References(), 3);
  persist->Release();
  // Its IUnknown is the outer one, and it reaches the outer object's interfaces.
  ComPtr<IUnknown> identity, outerIdentity;
  ASSERT_EQ(persist->QueryInterface(IID_IUnknown, identity.OutVoid()), S_OK);
  ASSERT_EQ(outer->QueryInterface(IID_IUnknown, outerIdentity.OutVoid()), S_OK);
  EXPECT_EQ(identity.Get(), outerIdentity.Get());
  EXPECT_NE(identity.Get(), outer->inner);
  ComPtr<IMediaEventSink> sink;
  EXPECT_EQ(persist->QueryInterface(IID_IMediaEventSink, sink.OutVoid()), S_OK);
}

TEST_F(UnknownTest, InnerUnknownAnswersOnlyTheInnerObject) {
  ComPtr<CAggregate> outer(MakeObject<CAggregate>());
  ComPtr<IPersist> persist;
  EXPECT_EQ(outer->inner->QueryInterface(IID_IPersist, persist.OutVoid()), S_OK);
  ComPtr<IMediaEventSink> sink;
  // IMediaEventSink belongs to the outer object, and the inner IUnknown does not pass queries
  // outward.
  EXPECT_EQ(outer->inner->QueryInterface(IID_IMediaEventSink, sink.OutVoid()), E_NOINTERFACE);
  ComPtr<IUnknown> innerIdentity;
  ASSERT_EQ(outer->inner->QueryInterface(IID_IUnknown, innerIdentity.OutVoid()), S_OK);
  EXPECT_EQ(innerIdentity.Get(), outer->inner);
}

TEST_F(UnknownTest, ReferenceTakenDuringDestructionDoesNotDeleteTwice) {
  auto *object = new CSelfReferencing();
  // Takes the count from 0 to 1. The Release below runs the destructor, whose own pair of calls
  // must not change the 0 returned here.
  object->GetOwner()->AddRef();
  EXPECT_EQ(object->GetOwner()->Release(), 0u);
}
}  // namespace

/*
 * Exercises the class factory from lookup by class id through object creation to the question
 * whether the module may unload. A small template table links class ids to maker functions, one of
 * which reports a failure on purpose. Factories count as live module objects just like the filters
 * they make, so the tests take their baselines while holding a factory. The unload test depends on
 * that module-wide count starting at zero and on each lock being undone.
 */
#include <gtest/gtest.h>

#include "com_ptr.h"
#include "dshow/class_factory.h"
#include "test_renderer.h"

namespace {
const CLSID kRendererClass = {0x6C0B1E55, 0x3A9D, 0x47F2, {0xA1, 0x08, 0x5D, 0xE4, 0x2C, 0x9B, 0x70, 0x13}};
const CLSID kFailingClass = {0x6C0B1E55, 0x3A9D, 0x47F2, {0xA1, 0x08, 0x5D, 0xE4, 0x2C, 0x9B, 0x70, 0x14}};
// Has no entry in the table. The three ids differ in their last byte alone, so a lookup that
// compared less than the whole id would pick a wrong template.
const CLSID kUnknownClass = {0x6C0B1E55, 0x3A9D, 0x47F2, {0xA1, 0x08, 0x5D, 0xE4, 0x2C, 0x9B, 0x70, 0x15}};

int failedObjectsMade = 0;

CUnknown *MakeRenderer(LPUNKNOWN, HRESULT *) { return new CTestRenderer(); }

// Makes an object and reports a failure: the factory must discard it.
CUnknown *MakeFailing(LPUNKNOWN, HRESULT *result) {
  ++failedObjectsMade;
  *result = E_UNEXPECTED;
  return new CTestRenderer();
}

const CFactoryTemplate kTemplates[] = {
    {OLESTR("Test Renderer"), &kRendererClass, MakeRenderer, nullptr, nullptr},
    {OLESTR("Failing"), &kFailingClass, MakeFailing, nullptr, nullptr},
};

HRESULT GetFactory(REFCLSID classId, IClassFactory **factory) {
  // The table length is passed as a literal here and in the direct calls below, so a new template
  // row needs those numbers changed too.
  return GetClassObjectFromTemplates(kTemplates, 2, classId, IID_IClassFactory,
                                     reinterpret_cast<void **>(factory));
}

class ClassFactoryTest : public ObjectCountTest {};

TEST_F(ClassFactoryTest, FindsTheTemplateByClassId) {
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(GetFactory(kUnknownClass, factory.Out()), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(factory.Get(), nullptr);
  // The class is found but its factory does not answer IID_IPin, which gives a different error
  // from an unknown class.
  EXPECT_EQ(GetClassObjectFromTemplates(kTemplates, 2, kRendererClass, IID_IPin, factory.OutVoid()),
            E_NOINTERFACE);
  ComPtr<IUnknown> asUnknown;
  EXPECT_EQ(GetClassObjectFromTemplates(kTemplates, 2, kRendererClass, IID_IUnknown, asUnknown.OutVoid()),
            S_OK);
  ASSERT_EQ(GetFactory(kRendererClass, factory.Out()), S_OK);
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, filter.OutVoid()), S_OK);
  CLSID id = GUID_NULL;
  EXPECT_EQ(filter->GetClassID(&id), S_OK);
  EXPECT_TRUE(IsEqualGUID(id, CLSID_TestRenderer));
}

TEST_F(ClassFactoryTest, RefusedQueriesAndFailedCreationsLeaveNothingAlive) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(GetFactory(kRendererClass, factory.Out()), S_OK);
  // Taken after the factory exists, because the factory itself is counted.
  const LONG withFactory = CUnknown::ObjectsActive();
  ComPtr<IUnknown> object;
  // The renderer has to be made before it can be asked for IStream. When it refuses, the factory
  // must destroy it, which the unchanged count confirms.
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IStream, object.OutVoid()), E_NOINTERFACE);
  EXPECT_EQ(object.Get(), nullptr);
  EXPECT_EQ(CUnknown::ObjectsActive(), withFactory);

  ComPtr<IClassFactory> failing;
  ASSERT_EQ(GetFactory(kFailingClass, failing.Out()), S_OK);
  const LONG withBoth = CUnknown::ObjectsActive();
  // The counter outlives a single test, so it is reset before use. Ending at 1 shows that the
  // maker really ran and the object was discarded afterwards.
  failedObjectsMade = 0;
  EXPECT_EQ(failing->CreateInstance(nullptr, IID_IUnknown, object.OutVoid()), E_UNEXPECTED);
  EXPECT_EQ(failedObjectsMade, 1);
  EXPECT_EQ(object.Get(), nullptr);
  EXPECT_EQ(CUnknown::ObjectsActive(), withBoth);
}

TEST_F(ClassFactoryTest, AggregationAsksForIUnknownOnly) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(GetFactory(kRendererClass, factory.Out()), S_OK);
  ComPtr<IBaseFilter> outer(MakeObject<CTestRenderer>());
  ComPtr<IUnknown> object;
  // With an outer object given, asking for anything but IUnknown is refused before a caller could
  // get an interface with the wrong identity.
  EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IBaseFilter, object.OutVoid()),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(ClassFactoryTest, ModuleUnloadsOnlyWithoutLiveObjectsAndLocks) {
  ASSERT_EQ(CUnknown::ObjectsActive(), 0) << "another test left objects alive";
  EXPECT_EQ(CanUnloadModuleNow(), S_OK);
  // Plain pointers are used here because each release must happen at an exact step between the
  // unload checks.
  IClassFactory *factory = nullptr;
  ASSERT_EQ(GetFactory(kRendererClass, &factory), S_OK);
  EXPECT_EQ(CanUnloadModuleNow(), S_FALSE);  // the factory is an object of the module
  IUnknown *object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void **>(&object)), S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory->Release();
  EXPECT_EQ(CanUnloadModuleNow(), S_FALSE);
  object->Release();
  EXPECT_EQ(CanUnloadModuleNow(), S_FALSE);  // still locked
  // The first factory is gone, yet its lock remains. A second factory can undo it, so the lock
  // count belongs to the module and not to one factory.
  ASSERT_EQ(GetFactory(kRendererClass, &factory), S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory->Release();
  EXPECT_EQ(CanUnloadModuleNow(), S_OK);
}
}  // namespace

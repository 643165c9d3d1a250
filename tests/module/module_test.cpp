// libTavwrite.so as a host loads it: the four entry points found by name,
// registration into a registry store of the test's own.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "dshow/registration.h"
#include "api/tavwriter_guids.h"
#include "platform/dshow.h"
#include "tests/testing/temp_dir.h"

namespace {

// dlsym gives back a bare void pointer, so these types alone decide how the entry points are
// called; they must match the module's exported signatures.
typedef HRESULT (*GetClassObjectCall)(REFCLSID, REFIID, void **);
typedef HRESULT (*ModuleCall)();

// DirectShow's filter category: a registered filter has a key of its own under the Instance key of
// this class.
constexpr GUID kFilterCategory = {
    0x083863F1, 0x70DE, 0x11D0, {0xBD, 0x40, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

std::string Text(REFGUID guid) {
  // A GUID in braces takes 38 characters and the terminating zero one more, so 40 are enough.
  char text[40];
  GuidToText(guid, text);
  return text;
}

std::string ClassKey(REFCLSID classId) { return "CLSID\\" + Text(classId); }
std::string FilterKey() {
  return "CLSID\\" + Text(kFilterCategory) + "\\Instance\\" + Text(CLSID_Tavwriter);
}

bool KeyExists(const std::string &path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

// The value as text (REG_SZ) or as a decimal number (REG_DWORD); "<missing>"
// when the key or the value is absent.
std::string Value(const std::string &path, const char *name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return "<missing>";
  BYTE data[1024] = {};
  // One byte is held back from the call, so a string stored without its terminator still ends at
  // the zeroed last byte.
  DWORD size = sizeof data - 1, type = 0;
  LONG status = RegQueryValueExA(key, name, nullptr, &type, data, &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return "<missing>";
  if (type == REG_DWORD) return std::to_string(*reinterpret_cast<DWORD *>(data));
  return reinterpret_cast<char *>(data);
}

std::vector<std::string> Subkeys(const std::string &path) {
  std::vector<std::string> names;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return names;
  // Indexes run from 0 until a call does not succeed, so any error ends the list just as running
  // out of keys does. The length is set anew each round because the call replaces the buffer size
  // with the length of the name.
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD length = sizeof name;
    if (RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    names.push_back(name);
  }
  RegCloseKey(key);
  return names;
}

// Each test gets its own temporary directory, and with it an empty registry store, so the keys one
// test writes are not seen by the next.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machineStore = dir.File("machine.reg");
    // Both variables are set before the module is loaded and before any registry call, so that the
    // module and the helpers above work on the same files in the test's directory.
    setenv("TAVWRITE_MACHINE_REGISTRY", machineStore.c_str(), 1);
    setenv("TAVWRITE_USER_REGISTRY", dir.File("user.reg").c_str(), 1);
    // RTLD_NOW resolves the module's function references during the load, so a missing one fails
    // here with a message and not in the middle of a later call. RTLD_LOCAL keeps the module's
    // symbols out of the global scope.
    module = dlopen(TAVWRITE_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    getClassObject = reinterpret_cast<GetClassObjectCall>(dlsym(module, "DllGetClassObject"));
    canUnloadNow = reinterpret_cast<ModuleCall>(dlsym(module, "DllCanUnloadNow"));
    registerServer = reinterpret_cast<ModuleCall>(dlsym(module, "DllRegisterServer"));
    unregisterServer = reinterpret_cast<ModuleCall>(dlsym(module, "DllUnregisterServer"));
    ASSERT_TRUE(getClassObject && canUnloadNow && registerServer && unregisterServer);
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp has failed, so the handle may still be null.
    // Objects the module made must be released before this point, as their code lives in it.
    if (module != nullptr) dlclose(module);
    unsetenv("TAVWRITE_MACHINE_REGISTRY");
    unsetenv("TAVWRITE_USER_REGISTRY");
  }

  // The caller owns the reference returned. A failed call is recorded but does not stop the test,
  // so callers check the pointer before they use it.
  IClassFactory *Factory(REFCLSID classId) {
    IClassFactory *factory = nullptr;
    EXPECT_EQ(getClassObject(classId, IID_IClassFactory, reinterpret_cast<void **>(&factory)),
              S_OK);
    return factory;
  }

  TempDir dir;
  // Kept as a member because the failure test writes broken text to this file and reads it back.
  std::string machineStore;
  void *module = nullptr;
  GetClassObjectCall getClassObject = nullptr;
  ModuleCall canUnloadNow = nullptr, registerServer = nullptr, unregisterServer = nullptr;
};

TEST_F(ModuleTest, ExportsOnlyTheFourEntryPoints) {
  // dlsym on a handle also searches the libraries the module depends on, so neither name may come
  // from those either.
  EXPECT_EQ(dlsym(module, "AMovieDllRegisterServer2"), nullptr);
  EXPECT_EQ(dlsym(module, "g_Templates"), nullptr);
}

TEST_F(ModuleTest, RegisterWritesBothClassKeysWithTheModuleAsServer) {
  ASSERT_EQ(registerServer(), S_OK);
  char modulePath[PATH_MAX];
  // Both paths go through realpath, so a relative path or a symbolic link on one side does not
  // matter: what is compared is the file, not its spelling.
  ASSERT_NE(realpath(TAVWRITE_MODULE_FILE, modulePath), nullptr);
  struct Expected {
    const GUID *classId;
    const char *name;
  } classes[] = {{&CLSID_Tavwriter, "Vantrel File Writer"},
                 {&CLSID_TavwriterPropertyPage, "Vantrel File Writer Property Page"}};
  for (const Expected &expected : classes) {
    SCOPED_TRACE(expected.name);
    const std::string key = ClassKey(*expected.classId);
    // A null value name reads the default value of the key.
    EXPECT_EQ(Value(key, nullptr), expected.name);
    char serverPath[PATH_MAX];
    const std::string server = Value(key + "\\InprocServer32", nullptr);
    ASSERT_NE(realpath(server.c_str(), serverPath), nullptr) << server;
    EXPECT_STREQ(serverPath, modulePath);
    EXPECT_EQ(Value(key + "\\InprocServer32", "ThreadingModel"), "Both");
  }
}

TEST_F(ModuleTest, RegisterListsTheFilterInTheFilterCategory) {
  ASSERT_EQ(registerServer(), S_OK);
  const std::string filter = FilterKey();
  EXPECT_EQ(Value(filter, "FriendlyName"), "Vantrel File Writer");
  EXPECT_EQ(Value(filter, "CLSID"), Text(CLSID_Tavwriter));
  // Value gives numbers as decimal text, so 0x200000 is compared as "2097152".
  EXPECT_EQ(Value(filter, "Merit"), std::to_string(0x200000));
  // The whole list is compared, so an additional pin fails as much as a missing one.
  EXPECT_EQ(Subkeys(filter + "\\Pins"), std::vector<std::string>{"Input"});
  const std::string pin = filter + "\\Pins\\Input";
  // An absent value would read "<missing>", so "0" also proves that the value was written.
  EXPECT_EQ(Value(pin, "IsOutput"), "0");
  EXPECT_EQ(Value(pin, "IsRendered"), "0");
  EXPECT_EQ(Value(pin, "AllowedZero"), "0");
  EXPECT_EQ(Value(pin, "AllowedMany"), "0");
  EXPECT_EQ(Value(pin, "ConnectsToFilter"), Text(GUID_NULL));
  EXPECT_EQ(Value(pin, "ConnectsToPin"), "Output");
  // Any media type: one major type GUID_NULL with one subtype GUID_NULL.
  EXPECT_EQ(Subkeys(pin + "\\Types"), std::vector<std::string>{Text(GUID_NULL)});
  EXPECT_EQ(Subkeys(pin + "\\Types\\" + Text(GUID_NULL)), std::vector<std::string>{Text(GUID_NULL)});
  // The page is no filter.
  EXPECT_FALSE(KeyExists("CLSID\\" + Text(kFilterCategory) + "\\Instance\\" +
                         Text(CLSID_TavwriterPropertyPage)));
}

TEST_F(ModuleTest, RegisteringAgainReplacesTheFilterRegistrationWhole) {
  ASSERT_EQ(registerServer(), S_OK);
  // A stale pin from an older registration.
  HKEY stale = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, (FilterKey() + "\\Pins\\Old").c_str(), 0, nullptr,
                            0, KEY_WRITE, nullptr, &stale, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(stale);
  ASSERT_EQ(registerServer(), S_OK);
  // Registration that merely added keys would leave both Input and Old here; the old tree has to
  // go before the new one is written.
  EXPECT_EQ(Subkeys(FilterKey() + "\\Pins"), std::vector<std::string>{"Input"});
}

TEST_F(ModuleTest, UnregisterRemovesEverythingItWroteAndNothingElse) {
  HKEY other = nullptr;
  // This foreign class sits beside the module's own keys under CLSID, so an unregistration that
  // removed too much there would take it along.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{11111111-2222-3333-4444-555555555555}", 0,
                            nullptr, 0, KEY_WRITE, nullptr, &other, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(other);
  ASSERT_EQ(registerServer(), S_OK);
  ASSERT_EQ(unregisterServer(), S_OK);
  EXPECT_FALSE(KeyExists(ClassKey(CLSID_Tavwriter)));
  EXPECT_FALSE(KeyExists(ClassKey(CLSID_TavwriterPropertyPage)));
  EXPECT_FALSE(KeyExists(FilterKey()));
  EXPECT_TRUE(KeyExists("CLSID\\{11111111-2222-3333-4444-555555555555}"));
  // Unregistering what is not registered succeeds.
  EXPECT_EQ(unregisterServer(), S_OK);
}

TEST_F(ModuleTest, RegistryFailureIsTheAnswer) {
  // A store that cannot be parsed is never overwritten.
  ASSERT_TRUE(WriteWholeFile(machineStore, "this is no registry file\n"));
  const HRESULT answer = registerServer();
  EXPECT_TRUE(FAILED(answer));
  // An HRESULT made from a Win32 error has 0x8007 in its upper half and the error code in its
  // lower. The mask drops the code, so any Win32 error passes but a general failure such as E_FAIL
  // (0x80004005) does not.
  EXPECT_EQ(answer & 0xFFFF0000u, 0x80070000u);
  EXPECT_TRUE(FAILED(unregisterServer()));
  EXPECT_EQ(ReadWholeFile(machineStore), "this is no registry file\n");
}

TEST_F(ModuleTest, GetClassObject) {
  static const GUID kUnknownClass = {
      0x12345678, 0x1234, 0x1234, {0x12, 0x34, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}};
  // Starts as a non-null value, so that finding null after the failed call shows that the call
  // cleared it.
  void *object = reinterpret_cast<void *>(1);
  EXPECT_EQ(getClassObject(kUnknownClass, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  // The class is known, but the interface belongs to the filter and not to its factory, so the
  // error differs from the one for an unknown class.
  EXPECT_EQ(getClassObject(CLSID_Tavwriter, IID_IBaseFilter, &object), E_NOINTERFACE);
  EXPECT_EQ(getClassObject(CLSID_Tavwriter, IID_IClassFactory, nullptr), E_POINTER);
  for (const GUID *known : {&CLSID_Tavwriter, &CLSID_TavwriterPropertyPage}) {
    IUnknown *unknown = nullptr;
    ASSERT_EQ(getClassObject(*known, IID_IUnknown, reinterpret_cast<void **>(&unknown)), S_OK);
    unknown->Release();
  }
}

TEST_F(ModuleTest, FactoriesMakeTheWriterAndThePage) {
  IClassFactory *writerFactory = Factory(CLSID_Tavwriter);
  ASSERT_NE(writerFactory, nullptr);
  IBaseFilter *filter = nullptr;
  ASSERT_EQ(writerFactory->CreateInstance(nullptr, IID_IBaseFilter,
                                          reinterpret_cast<void **>(&filter)),
            S_OK);
  CLSID classId{};
  EXPECT_EQ(filter->GetClassID(&classId), S_OK);
  EXPECT_TRUE(IsEqualGUID(classId, CLSID_Tavwriter));
  IPin *pin = nullptr;
  EXPECT_EQ(filter->FindPin(OLESTR("Input"), &pin), S_OK);
  // FindPin hands over a reference. Its check above does not end the test, so the pin may be null
  // here.
  if (pin != nullptr) pin->Release();
  filter->Release();
  writerFactory->Release();

  IClassFactory *pageFactory = Factory(CLSID_TavwriterPropertyPage);
  ASSERT_NE(pageFactory, nullptr);
  IPropertyPage *page = nullptr;
  ASSERT_EQ(pageFactory->CreateInstance(nullptr, IID_IPropertyPage,
                                        reinterpret_cast<void **>(&page)),
            S_OK);
  PROPPAGEINFO info{};
  ASSERT_EQ(page->GetPageInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.pszTitle), u"Settings");
  EXPECT_GT(info.size.cx, 0);
  // The page allocated the title for its caller, who must free it with the COM task allocator once
  // it has been compared.
  CoTaskMemFree(info.pszTitle);
  page->Release();
  pageFactory->Release();
}

// Walks through what keeps the module loaded: a factory, an object and a server lock. Each is
// dropped in turn while another still holds, and S_OK may return only after the last one.
TEST_F(ModuleTest, CanUnloadOnlyWhenNothingIsAlive) {
  EXPECT_EQ(canUnloadNow(), S_OK);
  IClassFactory *factory = Factory(CLSID_Tavwriter);
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(canUnloadNow(), S_FALSE);  // the factory itself

  IUnknown *writer = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void **>(&writer)),
            S_OK);
  // The lock is taken while the factory is still there to take it; it must outlive that factory.
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory->Release();
  EXPECT_EQ(canUnloadNow(), S_FALSE);  // the writer and the lock
  writer->Release();
  EXPECT_EQ(canUnloadNow(), S_FALSE);  // the lock
  IClassFactory *again = Factory(CLSID_TavwriterPropertyPage);
  ASSERT_NE(again, nullptr);
  // The lock was taken through the writer's factory and is given back through the page's, so it
  // has to be counted for the module and not for one factory.
  EXPECT_EQ(again->LockServer(FALSE), S_OK);
  IUnknown *page = nullptr;
  ASSERT_EQ(again->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void **>(&page)), S_OK);
  again->Release();
  EXPECT_EQ(canUnloadNow(), S_FALSE);  // the page
  page->Release();
  EXPECT_EQ(canUnloadNow(), S_OK);
}

}  // namespace

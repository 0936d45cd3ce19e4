/*
 * Drives the module's class factory from outside, through DllGetClassObject, IClassFactory and
 * DllCanUnloadNow, and checks result codes together with object lifetimes. Two tables hold the
 * cases for creating objects and for requesting class objects, and a loop runs each row through
 * the same checks. TestObject's static settings choose how the next creation behaves and its
 * counters record what was made and destroyed. CBaseObject::ObjectsActive() shows leaks, so tests
 * compare it with a baseline or require zero, and each must release what it acquired.
 */
#include <gtest/gtest.h>

#include "ClassFactory.h"
#include "ComPtr.h"
#include "FakeUnknown.h"
#include "TestObject.h"

namespace {

class ClassFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestObject::resetCounters();
    // Read before the factory exists, so a held factory shows up as liveBefore + 1.
    liveBefore = CBaseObject::ObjectsActive();
    ASSERT_EQ(DllGetClassObject(kClsidTestObject, IID_IClassFactory, factory.putVoid()), S_OK);
  }
  void TearDown() override {
    // Members are destroyed after TearDown, so without this reset the factory would still be
    // counted in the comparison below.
    factory.reset();
    EXPECT_EQ(CBaseObject::ObjectsActive(), liveBefore);
  }

  LONG liveBefore = 0;
  ComPtr<IClassFactory> factory;
};

struct CreationCase {
  const char* name;
  TestObject::Creation creation;
  HRESULT failure;  // what the creation function reports when it fails
  bool aggregated;
  const IID* iid;
  HRESULT expected;
  int created;  // objects the creation function made (all of them are gone afterwards)
};

// A created count of 1 beside a failing result means the object was made and then had to be
// destroyed, as when the query fails. A count of 0 for aggregation with another IID means the
// request is refused before the creation function makes anything.
const CreationCase kCreationCases[] = {
    {"plain object", TestObject::Creation::Normal, S_OK, false, &kIidTestCounter, S_OK, 1},
    {"null with success", TestObject::Creation::NullWithSuccess, S_OK, false, &kIidTestCounter, E_OUTOFMEMORY, 0},
    {"null with failure", TestObject::Creation::NullWithFailure, E_ACCESSDENIED, false, &kIidTestCounter,
     E_ACCESSDENIED, 0},
    {"object with failure", TestObject::Creation::ObjectWithFailure, E_ABORT, false, &kIidTestCounter, E_ABORT, 1},
    {"query fails", TestObject::Creation::Normal, S_OK, false, &kIidDispatch, E_NOINTERFACE, 1},
    {"aggregation for IUnknown", TestObject::Creation::Normal, S_OK, true, &IID_IUnknown, S_OK, 1},
    {"aggregation for another IID", TestObject::Creation::Normal, S_OK, true, &kIidTestCounter,
     CLASS_E_NOAGGREGATION, 0},
    {"creation throws", TestObject::Creation::Throws, S_OK, false, &kIidTestCounter, E_OUTOFMEMORY, 0},
};

TEST_F(ClassFactoryTest, CreateInstanceFollowsTheCreationResult) {
  for (const CreationCase& c : kCreationCases) {
    SCOPED_TRACE(c.name);
    // The counters are static and would add up over the rows: the first row leaves created at 1,
    // while the second expects 0.
    TestObject::resetCounters();
    TestObject::nextCreation = c.creation;
    TestObject::nextFailure = c.failure;
    FakeUnknown outer;

    IUnknown* object = &outer;  // must be overwritten
    EXPECT_EQ(factory->CreateInstance(c.aggregated ? &outer : nullptr, *c.iid, reinterpret_cast<void**>(&object)),
              c.expected);
    EXPECT_EQ(TestObject::created, c.created);
    if (SUCCEEDED(c.expected)) {
      ASSERT_NE(object, nullptr);
      EXPECT_EQ(TestObject::destroyed, 0);
      // In the aggregated row this must reach the inner object's own count; a Release forwarded to
      // the outer unknown would leave the inner object alive and fail the check on destroyed
      // below.
      EXPECT_EQ(object->Release(), 0u) << "the caller holds the only reference";
    } else {
      EXPECT_EQ(object, nullptr);
    }
    // Holds for failures too: an object handed back along with a failure code gives 1 and 1, a
    // null result 0 and 0.
    EXPECT_EQ(TestObject::destroyed, TestObject::created);
    EXPECT_EQ(outer.refs, 1) << "the outer unknown is not counted by its inner object";
    EXPECT_EQ(CBaseObject::ObjectsActive(), liveBefore + 1) << "only the factory is left";
  }
}

TEST_F(ClassFactoryTest, CreateInstanceRejectsANullOutPointer) {
  EXPECT_EQ(factory->CreateInstance(nullptr, kIidTestCounter, nullptr), E_POINTER);
  EXPECT_EQ(TestObject::created, 0);
}

TEST_F(ClassFactoryTest, FactoryHasOneReferenceAndAnswersItsInterfaces) {
  EXPECT_EQ(factory->AddRef(), 2u);
  EXPECT_EQ(factory->Release(), 1u);

  ComPtr<IUnknown> unknown;
  EXPECT_EQ(factory->QueryInterface(IID_IUnknown, unknown.putVoid()), S_OK);
  EXPECT_EQ(static_cast<void*>(unknown.get()), static_cast<void*>(factory.get()));
  // Starts as its own address, a handy non-null value, so the null check below proves that the
  // failed query cleared it.
  void* out = &out;
  EXPECT_EQ(factory->QueryInterface(kIidDispatch, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(factory->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

struct ClassObjectCase {
  const char* name;
  const CLSID* clsid;
  const IID* iid;
  bool nullOut;
  HRESULT expected;
};

// With both the class and the interface unknown, E_NOINTERFACE is expected, so the interface
// complaint takes precedence over the class one.
const ClassObjectCase kClassObjectCases[] = {
    {"class factory", &kClsidTestObject, &IID_IClassFactory, false, S_OK},
    {"unknown", &kClsidTestObject, &IID_IUnknown, false, S_OK},
    {"class not served", &kClsidNotServed, &IID_IClassFactory, false, CLASS_E_CLASSNOTAVAILABLE},
    {"interface not served", &kClsidTestObject, &kIidDispatch, false, E_NOINTERFACE},
    {"both unknown", &kClsidNotServed, &kIidDispatch, false, E_NOINTERFACE},
    {"null out pointer", &kClsidTestObject, &IID_IClassFactory, true, E_POINTER},
};

TEST(DllGetClassObject, ServesOnlyItsClassesAsClassFactories) {
  const LONG liveBefore = CBaseObject::ObjectsActive();
  for (const ClassObjectCase& c : kClassObjectCases) {
    SCOPED_TRACE(c.name);
    FakeUnknown sentinel;
    IUnknown* out = &sentinel;
    EXPECT_EQ(DllGetClassObject(*c.clsid, *c.iid, c.nullOut ? nullptr : reinterpret_cast<void**>(&out)), c.expected);
    if (c.expected == S_OK) {
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(out->Release(), 0u);
    } else if (!c.nullOut) {
      EXPECT_EQ(out, nullptr);
    }
    // Checked per row, so a leak is reported under the name of the case that caused it.
    EXPECT_EQ(CBaseObject::ObjectsActive(), liveBefore);
  }
}

TEST(DllCanUnloadNow, WaitsForLiveObjectsAndServerLocks) {
  TestObject::resetCounters();
  // An absolute zero rather than a baseline, because any live object in the module would turn the
  // S_OK expected next into S_FALSE.
  ASSERT_EQ(CBaseObject::ObjectsActive(), 0) << "an earlier test leaked an object";
  EXPECT_EQ(DllCanUnloadNow(), S_OK);

  ComPtr<IClassFactory> factory;
  ASSERT_EQ(DllGetClassObject(kClsidTestObject, IID_IClassFactory, factory.putVoid()), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "a held factory keeps the module";

  ComPtr<ITestCounter> object;
  ASSERT_EQ(factory->CreateInstance(nullptr, kIidTestCounter, object.putVoid()), S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  // Locking twice shows that locks are counted, not just flagged; both must be undone below before
  // the module may unload.
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory.reset();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  object.reset();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "two server locks, no object";

  // Locks are module-wide: any factory undoes them.
  ASSERT_EQ(DllGetClassObject(kClsidTestObject, IID_IClassFactory, factory.putVoid()), S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "the factory itself is still held";
  factory.reset();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

}  // namespace

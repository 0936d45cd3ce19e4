/*
 * Checks CUnknown's counting, identity and aggregation through TestObject, and the GetInterface
 * helper through FakeUnknown. A new TestObject has a count of 0, so each test takes the first
 * reference itself and ends by releasing the last one. TestObject's static counters tell whether
 * the destructor ran, and the fixture resets them before each of its tests.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ComPtr.h"
#include "FakeUnknown.h"
#include "TestObject.h"

namespace {

class UnknownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestObject::resetCounters();
    liveBefore = CBaseObject::ObjectsActive();
  }
  // Compares with the number taken in SetUp and not with zero, so objects alive before the test do
  // not matter. A leaked TestObject fails here.
  void TearDown() override { EXPECT_EQ(CBaseObject::ObjectsActive(), liveBefore); }

  LONG liveBefore = 0;
};

TEST_F(UnknownTest, CountStartsAtZeroAndTheObjectDiesExactlyAtZero) {
  auto* object = new TestObject(nullptr);
  EXPECT_EQ(object->refCount(), 0);
  EXPECT_EQ(CBaseObject::ObjectsActive(), liveBefore + 1);

  ITestCounter* counter = object;
  // Without an outer object, the non-delegating methods and those of the interface work on the
  // same count.
  EXPECT_EQ(object->NonDelegatingAddRef(), 1u);
  EXPECT_EQ(counter->AddRef(), 2u);
  EXPECT_EQ(counter->Release(), 1u);
  EXPECT_EQ(TestObject::destroyed, 0);
  EXPECT_EQ(counter->Release(), 0u);
  EXPECT_EQ(TestObject::destroyed, 1);
}

TEST_F(UnknownTest, ReleaseFromTheDestructorDoesNotDeleteAgain) {
  TestObject::touchSelfWhenDestroyed = true;
  auto* object = new TestObject(nullptr);
  object->NonDelegatingAddRef();
  // The destructor runs inside this call and itself goes through AddRef and Release, yet the
  // result is 0 and the object is destroyed once.
  EXPECT_EQ(object->NonDelegatingRelease(), 0u);
  EXPECT_EQ(TestObject::destroyed, 1);
}

TEST_F(UnknownTest, IUnknownIsTheNonDelegatingUnknownWhicheverWayAsked) {
  ComPtr<ITestCounter> counter;
  // attach adds no reference and the new object has none, so the next line supplies the one that
  // counter will release.
  counter.attach(new TestObject(nullptr));
  counter->AddRef();

  ComPtr<IUnknown> viaInterface;
  ASSERT_EQ(counter->QueryInterface(IID_IUnknown, viaInterface.putVoid()), S_OK);
  ComPtr<IUnknown> viaUnknown;
  ASSERT_EQ(viaInterface->QueryInterface(IID_IUnknown, viaUnknown.putVoid()), S_OK);
  EXPECT_EQ(viaInterface.get(), viaUnknown.get());
  EXPECT_EQ(viaInterface.get(), static_cast<TestObject*>(counter.get())->nonDelegating());

  ComPtr<ITestCounter> back;
  ASSERT_EQ(viaUnknown->QueryInterface(kIidTestCounter, back.putVoid()), S_OK);
  EXPECT_EQ(back.get(), counter.get());
  EXPECT_EQ(back->Value(), 42);
  // One each for counter, viaInterface, viaUnknown and back.
  EXPECT_EQ(static_cast<TestObject*>(counter.get())->refCount(), 4);
}

TEST_F(UnknownTest, FailedQueriesAddNoReference) {
  auto* object = new TestObject(nullptr);
  object->NonDelegatingAddRef();

  EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  // The qualified call skips TestObject's override, whose own null check would otherwise answer
  // first.
  EXPECT_EQ(object->CUnknown::NonDelegatingQueryInterface(IID_IUnknown, nullptr), E_POINTER);
  // Starts non-null, so the null found below must have been written by the failed query.
  void* out = &out;
  EXPECT_EQ(object->QueryInterface(kIidDispatch, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(object->refCount(), 1);
  object->Release();
  EXPECT_EQ(TestObject::destroyed, 1);
}

TEST_F(UnknownTest, AggregatedObjectForwardsItsInterfacesToTheOuter) {
  FakeUnknown outer;
  auto* inner = new TestObject(&outer);
  IUnknown* innerUnknown = inner->nonDelegating();
  // Raises the inner object's own count from 0 to 1; AddRef through its other interfaces would go
  // to the outer object.
  innerUnknown->AddRef();
  EXPECT_EQ(inner->GetOwner(), &outer);

  ITestCounter* counter = nullptr;
  ASSERT_EQ(innerUnknown->QueryInterface(kIidTestCounter, reinterpret_cast<void**>(&counter)), S_OK);
  EXPECT_EQ(outer.refs, 2) << "the interface's reference belongs to the outer object";
  EXPECT_EQ(inner->refCount(), 1);

  void* viaInterface = nullptr;
  // The outer object answers with itself and adds a reference, so its count is now 3. The two
  // releases below, the first forwarded from the inner interface, bring it back to 1.
  ASSERT_EQ(counter->QueryInterface(IID_IUnknown, &viaInterface), S_OK);
  EXPECT_EQ(viaInterface, &outer);
  EXPECT_EQ(outer.queries, 1);
  counter->Release();
  outer.Release();
  EXPECT_EQ(outer.refs, 1);

  EXPECT_EQ(innerUnknown->Release(), 0u);
  EXPECT_EQ(TestObject::destroyed, 1);
}

TEST_F(UnknownTest, ConcurrentCountingLosesNoStep) {
  auto* object = new TestObject(nullptr);
  ITestCounter* counter = object;
  counter->AddRef();
  std::vector<std::thread> threads;
  // Four threads make 20000 pairs each, 160000 steps in all. The reference taken above keeps the
  // count at 1 or more, so no thread's Release can delete the object.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([counter] {
      for (int i = 0; i < 20000; ++i) {
        counter->AddRef();
        counter->Release();
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(object->refCount(), 1);
  EXPECT_EQ(TestObject::destroyed, 0);
  EXPECT_EQ(counter->Release(), 0u);
  EXPECT_EQ(TestObject::destroyed, 1);
}

TEST(GetInterface, StoresAndAddsOneReference) {
  FakeUnknown unk;
  void* out = nullptr;
  EXPECT_EQ(GetInterface(&unk, &out), S_OK);
  EXPECT_EQ(out, &unk);
  EXPECT_EQ(unk.refs, 2);
  EXPECT_EQ(GetInterface(&unk, nullptr), E_POINTER);
  EXPECT_EQ(GetInterface(nullptr, &out), E_POINTER);
  // out still held the pointer from the first call, so the refused call has cleared it.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(unk.refs, 2);
}

}  // namespace

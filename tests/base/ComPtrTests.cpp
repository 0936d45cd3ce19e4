/*
 * Checks how ComPtr counts references, with FakeUnknown objects on the stack whose count starts at
 * 1 for the test itself. The expected numbers are that 1 plus the live holders. FakeUnknown's
 * Release only decrements, so a count can still be read after the last holder has gone.
 */
#include <gtest/gtest.h>

#include <utility>

#include "ComPtr.h"
#include "FakeUnknown.h"

namespace {

TEST(ComPtr, CopiesAddAReferenceAndDestructionReleasesIt) {
  FakeUnknown unk;
  {
    ComPtr<IUnknown> a(&unk);
    EXPECT_EQ(unk.refs, 2);
    ComPtr<IUnknown> b(a);
    ComPtr<IUnknown> c;
    c = b;
    // The test's own 1 plus a, b and c. Since c was empty, the assignment had nothing to release.
    EXPECT_EQ(unk.refs, 4);
    EXPECT_TRUE(a == c);
    c = c;
    EXPECT_EQ(unk.refs, 4) << "self-assignment";
  }
  EXPECT_EQ(unk.refs, 1);
}

TEST(ComPtr, MovesTransferTheReference) {
  FakeUnknown unk, other;
  ComPtr<IUnknown> a(&unk);
  ComPtr<IUnknown> b(std::move(a));
  EXPECT_FALSE(a);
  EXPECT_EQ(b.get(), &unk);
  EXPECT_EQ(unk.refs, 2);

  ComPtr<IUnknown> c(&other);
  c = std::move(b);
  EXPECT_EQ(other.refs, 1) << "the target's old reference is released";
  EXPECT_EQ(unk.refs, 2);
  EXPECT_FALSE(b);
  c = std::move(c);
  EXPECT_EQ(c.get(), &unk) << "self-move keeps the reference";
  EXPECT_EQ(unk.refs, 2);
}

TEST(ComPtr, ResetAttachDetach) {
  FakeUnknown unk, other;
  ComPtr<IUnknown> p(&unk);
  p.reset(&other);
  EXPECT_EQ(unk.refs, 1);
  EXPECT_EQ(other.refs, 2);
  p = nullptr;
  EXPECT_EQ(other.refs, 1);
  EXPECT_FALSE(p);
  p.reset();  // empty reset is harmless

  // Makes the reference that attach takes over below: the count goes from 1 to 2 here and not
  // again in attach.
  unk.AddRef();
  p.attach(&unk);
  EXPECT_EQ(unk.refs, 2) << "attach adopts without AddRef";
  IUnknown* raw = p.detach();
  EXPECT_EQ(raw, &unk);
  EXPECT_FALSE(p);
  EXPECT_EQ(unk.refs, 2) << "detach hands over without Release";
  // After detach nobody else gives this reference back.
  raw->Release();
}

TEST(ComPtr, OutParametersReleaseWhatWasHeld) {
  FakeUnknown unk, other;
  ComPtr<IUnknown> p(&unk);
  ASSERT_EQ(other.QueryInterface(IID_IUnknown, p.putVoid()), S_OK);
  EXPECT_EQ(unk.refs, 1);
  EXPECT_EQ(other.refs, 2);
  // p still holds other here, so putVoid has to let it go (2 to 1) while the query adds one to unk
  // (1 to 2).
  ASSERT_EQ(unk.QueryInterface(IID_IUnknown, p.putVoid()), S_OK);
  EXPECT_EQ(other.refs, 1);
  EXPECT_EQ(unk.refs, 2);

  ComPtr<IUnknown> copy;
  EXPECT_EQ(p.copyTo(copy.put()), S_OK);
  EXPECT_EQ(unk.refs, 3);
  EXPECT_EQ(p.copyTo(nullptr), E_POINTER);
}

TEST(ComPtr, QueryInterfaceWithAnExplicitIid) {
  FakeUnknown unk;
  ComPtr<IUnknown> p(&unk);
  ComPtr<IUnknown> out;
  EXPECT_EQ(p.queryInterface(IID_IUnknown, out), S_OK);
  EXPECT_EQ(out.get(), &unk);
  EXPECT_EQ(unk.refs, 3);

  // The target held a reference from the query above, so emptying it takes the count from 3 to 2.
  EXPECT_EQ(p.queryInterface(IID_IClassFactory, out), E_NOINTERFACE);
  EXPECT_FALSE(out) << "a failed query empties the target";
  EXPECT_EQ(unk.refs, 2);

  ComPtr<IUnknown> empty;
  EXPECT_EQ(empty.queryInterface(IID_IUnknown, out), E_POINTER);
}

}  // namespace

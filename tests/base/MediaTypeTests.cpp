/*
 * Checks that CMediaType and the plain AM_MEDIA_TYPE functions own what they point to: each copy
 * gets a format block of its own and one reference to pUnk. Most tests start from audioType and
 * read FakeUnknown's count, where 1 belongs to the test and each type holding the unknown adds
 * one. Plain structures have no destructor to clean up, so their tests call the free functions
 * themselves.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "MediaType.h"
#include "FakeUnknown.h"

namespace {

constexpr GUID kMajor = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr GUID kSubtype = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr GUID kFormat = {0x05589f81, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
constexpr GUID kOther = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
// Eighteen bytes, with the nonzero first byte and the differing values that the edit and
// comparison tests rely on.
constexpr BYTE kBytes[18] = {1, 0, 2, 0, 0x44, 0xac, 0, 0, 0x10, 0xb1, 2, 0, 4, 0, 16, 0, 0, 0};

// A media type with an 18-byte format block and, if given, a held unknown.
CMediaType audioType(IUnknown* unk = nullptr) {
  CMediaType mt(&kMajor);
  mt.SetSubtype(&kSubtype);
  mt.SetFormatType(&kFormat);
  EXPECT_TRUE(mt.SetFormat(kBytes, sizeof(kBytes)));
  // The field is written directly, which adds no reference, so the one this type will own is added
  // by hand on the next line. Without it the type's cleanup would release a reference that belongs
  // to the test.
  mt.pUnk = unk;
  if (unk) unk->AddRef();
  return mt;
}

void expectEmpty(const AM_MEDIA_TYPE& mt) {
  EXPECT_TRUE(IsEqualGUID(mt.majortype, GUID_NULL));
  EXPECT_TRUE(IsEqualGUID(mt.subtype, GUID_NULL));
  EXPECT_TRUE(IsEqualGUID(mt.formattype, GUID_NULL));
  EXPECT_EQ(mt.cbFormat, 0u);
  EXPECT_EQ(mt.pbFormat, nullptr);
  EXPECT_EQ(mt.pUnk, nullptr);
  // An empty type is not all zeros: the sample size is 1 and the fixed-size flag is TRUE.
  EXPECT_EQ(mt.lSampleSize, 1u);
  EXPECT_EQ(mt.bFixedSizeSamples, TRUE);
  EXPECT_EQ(mt.bTemporalCompression, FALSE);
}

TEST(CMediaType, StartsEmpty) {
  CMediaType mt;
  expectEmpty(mt);
  EXPECT_FALSE(mt.IsValid());
  EXPECT_TRUE(CMediaType(&kMajor).IsValid());
}

TEST(CMediaType, CopiesOwnTheirFormatBlockAndReferenceTheUnknown) {
  FakeUnknown unk;
  const CMediaType original = audioType(&unk);
  const AM_MEDIA_TYPE& plain = original;

  const CMediaType copied(original);
  const CMediaType fromPlain(plain);
  CMediaType assigned;
  assigned = original;
  CMediaType assignedPlain;
  assignedPlain = plain;
  // 1 for the test, 1 for original and 4 for the copies, whichever constructor or assignment made
  // them.
  EXPECT_EQ(unk.refs, 6);

  const CMediaType* copies[] = {&copied, &fromPlain, &assigned, &assignedPlain};
  for (const CMediaType* copy : copies) {
    EXPECT_TRUE(*copy == original);
    // Equal contents at different addresses show that the block was duplicated and not shared.
    EXPECT_NE(copy->Format(), original.Format());
    EXPECT_EQ(copy->pUnk, &unk);
    EXPECT_EQ(copy->lSampleSize, original.lSampleSize);
  }
}

TEST(CMediaType, AssignmentReplacesAndSelfAssignmentKeeps) {
  FakeUnknown first, second;
  CMediaType mt = audioType(&first);
  CMediaType& alias = mt;
  // Source and target are the same object here. Freeing the old block before copying would lose
  // the bytes, and releasing the unknown without adding to it would leave its count at 1.
  mt = alias;
  EXPECT_EQ(mt.FormatLength(), sizeof(kBytes));
  EXPECT_EQ(std::memcmp(mt.Format(), kBytes, sizeof(kBytes)), 0);
  EXPECT_EQ(first.refs, 2);

  const CMediaType other = audioType(&second);
  mt = other;
  EXPECT_EQ(first.refs, 1) << "the old unknown is released";
  // The test, other and mt hold one each.
  EXPECT_EQ(second.refs, 3);
  // Assigning an empty type has to drop the format block and the unknown, so the count of second
  // goes from 3 to 2.
  EXPECT_EQ(mt.Set(CMediaType()), S_OK);
  expectEmpty(mt);
  EXPECT_EQ(second.refs, 2);
}

TEST(CMediaType, EqualityComparesTypesAndFormatBytes) {
  struct Case {
    const char* name;
    void (*change)(CMediaType&);
    bool equal;
  };
  // The three GUIDs and the format's length and bytes decide equality; sample size and temporal
  // compression do not. Changing the first and the last byte catches a comparison that misses
  // either end, and 17 bytes of the same data catch one that ignores the length.
  const Case cases[] = {
      {"unchanged", [](CMediaType&) {}, true},
      {"major type", [](CMediaType& mt) { mt.SetType(&kOther); }, false},
      {"subtype", [](CMediaType& mt) { mt.SetSubtype(&kOther); }, false},
      {"format type", [](CMediaType& mt) { mt.SetFormatType(&kOther); }, false},
      {"last format byte", [](CMediaType& mt) { mt.Format()[sizeof(kBytes) - 1] ^= 1; }, false},
      {"first format byte", [](CMediaType& mt) { mt.Format()[0] ^= 0x80; }, false},
      {"shorter format", [](CMediaType& mt) { mt.SetFormat(kBytes, sizeof(kBytes) - 1); }, false},
      {"no format", [](CMediaType& mt) { mt.ResetFormatBuffer(); }, false},
      {"sample size", [](CMediaType& mt) { mt.SetSampleSize(4096); }, true},
      {"temporal compression", [](CMediaType& mt) { mt.SetTemporalCompression(TRUE); }, true},
  };
  const CMediaType reference = audioType();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMediaType changed = audioType();
    c.change(changed);
    EXPECT_EQ(changed == reference, c.equal);
    // Comparing both ways round catches an operator that goes by one side's length alone.
    EXPECT_EQ(reference == changed, c.equal);
    EXPECT_EQ(changed != reference, !c.equal);
  }
}

TEST(CMediaType, FormatBufferEdits) {
  CMediaType mt = audioType();
  BYTE* block = mt.Format();
  EXPECT_EQ(mt.AllocFormatBuffer(sizeof(kBytes)), block) << "same length keeps the block";

  // From the type's own block: the bytes must survive the exchange.
  ASSERT_TRUE(mt.SetFormat(mt.Format() + 2, 4));
  EXPECT_EQ(mt.FormatLength(), 4u);
  // Bytes 2 to 5 of the original block: 2, 0, 0x44 and 0xac.
  EXPECT_EQ(std::memcmp(mt.Format(), kBytes + 2, 4), 0);

  BYTE* bigger = mt.AllocFormatBuffer(40);
  ASSERT_NE(bigger, nullptr);
  EXPECT_EQ(mt.FormatLength(), 40u);

  // A null source with a nonzero length is refused before the current block is touched.
  EXPECT_FALSE(mt.SetFormat(nullptr, 8));
  EXPECT_EQ(mt.Format(), bigger) << "a refused format keeps the old block";

  mt.ResetFormatBuffer();
  EXPECT_EQ(mt.Format(), nullptr);
  EXPECT_EQ(mt.FormatLength(), 0u);
}

TEST(CMediaType, InitMediaTypeFreesAndEmpties) {
  FakeUnknown unk;
  CMediaType mt = audioType(&unk);
  mt.InitMediaType();
  expectEmpty(mt);
  EXPECT_EQ(unk.refs, 1);
}

TEST(MediaTypeFunctions, CopyAndFree) {
  FakeUnknown unk;
  const CMediaType source = audioType(&unk);

  // Left without initial values, so CopyMediaType must fill it without trying to free what it
  // finds there.
  AM_MEDIA_TYPE copy;
  EXPECT_EQ(CopyMediaType(nullptr, &source), E_POINTER);
  EXPECT_EQ(CopyMediaType(&copy, nullptr), E_POINTER);
  ASSERT_EQ(CopyMediaType(&copy, &source), S_OK);
  EXPECT_TRUE(source == copy);
  EXPECT_NE(copy.pbFormat, source.pbFormat);
  EXPECT_EQ(unk.refs, 3);

  FreeMediaType(copy);
  EXPECT_EQ(copy.pbFormat, nullptr);
  EXPECT_EQ(copy.cbFormat, 0u);
  EXPECT_EQ(copy.pUnk, nullptr);
  EXPECT_EQ(unk.refs, 2);
  // Works because the first call cleared both pointers and the length, leaving nothing to release.
  FreeMediaType(copy);
  EXPECT_EQ(unk.refs, 2) << "a second free does nothing";
}

TEST(MediaTypeFunctions, LengthWithoutBlockCopiesAsNoFormat) {
  CMediaType source(&kMajor);
  // The plain copy takes only the fields of a source with neither block nor unknown, so it owns
  // nothing and needs no free. The next line gives it a length of 32 while pbFormat stays null.
  AM_MEDIA_TYPE malformed = source;
  malformed.cbFormat = 32;
  AM_MEDIA_TYPE copy;
  ASSERT_EQ(CopyMediaType(&copy, &malformed), S_OK);
  EXPECT_EQ(copy.cbFormat, 0u);
  EXPECT_EQ(copy.pbFormat, nullptr);
  // The lengths differ, 0 against 32, although neither side has a block.
  EXPECT_FALSE(source == malformed);
}

TEST(MediaTypeFunctions, CreateAndDelete) {
  FakeUnknown unk;
  const CMediaType source = audioType(&unk);
  AM_MEDIA_TYPE* created = CreateMediaType(&source);
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(source == *created);
  EXPECT_EQ(unk.refs, 3);
  // Frees the structure as well as its contents, so created must not be used afterwards.
  DeleteMediaType(created);
  EXPECT_EQ(unk.refs, 2);

  EXPECT_EQ(CreateMediaType(nullptr), nullptr);
  DeleteMediaType(nullptr);
}

}  // namespace

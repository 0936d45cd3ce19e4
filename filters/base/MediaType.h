// Media types that own their format block.
//
// AM_MEDIA_TYPE's format block is always CoTaskMemAlloc'ed: graph managers
// and peers free what we hand out with CoTaskMemFree, and we free theirs.
#pragma once

#include "platform.h"

// Deep copy of source into target (whose previous contents are overwritten,
// not freed): a new format block and a reference on pUnk. On E_OUTOFMEMORY
// target holds no format block and no pUnk. E_POINTER for a null argument.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
// Frees the format block and releases pUnk, leaving both empty, so a second
// call does nothing.
void FreeMediaType(AM_MEDIA_TYPE& mt);
// FreeMediaType plus CoTaskMemFree of the structure itself; null is fine.
void DeleteMediaType(AM_MEDIA_TYPE* pmt);
// A CoTaskMemAlloc'ed deep copy for DeleteMediaType, or null (out of memory
// or a null source).
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source);

// An AM_MEDIA_TYPE that owns its format block and its reference on pUnk.
// Empty: null GUIDs, no format block, sample size 1, fixed-size samples.
// Not thread-safe: the owner's lock guards it.
class CMediaType : public AM_MEDIA_TYPE {
 public:
  CMediaType() noexcept;
  explicit CMediaType(const GUID* majorType) noexcept;
  // A failed copy leaves the type empty and reports E_OUTOFMEMORY in *phr.
  CMediaType(const AM_MEDIA_TYPE& other, HRESULT* phr = nullptr) noexcept;
  CMediaType(const CMediaType& other) noexcept;
  ~CMediaType();

  // Assignment keeps the old contents when the copy cannot be made.
  CMediaType& operator=(const AM_MEDIA_TYPE& other) noexcept;
  CMediaType& operator=(const CMediaType& other) noexcept;
  HRESULT Set(const AM_MEDIA_TYPE& other) noexcept;

  // Same major type, subtype, format type, format length and format bytes.
  bool operator==(const AM_MEDIA_TYPE& other) const noexcept;

  bool IsValid() const noexcept;

  const GUID* Type() const noexcept { return &majortype; }
  void SetType(const GUID* type) noexcept { majortype = *type; }
  const GUID* Subtype() const noexcept { return &subtype; }
  void SetSubtype(const GUID* type) noexcept { subtype = *type; }
  const GUID* FormatType() const noexcept { return &formattype; }
  void SetFormatType(const GUID* type) noexcept { formattype = *type; }
  void SetSampleSize(ULONG size) noexcept;
  void SetVariableSize() noexcept { bFixedSizeSamples = FALSE; }
  void SetTemporalCompression(BOOL compressed) noexcept { bTemporalCompression = compressed; }
  ULONG GetSampleSize() const noexcept { return bFixedSizeSamples ? lSampleSize : 0; }

  BYTE* Format() const noexcept { return pbFormat; }
  ULONG FormatLength() const noexcept { return cbFormat; }
  // A format block of length bytes (the current one if it already has that
  // length, else a new uninitialised one); null on failure, keeping the old.
  // Length 0 drops the block and returns null.
  BYTE* AllocFormatBuffer(ULONG length) noexcept;
  // Copies length bytes from format (which may point into the current block);
  // false on failure, keeping the old block.
  bool SetFormat(const BYTE* format, ULONG length) noexcept;
  void ResetFormatBuffer() noexcept;
  // Frees everything held and returns to the empty state.
  void InitMediaType() noexcept;

 private:
  void setEmpty() noexcept;
};

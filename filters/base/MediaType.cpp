/*
 * Copies, frees and compares media types so that each one owns its format block and its reference
 * on pUnk. The free functions do the deep copy and the release for plain structures, and
 * CMediaType builds its construction, assignment and destruction on them. Replacements are
 * allocated before the old contents are freed, so running out of memory leaves an existing type as
 * it was.
 */
#include "MediaType.h"

#include <cstring>

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
  if (!target || !source) return E_POINTER;
  *target = *source;
  // The structure assignment also copied the source's pointers, which target does not own.
  // Clearing them before the allocation means a failure leaves nothing that could be freed twice.
  target->cbFormat = 0;
  target->pbFormat = nullptr;
  target->pUnk = nullptr;
  // A block length without a block is nothing to copy.
  if (source->cbFormat != 0 && source->pbFormat) {
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
    if (!block) return E_OUTOFMEMORY;
    std::memcpy(block, source->pbFormat, source->cbFormat);
    target->pbFormat = block;
    target->cbFormat = source->cbFormat;
  }
  if (source->pUnk) {
    target->pUnk = source->pUnk;
    target->pUnk->AddRef();
  }
  return S_OK;
}

void FreeMediaType(AM_MEDIA_TYPE& mt) {
  if (mt.pbFormat) CoTaskMemFree(mt.pbFormat);
  mt.cbFormat = 0;
  mt.pbFormat = nullptr;
  if (IUnknown* unk = mt.pUnk) {
    // Cleared before Release, so code that Release runs finds the member already empty.
    mt.pUnk = nullptr;
    unk->Release();
  }
}

void DeleteMediaType(AM_MEDIA_TYPE* pmt) {
  if (!pmt) return;
  FreeMediaType(*pmt);
  CoTaskMemFree(pmt);
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source) {
  if (!source) return nullptr;
  auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!pmt) return nullptr;
  if (FAILED(CopyMediaType(pmt, source))) {
    // The failed copy left no block and no pUnk behind, so only the structure itself has to go.
    CoTaskMemFree(pmt);
    return nullptr;
  }
  return pmt;
}

CMediaType::CMediaType() noexcept { setEmpty(); }

CMediaType::CMediaType(const GUID* majorType) noexcept {
  setEmpty();
  majortype = *majorType;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& other, HRESULT* phr) noexcept {
  // The inherited fields start out uninitialised, and Set frees what the object holds, so they
  // must be made empty first.
  setEmpty();
  const HRESULT hr = Set(other);
  if (phr && FAILED(hr)) *phr = hr;
}

CMediaType::CMediaType(const CMediaType& other) noexcept : CMediaType(static_cast<const AM_MEDIA_TYPE&>(other)) {}

CMediaType::~CMediaType() { FreeMediaType(*this); }

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& other) noexcept {
  Set(other);
  return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& other) noexcept {
  Set(other);
  return *this;
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& other) noexcept {
  if (&other == this) return S_OK;
  // Copy before freeing, so a failed copy leaves the old contents intact.
  AM_MEDIA_TYPE copy;
  const HRESULT hr = CopyMediaType(&copy, &other);
  if (FAILED(hr)) {
    FreeMediaType(copy);
    return hr;
  }
  FreeMediaType(*this);
  // The local is a plain structure without a destructor, so this assignment moves ownership of the
  // block and of pUnk to the object.
  static_cast<AM_MEDIA_TYPE&>(*this) = copy;
  return S_OK;
}

bool CMediaType::operator==(const AM_MEDIA_TYPE& other) const noexcept {
  if (!IsEqualGUID(majortype, other.majortype) || !IsEqualGUID(subtype, other.subtype) ||
      !IsEqualGUID(formattype, other.formattype) || cbFormat != other.cbFormat)
    return false;
  // With both lengths 0 there are no bytes to compare, and the pointers do not matter.
  if (cbFormat == 0) return true;
  // A length without a block (a malformed type from outside) equals only
  // another such type; the bytes cannot be compared.
  if (!pbFormat || !other.pbFormat) return pbFormat == other.pbFormat;
  return std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0;
}

bool CMediaType::IsValid() const noexcept { return !IsEqualGUID(majortype, GUID_NULL); }

void CMediaType::SetSampleSize(ULONG size) noexcept {
  if (size == 0) {
    // lSampleSize keeps its old value; GetSampleSize returns 0 because the fixed-size flag is off.
    SetVariableSize();
  } else {
    bFixedSizeSamples = TRUE;
    lSampleSize = size;
  }
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) noexcept {
  if (length == 0) {
    ResetFormatBuffer();
    return nullptr;
  }
  // The old bytes stay in place here: asking for 40 bytes while holding 40 returns the same block
  // with its contents.
  if (pbFormat && cbFormat == length) return pbFormat;
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (!block) return nullptr;
  ResetFormatBuffer();
  pbFormat = block;
  cbFormat = length;
  return block;
}

bool CMediaType::SetFormat(const BYTE* format, ULONG length) noexcept {
  if (length == 0) {
    ResetFormatBuffer();
    return true;
  }
  if (!format) return false;
  // A new block even for the same length: format may point into the old one.
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (!block) return false;
  std::memcpy(block, format, length);
  // Only now may the old block go, as the bytes just copied may have come from it.
  ResetFormatBuffer();
  pbFormat = block;
  cbFormat = length;
  return true;
}

void CMediaType::ResetFormatBuffer() noexcept {
  if (pbFormat) CoTaskMemFree(pbFormat);
  cbFormat = 0;
  pbFormat = nullptr;
}

void CMediaType::InitMediaType() noexcept {
  FreeMediaType(*this);
  setEmpty();
}

// Overwrites the pointers without freeing them, so it is only for a new object or one that
// FreeMediaType has just emptied.
void CMediaType::setEmpty() noexcept {
  majortype = GUID_NULL;
  subtype = GUID_NULL;
  bFixedSizeSamples = TRUE;
  bTemporalCompression = FALSE;
  lSampleSize = 1;
  formattype = GUID_NULL;
  pUnk = nullptr;
  cbFormat = 0;
  pbFormat = nullptr;
}

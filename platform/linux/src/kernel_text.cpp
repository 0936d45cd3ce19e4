// UTF-8 <-> WCHAR conversion. CP_ACP is UTF-8 here, and a WCHAR (wchar_t,
// 32 bits) holds a whole code point, so there are no surrogate pairs.
#include <cstring>
#include <cwchar>

#include "platform.h"

static_assert(sizeof(WCHAR) == 4, "one WCHAR per code point");

namespace {

constexpr char32_t replacement = 0xFFFD;

// Excludes the surrogate range D800 to DFFF and values above 10FFFF; both directions of conversion
// rely on it.
bool isScalarValue(char32_t c) { return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF); }

// Decodes one code point at s (n bytes left); returns its length, or 0 for an
// invalid or truncated sequence (of which one byte is then skipped).
int decodeUtf8(const unsigned char* s, int n, char32_t& out) {
  const unsigned char lead = s[0];
  int length;
  char32_t c;
  if (lead < 0x80) {
    out = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
  } else {
    // Bytes 80 to BF only continue a sequence, C0 and C1 could only start overlong forms, and F5
    // upwards would pass 10FFFF.
    return 0;
  }
  if (n < length)
    return 0;
  // Each continuation byte adds six bits: E2 82 AC goes from 2 to 82 to 20AC (hex). The length
  // check above keeps these reads inside the input.
  for (int i = 1; i < length; ++i) {
    if ((s[i] & 0xC0) != 0x80)
      return 0;
    c = (c << 6) | (s[i] & 0x3F);
  }
  // Overlong forms and surrogates are not UTF-8.
  static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // Indexed by length. E0 80 80 decodes to 0, below 0x800, and is refused; ED A0 80 gives the
  // surrogate D800 and F4 90 80 80 gives 110000, both refused by isScalarValue.
  if (c < smallest[length] || !isScalarValue(c))
    return 0;
  out = c;
  return length;
}

// Expects a scalar value and room for four bytes at out; returns how many it wrote, without a
// terminator. 20AC becomes E2 82 AC.
int encodeUtf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

bool knownCodePage(UINT codePage) { return codePage == CP_ACP || codePage == CP_UTF8; }

// Zero is unambiguous as failure: both conversions refuse empty input, so a success produces at
// least one unit.
int fail(DWORD error) {
  SetLastError(error);
  return 0;
}

}  // namespace

// Returns the number of WCHARs. With targetLength 0 nothing is stored and the same loop only
// counts, so a caller can measure first and convert second. A terminator is produced only if the
// input length covers one.
extern "C" int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR target,
                                   int targetLength) {
  if (!knownCodePage(codePage) || !source || sourceLength == 0 || sourceLength < -1 || targetLength < 0 ||
      (!target && targetLength > 0))
    return fail(ERROR_INVALID_PARAMETER);
  // MB_PRECOMPOSED is accepted for CP_ACP but has no effect on the result.
  const DWORD allowed = MB_ERR_INVALID_CHARS | (codePage == CP_ACP ? MB_PRECOMPOSED : 0);
  if (flags & ~allowed)
    return fail(ERROR_INVALID_FLAGS);
  // -1: the text and its terminating NUL.
  const int n = sourceLength == -1 ? static_cast<int>(std::strlen(source)) + 1 : sourceLength;
  // Unsigned, so that bytes from 0x80 up do not turn negative in the decoder's range tests.
  const auto* s = reinterpret_cast<const unsigned char*>(source);
  int produced = 0;
  for (int i = 0; i < n;) {
    char32_t c;
    const int length = decodeUtf8(s + i, n - i, c);
    if (length == 0) {
      if (flags & MB_ERR_INVALID_CHARS)
        return fail(ERROR_NO_UNICODE_TRANSLATION);
      c = replacement;
    }
    // Skipping one byte lets decoding resume at the next valid lead: E2 82 41 yields two
    // replacements and then 'A'.
    i += length ? length : 1;
    if (targetLength > 0) {
      if (produced == targetLength)
        return fail(ERROR_INSUFFICIENT_BUFFER);
      target[produced] = static_cast<WCHAR>(c);
    }
    ++produced;
  }
  return produced;
}

extern "C" int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR target,
                                   int targetLength, LPCSTR defaultChar, BOOL* usedDefaultChar) {
  if (!knownCodePage(codePage) || !source || sourceLength == 0 || sourceLength < -1 || targetLength < 0 ||
      (!target && targetLength > 0))
    return fail(ERROR_INVALID_PARAMETER);
  // UTF-8 can say everything, so the platform refuses a default character.
  if (codePage == CP_UTF8 && (defaultChar || usedDefaultChar))
    return fail(ERROR_INVALID_PARAMETER);
  if (flags & ~DWORD{WC_ERR_INVALID_CHARS})
    return fail(ERROR_INVALID_FLAGS);
  // No default character is ever substituted; invalid input becomes U+FFFD instead.
  if (usedDefaultChar)
    *usedDefaultChar = FALSE;
  const int n = sourceLength == -1 ? static_cast<int>(std::wcslen(source)) + 1 : sourceLength;
  int produced = 0;
  for (int i = 0; i < n; ++i) {
    char32_t c = static_cast<char32_t>(source[i]);
    if (!isScalarValue(c)) {
      if (flags & WC_ERR_INVALID_CHARS)
        return fail(ERROR_NO_UNICODE_TRANSLATION);
      c = replacement;
    }
    char bytes[4];
    const int length = encodeUtf8(c, bytes);
    if (targetLength > 0) {
      // A sequence is stored whole or not at all: a three-byte character with two bytes left
      // fails, while earlier output stays in target.
      if (produced + length > targetLength)
        return fail(ERROR_INSUFFICIENT_BUFFER);
      std::memcpy(target + produced, bytes, static_cast<size_t>(length));
    }
    produced += length;
  }
  return produced;
}

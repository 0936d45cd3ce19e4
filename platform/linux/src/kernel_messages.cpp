// Message boxes, windows and the debugger's output: there are no windows on
// Linux, so a message box becomes one line on the error output.
#include <cstdio>

#include "platform.h"

namespace {

struct ButtonSet {
  UINT type;
  int buttons[3];  // the answers in button order; 0 past the last button
};

constexpr ButtonSet buttonSets[] = {
    {MB_OK, {IDOK, 0, 0}},
    {MB_OKCANCEL, {IDOK, IDCANCEL, 0}},
    {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}},
    {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}},
    {MB_YESNO, {IDYES, IDNO, 0}},
    {MB_RETRYCANCEL, {IDRETRY, IDCANCEL, 0}},
    {MB_CANCELTRYCONTINUE, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}},
};

}  // namespace

// Never waits for anyone: the answer is the box's default button, as if the
// user had pressed Enter.
extern "C" int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  const ButtonSet* set = nullptr;
  for (const auto& candidate : buttonSets)
    if (candidate.type == (type & MB_TYPEMASK))
      set = &candidate;
  if (!set) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // One call, so the line is not interleaved with other stdio output.
  std::fprintf(stderr, "%s: %s\n", caption ? caption : "Error", text ? text : "");
  std::fflush(stderr);
  const UINT index = (type & 0xF00u) >> 8;
  return index < 3 && set->buttons[index] != 0 ? set->buttons[index] : set->buttons[0];
}

extern "C" HWND FindWindowA(LPCSTR, LPCSTR) {
  SetLastError(ERROR_SUCCESS);
  return nullptr;
}

extern "C" void OutputDebugStringA(LPCSTR) {}

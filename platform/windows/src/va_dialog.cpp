// Page dialogs as real Win32 dialogs from the resources of the module that
// holds this code (the .ax, or a test program that links the resources).
#include <memory>
#include <vector>

#include "platform.h"
#include "va_dialog.h"

namespace va::platform {
namespace {

HINSTANCE thisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&thisModule), &module);
  return module;
}

// What a dialog's procedure needs; owned by the dialog, freed at WM_NCDESTROY.
struct DialogBinding {
  DialogMessageHook hook;
  void* owner;
};

INT_PTR CALLBACK dialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) SetWindowLongPtrW(dialog, DWLP_USER, lParam);
  auto* binding = reinterpret_cast<DialogBinding*>(GetWindowLongPtrW(dialog, DWLP_USER));
  // Messages before WM_INITDIALOG (WM_SETFONT) have no binding yet.
  if (!binding) return FALSE;
  const LONG_PTR handled = binding->hook(binding->owner, dialog, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(dialog, DWLP_USER, 0);
    delete binding;
  }
  return handled;
}

// For a dialog that is only measured. A lambda would convert to a function
// pointer of the default convention, not to the CALLBACK one of DLGPROC on x86.
INT_PTR CALLBACK ignoringProcedure(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

constexpr wchar_t kHostClass[] = L"VaPropertyPageHost";

LRESULT CALLBACK hostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

bool registerHostClass() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = hostProcedure;
  windowClass.hInstance = thisModule();
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kHostClass;
  return RegisterClassW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

HWND createChildDialog(const ModuleResources&, int dialogId, HWND parent, DialogMessageHook hook, void* owner) {
  if (!hook || !IsWindow(parent)) return nullptr;
  auto binding = std::make_unique<DialogBinding>(DialogBinding{hook, owner});
  HWND dialog = CreateDialogParamW(thisModule(), MAKEINTRESOURCEW(dialogId), parent, dialogProcedure,
                                   reinterpret_cast<LPARAM>(binding.get()));
  // Once WM_INITDIALOG has run, the dialog owns the binding.
  if (dialog) binding.release();
  return dialog;
}

bool destroyDialog(HWND dialog) { return IsWindow(dialog) && DestroyWindow(dialog); }

bool dialogPixelSize(const ModuleResources&, int dialogId, SIZE* size) {
  if (!size) return false;
  // Dialog units depend on the dialog's font: measure a hidden instance.
  HWND dialog = CreateDialogParamW(thisModule(), MAKEINTRESOURCEW(dialogId), GetDesktopWindow(), ignoringProcedure, 0);
  if (!dialog) return false;
  RECT rect{};
  const bool measured = GetWindowRect(dialog, &rect);
  DestroyWindow(dialog);
  if (!measured) return false;
  size->cx = rect.right - rect.left;
  size->cy = rect.bottom - rect.top;
  return true;
}

std::wstring loadResourceString(const ModuleResources&, int stringId) {
  const wchar_t* text = nullptr;
  // With a zero length LoadStringW hands out the resource's own read-only text.
  const int length = LoadStringW(thisModule(), static_cast<UINT>(stringId), reinterpret_cast<LPWSTR>(&text), 0);
  if (length <= 0 || !text) return {};
  return std::wstring(text, static_cast<size_t>(length));
}

bool showDialog(HWND dialog, UINT command) {
  if (!IsWindow(dialog)) return false;
  ShowWindow(dialog, static_cast<int>(command));
  InvalidateRect(dialog, nullptr, TRUE);
  return true;
}

bool moveDialog(HWND dialog, const RECT& rect) {
  return IsWindow(dialog) && MoveWindow(dialog, rect.left, rect.top, rect.right - rect.left,
                                        rect.bottom - rect.top, TRUE);
}

bool isDialogVisible(HWND dialog) { return IsWindow(dialog) && IsWindowVisible(dialog); }

bool isDialogItemChecked(HWND dialog, int itemId) {
  return IsWindow(dialog) && IsDlgButtonChecked(dialog, itemId) == BST_CHECKED;
}

bool setDialogItemChecked(HWND dialog, int itemId, bool checked) {
  return IsWindow(dialog) && GetDlgItem(dialog, itemId) &&
         CheckDlgButton(dialog, itemId, checked ? BST_CHECKED : BST_UNCHECKED);
}

bool setDialogItemText(HWND dialog, int itemId, const std::string& text) {
  return IsWindow(dialog) && SetDlgItemTextA(dialog, itemId, text.c_str());
}

std::string dialogItemText(HWND dialog, int itemId) {
  HWND item = IsWindow(dialog) ? GetDlgItem(dialog, itemId) : nullptr;
  if (!item) return {};
  const int length = GetWindowTextLengthA(item);
  std::vector<char> text(static_cast<size_t>(length) + 1);
  const int copied = GetWindowTextA(item, text.data(), static_cast<int>(text.size()));
  return std::string(text.data(), static_cast<size_t>(copied > 0 ? copied : 0));
}

bool clickDialogItem(HWND dialog, int itemId) {
  HWND item = IsWindow(dialog) ? GetDlgItem(dialog, itemId) : nullptr;
  if (!item) return false;
  SendMessageW(item, BM_CLICK, 0, 0);
  return true;
}

HWND createHostWindow(const char* title, int width, int height) {
  if (!registerHostClass()) return nullptr;
  HWND window = CreateWindowExA(0, "VaPropertyPageHost", title ? title : "", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                CW_USEDEFAULT, CW_USEDEFAULT, width, height, nullptr, nullptr, thisModule(), nullptr);
  if (window) {
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
  }
  return window;
}

bool destroyHostWindow(HWND window) { return IsWindow(window) && DestroyWindow(window); }

HWND firstChildWindow(HWND parent) { return IsWindow(parent) ? GetWindow(parent, GW_CHILD) : nullptr; }

void processPendingMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace va::platform

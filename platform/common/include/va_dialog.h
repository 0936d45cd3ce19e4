// Dialog services for property pages, one interface on both targets.
//
// On Windows a page dialog is a real dialog made from the resources of the
// module that holds this code; on Linux, which has no windows, it is a
// window-less stand-in that keeps the state of its controls and delivers
// the same notifications, so a page's logic runs and can be tested there.
//
// All functions are for the thread that owns the windows (the UI thread).
// A handle that names no live window gives a failure result, never a crash.
#pragma once

#include <string>

namespace va::platform {

// Message numbers as the platform has them, for code that may not see
// the platform's user-interface headers.
inline constexpr UINT kInitDialogMessage = 0x0110;  // WM_INITDIALOG
inline constexpr UINT kCommandMessage = 0x0111;     // WM_COMMAND

// IPropertyPage::Show's commands (SW_HIDE, SW_SHOWNORMAL, SW_SHOW).
inline constexpr UINT kShowHide = 0;
inline constexpr UINT kShowNormal = 1;
inline constexpr UINT kShow = 5;

// The parts of a module's resources that a page uses. Windows reads the
// module's resource section and ignores this table; Linux has no resource
// section and reads only this table. The module keeps both in agreement
// (the tests compare them on Windows).
enum class DialogControlKind { CheckBox, Edit };

struct DialogControlResource {
  int id;
  DialogControlKind kind;
};

struct DialogResource {
  int id;
  int widthUnits;  // dialog units
  int heightUnits;
  const DialogControlResource* controls;
  int controlCount;
};

struct StringResource {
  int id;
  const wchar_t* text;
};

struct ModuleResources {
  const DialogResource* dialogs;
  int dialogCount;
  const StringResource* strings;
  int stringCount;
};

// Receives every message of a page dialog from WM_INITDIALOG on; returns
// non-zero when it handled the message.
using DialogMessageHook = LONG_PTR (*)(void* owner, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Makes dialog `dialogId` as a hidden child of `parent` and hands its
// messages to hook(owner, ...). Null when the parent is no window or the
// dialog cannot be made.
HWND createChildDialog(const ModuleResources& resources, int dialogId, HWND parent, DialogMessageHook hook,
                       void* owner);
bool destroyDialog(HWND dialog);

// The size of dialog `dialogId` in pixels, as a page reports it.
bool dialogPixelSize(const ModuleResources& resources, int dialogId, SIZE* size);
// String `stringId`; empty when there is none.
std::wstring loadResourceString(const ModuleResources& resources, int stringId);

bool showDialog(HWND dialog, UINT command);
bool moveDialog(HWND dialog, const RECT& rect);
bool isDialogVisible(HWND dialog);

bool isDialogItemChecked(HWND dialog, int itemId);
bool setDialogItemChecked(HWND dialog, int itemId, bool checked);
bool setDialogItemText(HWND dialog, int itemId, const std::string& text);
// The item's text; empty for an item that does not exist.
std::string dialogItemText(HWND dialog, int itemId);

// What a user's click does: toggles an automatic check box and sends the
// dialog its WM_COMMAND notification. False for an unknown item.
bool clickDialogItem(HWND dialog, int itemId);

// A plain top-level window to host pages in (tests, players), shown on
// Windows; null on failure.
HWND createHostWindow(const char* title, int width, int height);
bool destroyHostWindow(HWND window);
// The first child window of `parent`, e.g. a page's dialog; null if none.
HWND firstChildWindow(HWND parent);
// Handles the messages waiting for this thread's windows (painting among
// them), so what they show is up to date.
void processPendingMessages();

}  // namespace va::platform

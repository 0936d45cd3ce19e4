// Window-less page dialogs: each "window" is an entry in a handle table that
// keeps its controls' state, so a page's logic behaves as on Windows without
// a display. Handles are table keys, never addresses, so a stale or made-up
// handle is simply not found.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform.h"
#include "va_dialog.h"

namespace va::platform {
namespace {

// Dialog units to pixels for the page font (8 point MS Shell Dlg at 96 dpi):
// 4 horizontal units are one average character of 6 pixels, 8 vertical
// units one character height of 13 pixels.
constexpr int kCharWidth = 6;
constexpr int kCharHeight = 13;

constexpr WORD kButtonClicked = 0;  // BN_CLICKED

struct Control {
  DialogControlKind kind;
  bool checked = false;
  std::string text;
};

struct Window {
  HWND parent = nullptr;
  DialogMessageHook hook = nullptr;
  void* owner = nullptr;
  bool visible = false;
  RECT rect{};
  std::map<int, Control> controls;
};

struct WindowTable {
  std::mutex lock;  // guards everything below; never held while a hook runs
  std::map<HWND, std::shared_ptr<Window>> windows;
  std::uintptr_t next = 0x10;
};

WindowTable& table() {
  static WindowTable instance;
  return instance;
}

std::shared_ptr<Window> find(HWND handle) {
  std::lock_guard guard(table().lock);
  const auto it = table().windows.find(handle);
  return it == table().windows.end() ? nullptr : it->second;
}

HWND add(std::shared_ptr<Window> window) {
  std::lock_guard guard(table().lock);
  // Step by 4 like real handles; wrap-around within a process is out of reach.
  const auto handle = reinterpret_cast<HWND>(table().next);
  table().next += 4;
  table().windows.emplace(handle, std::move(window));
  return handle;
}

const DialogResource* findDialog(const ModuleResources& resources, int dialogId) {
  for (int i = 0; i < resources.dialogCount; ++i)
    if (resources.dialogs[i].id == dialogId) return &resources.dialogs[i];
  return nullptr;
}

// Runs under no table lock: a hook may call back into these services.
LONG_PTR deliver(const std::shared_ptr<Window>& window, HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  return window->hook ? window->hook(window->owner, handle, message, wParam, lParam) : 0;
}

Control* findControl(Window& window, int itemId) {
  const auto it = window.controls.find(itemId);
  return it == window.controls.end() ? nullptr : &it->second;
}

}  // namespace

HWND createChildDialog(const ModuleResources& resources, int dialogId, HWND parent, DialogMessageHook hook,
                       void* owner) {
  const DialogResource* resource = findDialog(resources, dialogId);
  if (!hook || !resource || !find(parent)) return nullptr;
  auto window = std::make_shared<Window>();
  window->parent = parent;
  window->hook = hook;
  window->owner = owner;
  window->rect = RECT{0, 0, resource->widthUnits * kCharWidth / 4, resource->heightUnits * kCharHeight / 8};
  for (int i = 0; i < resource->controlCount; ++i)
    window->controls.emplace(resource->controls[i].id, Control{resource->controls[i].kind, false, {}});
  HWND handle = add(window);
  deliver(window, handle, kInitDialogMessage, 0, 0);
  return handle;
}

bool destroyDialog(HWND dialog) {
  std::lock_guard guard(table().lock);
  return table().windows.erase(dialog) != 0;
}

bool dialogPixelSize(const ModuleResources& resources, int dialogId, SIZE* size) {
  const DialogResource* resource = findDialog(resources, dialogId);
  if (!size || !resource) return false;
  size->cx = resource->widthUnits * kCharWidth / 4;
  size->cy = resource->heightUnits * kCharHeight / 8;
  return true;
}

std::wstring loadResourceString(const ModuleResources& resources, int stringId) {
  for (int i = 0; i < resources.stringCount; ++i)
    if (resources.strings[i].id == stringId && resources.strings[i].text) return resources.strings[i].text;
  return {};
}

bool showDialog(HWND dialog, UINT command) {
  auto window = find(dialog);
  if (!window) return false;
  std::lock_guard guard(table().lock);
  window->visible = command != kShowHide;
  return true;
}

bool moveDialog(HWND dialog, const RECT& rect) {
  auto window = find(dialog);
  if (!window) return false;
  std::lock_guard guard(table().lock);
  window->rect = rect;
  return true;
}

bool isDialogVisible(HWND dialog) {
  auto window = find(dialog);
  if (!window) return false;
  std::lock_guard guard(table().lock);
  return window->visible;
}

bool isDialogItemChecked(HWND dialog, int itemId) {
  auto window = find(dialog);
  if (!window) return false;
  std::lock_guard guard(table().lock);
  const Control* control = findControl(*window, itemId);
  return control && control->checked;
}

bool setDialogItemChecked(HWND dialog, int itemId, bool checked) {
  auto window = find(dialog);
  if (!window) return false;
  std::lock_guard guard(table().lock);
  Control* control = findControl(*window, itemId);
  if (!control) return false;
  control->checked = checked;
  return true;
}

bool setDialogItemText(HWND dialog, int itemId, const std::string& text) {
  auto window = find(dialog);
  if (!window) return false;
  std::lock_guard guard(table().lock);
  Control* control = findControl(*window, itemId);
  if (!control) return false;
  control->text = text;
  return true;
}

std::string dialogItemText(HWND dialog, int itemId) {
  auto window = find(dialog);
  if (!window) return {};
  std::lock_guard guard(table().lock);
  const Control* control = findControl(*window, itemId);
  return control ? control->text : std::string();
}

bool clickDialogItem(HWND dialog, int itemId) {
  auto window = find(dialog);
  if (!window) return false;
  {
    std::lock_guard guard(table().lock);
    Control* control = findControl(*window, itemId);
    if (!control) return false;
    if (control->kind == DialogControlKind::CheckBox) control->checked = !control->checked;
  }
  // WM_COMMAND: the item id in the low word, the notification in the high.
  const WPARAM wParam = static_cast<WPARAM>(static_cast<WORD>(itemId)) | (static_cast<WPARAM>(kButtonClicked) << 16);
  deliver(window, dialog, kCommandMessage, wParam, 0);
  return true;
}

HWND createHostWindow(const char*, int width, int height) {
  auto window = std::make_shared<Window>();
  window->visible = true;
  window->rect = RECT{0, 0, width, height};
  return add(std::move(window));
}

bool destroyHostWindow(HWND window) {
  std::lock_guard guard(table().lock);
  if (!table().windows.erase(window)) return false;
  // Children go with their parent, as on Windows.
  std::erase_if(table().windows, [window](const auto& entry) { return entry.second->parent == window; });
  return true;
}

HWND firstChildWindow(HWND parent) {
  std::lock_guard guard(table().lock);
  for (const auto& [handle, window] : table().windows)
    if (window->parent == parent && parent) return handle;
  return nullptr;
}

void processPendingMessages() {}

}  // namespace va::platform

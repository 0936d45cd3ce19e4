// Windows only: the dialog resource against the page's resource table, and
// the module's page in the system's property frame
// (OleCreatePropertyFrame), which makes the page through COM by class ID,
// shows it in a real window and is closed again by a timer of the test.
// The timer saves a picture of the frame as proppage.png in the build tree.
#include <gtest/gtest.h>

#include <olectl.h>

#include <string>
#include <vector>

#include "ComPtr.h"
#include "PageModule.h"
#include "PngWriter.h"
#include "PropPage.h"
#include "PropPageResources.h"
#include "TestUpstream.h"
#include "Guids.h"
#include "platform.h"

namespace {

using va::test::pageModule;

// What the timer found while the modal frame ran.
struct FrameVisit {
  int ticks = 0;
  HWND frame = nullptr;
  std::string formatText;
  bool switchChecked = false;
  bool pictureSaved = false;
  std::string pictureError;
};
// Carries results from the enumeration and timer callbacks to the test. They all run on the test's
// thread, since the frame's modal loop dispatches the timer, so no lock is needed.
FrameVisit g_visit;

// Returning TRUE goes on to the next window and FALSE ends the search, so the first visible match
// is kept. The title is searched for a substring, so the frame may add words to the caption it was
// given.
BOOL CALLBACK findFrame(HWND window, LPARAM) {
  if (!IsWindowVisible(window)) return TRUE;
  char title[128] = {};
  GetWindowTextA(window, title, sizeof title);
  if (std::string(title).find("Valo Audio Renderer") == std::string::npos) return TRUE;
  g_visit.frame = window;
  return FALSE;
}

// EnumChildWindows also descends into children of children, which is how the controls inside the
// page's dialog are reached from the outer frame. It returns TRUE throughout because both controls
// are wanted.
BOOL CALLBACK readControls(HWND window, LPARAM) {
  const int id = GetDlgCtrlID(window);
  if (id == IDC_FORMATTEXT) {
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    g_visit.formatText = text;
  } else if (id == IDC_RENDERWHENPAUSED) {
    g_visit.switchChecked = SendMessageA(window, BM_GETCHECK, 0, 0) == BST_CHECKED;
  }
  return TRUE;
}

// Copies the pixels from the screen, not from the window, so the frame has to be visible and
// painted by now, and whatever covers it ends up in the picture too.
void savePicture(HWND frame) {
  RECT rect{};
  GetWindowRect(frame, &rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  // GetDIBits needs a bitmap that is not selected into a device context, so the old one goes back
  // in first.
  SelectObject(memory, previous);

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // At 32 bits a pixel, rows need no padding: a frame of 400 x 300 takes 400 * 300 * 4 = 480000
  // bytes.
  std::vector<std::uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  const int rows = GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  // GetDIBits returns the number of rows copied, and 0 on failure. The check comes after the GDI
  // objects are released, so this early return leaks none of them.
  if (rows != height) {
    g_visit.pictureError = "GetDIBits read " + std::to_string(rows) + " rows";
    return;
  }
  g_visit.pictureSaved = va::test::writePng(VA_PAGE_PICTURE, width, height, pixels);
  if (!g_visit.pictureSaved) g_visit.pictureError = std::string("cannot write ") + VA_PAGE_PICTURE;
}

// Every 250 ms: find the frame, let it paint, read the page, take the
// picture, close the frame. Gives up (closing what it can) after 20 s.
void CALLBACK onTimer(HWND, UINT, UINT_PTR timer, DWORD) {
  ++g_visit.ticks;
  if (!g_visit.frame) EnumThreadWindows(GetCurrentThreadId(), findFrame, 0);
  // Four ticks of 250 ms make about one second at the earliest, even if the first tick found the
  // frame, which leaves the page time to appear.
  if (g_visit.frame && g_visit.ticks >= 4) {
    // RDW_UPDATENOW has the windows painted before the call returns. A plain invalidation would
    // wait for the message loop, which cannot run until this callback ends.
    RedrawWindow(g_visit.frame, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    EnumChildWindows(g_visit.frame, readControls, 0);
    savePicture(g_visit.frame);
    // The timer belongs to no window, so it is killed by the ID that the system chose and passed
    // in here. With it gone, no later tick visits the closing frame.
    KillTimer(nullptr, timer);
    // Posted, not sent, so this callback returns before the frame's own loop handles the cancel
    // and OleCreatePropertyFrame comes back to the test.
    PostMessageA(g_visit.frame, WM_COMMAND, IDCANCEL, 0);
    return;
  }
  if (g_visit.ticks > 80) {
    KillTimer(nullptr, timer);
    if (g_visit.frame) PostMessageA(g_visit.frame, WM_COMMAND, IDCANCEL, 0);
  }
}

// FALSE leaves each message to the dialog manager, so the dialog shows just what the resource
// holds, with nothing filled in by page code.
INT_PTR CALLBACK ignoreMessages(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// A control's place in dialog units, mapped as dialog creation maps it:
// origin and size each on their own.
RECT dialogUnits(HWND dialog, int x, int y, int width, int height) {
  // Rounding makes the separate mapping matter. With a base width of 6 pixels, x 7 becomes 10.5,
  // rounded to 11, and width 169 becomes 253.5, rounded to 254, so the right edge is 265. Mapping
  // 7 + 169 = 176 at once would give 264.
  RECT origin = {x, y, 0, 0};
  RECT size = {width, height, 0, 0};
  MapDialogRect(dialog, &origin);
  MapDialogRect(dialog, &size);
  return RECT{origin.left, origin.top, origin.left + size.left, origin.top + size.top};
}

void expectControl(HWND dialog, int id, const char* className, LONG styles, RECT place, const char* text) {
  SCOPED_TRACE(id);
  HWND control = GetDlgItem(dialog, id);
  ASSERT_NE(nullptr, control);
  char name[32] = {};
  GetClassNameA(control, name, sizeof name);
  EXPECT_EQ(0, lstrcmpiA(className, name));
  // Tests only that the wanted bits are present; further styles such as WS_VISIBLE do not fail it.
  EXPECT_EQ(styles, GetWindowLongA(control, GWL_STYLE) & styles);
  RECT rect{};
  GetWindowRect(control, &rect);
  // The two points are the corners of the rectangle, taken from screen to dialog coordinates, in
  // which the expected place is given.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  EXPECT_EQ(place.left, rect.left);
  EXPECT_EQ(place.top, rect.top);
  EXPECT_EQ(place.right, rect.right);
  EXPECT_EQ(place.bottom, rect.bottom);
  char actual[64] = {};
  GetWindowTextA(control, actual, sizeof actual);
  EXPECT_STREQ(text, actual);
}

// Linux reads the table, Windows the resources: both must say the same.
TEST(PageResources, TheTableAgreesWithTheResourceScript) {
  const va::platform::ModuleResources& table = propPageResources();
  ASSERT_EQ(1, table.dialogCount);
  ASSERT_EQ(1, table.stringCount);
  EXPECT_EQ(IDS_VAPROPPAGE_TITLE, table.strings[0].id);
  const wchar_t* title = nullptr;
  // With a buffer size of 0, LoadStringW stores a pointer to the resource itself and returns its
  // length. That text need not end in a null, so the comparison below builds its string from the
  // length.
  const int length = LoadStringW(GetModuleHandleW(nullptr), IDS_VAPROPPAGE_TITLE, reinterpret_cast<LPWSTR>(&title), 0);
  ASSERT_GT(length, 0);
  EXPECT_EQ(std::wstring(table.strings[0].text), std::wstring(title, static_cast<size_t>(length)));

  const va::platform::DialogResource& page = table.dialogs[0];
  ASSERT_EQ(IDD_VAPROPPAGE, page.id);
  HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_VAPROPPAGE), GetDesktopWindow(),
                                   ignoreMessages, 0);
  ASSERT_NE(nullptr, dialog);
  const LONG style = GetWindowLongA(dialog, GWL_STYLE);
  EXPECT_TRUE(style & WS_CHILD);
  EXPECT_FALSE(style & WS_CAPTION);
  const RECT size = dialogUnits(dialog, 0, 0, page.widthUnits, page.heightUnits);
  RECT client{};
  GetClientRect(dialog, &client);
  EXPECT_EQ(size.right, client.right);
  EXPECT_EQ(size.bottom, client.bottom);
  ASSERT_EQ(2, page.controlCount);
  EXPECT_EQ(IDC_RENDERWHENPAUSED, page.controls[0].id);
  EXPECT_EQ(IDC_FORMATTEXT, page.controls[1].id);
  expectControl(dialog, IDC_RENDERWHENPAUSED, "Button", BS_AUTOCHECKBOX | WS_TABSTOP,
                dialogUnits(dialog, 7, 7, 94, 15), "Render when Paused");
  expectControl(dialog, IDC_FORMATTEXT, "Edit", ES_MULTILINE | ES_AUTOHSCROLL | ES_READONLY | WS_TABSTOP,
                dialogUnits(dialog, 7, 21, 169, 144), "");
  // The dialog manager draws an edit control's WS_BORDER as a sunken edge.
  HWND edit = GetDlgItem(dialog, IDC_FORMATTEXT);
  EXPECT_TRUE((GetWindowLongA(edit, GWL_STYLE) & WS_BORDER) || (GetWindowLongA(edit, GWL_EXSTYLE) & WS_EX_CLIENTEDGE));
  // The button type is a number, not a set of flags: BS_AUTOCHECKBOX is 3, and a group box, 7,
  // contains the same bits. Only the comparison under the mask tells them apart.
  EXPECT_EQ(BS_AUTOCHECKBOX, GetWindowLongA(GetDlgItem(dialog, IDC_RENDERWHENPAUSED), GWL_STYLE) & BS_TYPEMASK);
  DestroyWindow(dialog);
}

std::string versionString(const std::vector<BYTE>& block, const char* name) {
  char* text = nullptr;
  UINT length = 0;
  const std::string path = std::string("\\StringFileInfo\\040904b0\\") + name;
  // The text found lies inside the block, so it is returned as a copy. A missing name gives an
  // empty string, which then fails the caller's comparison.
  if (!VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void**>(&text), &length) || !text) return {};
  return std::string(text);
}

TEST(ModuleResources, VersionRecordAndManifestNameTheModuleAndBothClasses) {
  const std::string path = va::test::PageModule::path();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version record in " << path;
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));
  EXPECT_EQ("Valo Audio Renderer", versionString(block, "FileDescription"));
  EXPECT_EQ("VaAudioRender.ax", versionString(block, "OriginalFilename"));

  ASSERT_TRUE(pageModule().loaded());
  // Finds a module that is already loaded and takes no reference, so the pageModule() call above
  // has to come first and nothing is freed here.
  HMODULE module = GetModuleHandleA("VaAudioRender.ax");
  ASSERT_NE(nullptr, module);
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(2), MAKEINTRESOURCEA(24));  // RT_MANIFEST
  ASSERT_NE(nullptr, found) << "no manifest";
  // The bytes belong to the module and have no closing null, hence the explicit size for the
  // string.
  const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
  ASSERT_NE(nullptr, bytes);
  const std::string manifest(bytes, SizeofResource(module, found));
  EXPECT_NE(std::string::npos, manifest.find("<file name=\"VaAudioRender.ax\">"));
  EXPECT_NE(std::string::npos,
            manifest.find("clsid=\"{6E1A2B47-9C3D-4F58-A1B2-7C4D9E0F3A65}\" threadingModel=\"Both\""));
  EXPECT_NE(std::string::npos,
            manifest.find("clsid=\"{3F8D5C21-7B4E-4A96-8D1C-52E7A9B0C4F3}\" threadingModel=\"Both\""));
}

TEST(PropertyFrame, ShowsThePageOfAConnectedRendererAndSavesItsPicture) {
  ASSERT_TRUE(pageModule().loaded()) << "cannot load " << va::test::PageModule::path();
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));

  // The frame makes the page with CoCreateInstance: offer the module's class
  // object to COM for this process, so no registry entry is needed.
  ComPtr<IClassFactory> pageClass;
  ASSERT_EQ(S_OK, pageModule().getClassObject(CLSID_VaAudioRenderPropPage, IID_IClassFactory, pageClass.putVoid()));
  DWORD cookie = 0;
  ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_VaAudioRenderPropPage, pageClass.get(), CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie));
  {
    va::test::TestOutputPin upstream;
    ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(S_OK, pageModule().create(CLSID_VaAudioRender, IID_IBaseFilter, renderer))
        << "the renderer needs a sound device";
    ComPtr<IPin> pin;
    ASSERT_EQ(S_OK, renderer.queryInterface(IID_IPin, pin));
    WaveType pcm = pcmType(2, 44100, 16);
    ASSERT_EQ(S_OK, upstream.connectTo(pin.get(), pcm.get()));

    g_visit = FrameVisit{};
    // Has to start before the blocking call below, whose message loop delivers the ticks.
    ASSERT_NE(0u, SetTimer(nullptr, 0, 250, onTimer));
    IUnknown* objects[] = {renderer.get()};
    const HRESULT shown = OleCreatePropertyFrame(nullptr, 40, 40, L"Valo Audio Renderer", 1, objects, 1,
                                                 const_cast<CLSID*>(&CLSID_VaAudioRenderPropPage), 0x0409, 0,
                                                 nullptr);
    EXPECT_EQ(S_OK, shown);
    EXPECT_NE(nullptr, g_visit.frame) << "no frame window appeared";
    EXPECT_EQ("MEDIASUBTYPE_PCM\r\nChannels: 2\r\nBits: 16\r\nFrequency: 44100\r\nFormatTag: 1\r\n",
              g_visit.formatText);
    EXPECT_FALSE(g_visit.switchChecked);
    EXPECT_TRUE(g_visit.pictureSaved) << g_visit.pictureError;

    pin->Disconnect();
    upstream.disconnect();
  }
  // By now the inner block has released the renderer and its pins. The class object is withdrawn
  // and released while COM is still initialized.
  EXPECT_EQ(S_OK, CoRevokeClassObject(cookie));
  pageClass.reset();
  CoUninitialize();
}

}  // namespace

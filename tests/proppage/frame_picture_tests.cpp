// Windows only: the module's page in the system's property frame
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
#include "PropPageResources.h"
#include "TestUpstream.h"
#include "guids.h"
#include "platform.h"

namespace {

using va::test::pageModule;

// What the timer found while the modal frame ran.
struct FrameVisit {
  // Counts timer calls; it sets both the delay before the picture and the moment to give up.
  int ticks = 0;
  HWND frame = nullptr;
  std::string formatText;
  bool switchChecked = false;
  bool pictureSaved = false;
  std::string pictureError;
};
// Global because the window and timer callbacks get no pointer to the test. The test resets it
// before it starts the timer and reads it after the frame has closed.
FrameVisit g_visit;

// Returning FALSE ends the enumeration at the first match. The title is searched, not compared, so
// words around the name do not matter.
BOOL CALLBACK findFrame(HWND window, LPARAM) {
  if (!IsWindowVisible(window)) return TRUE;
  char title[128] = {};
  GetWindowTextA(window, title, sizeof title);
  if (std::string(title).find("Valo Audio Renderer") == std::string::npos) return TRUE;
  g_visit.frame = window;
  return FALSE;
}

// EnumChildWindows also visits children of children, so the controls are reached although they sit
// in the page's dialog inside the frame. It returns TRUE throughout, because both controls have to
// be visited.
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

// Copies the frame's rectangle from the screen, so the picture shows what is visible there at that
// moment. The caller therefore repaints the frame first.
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
  // in before the read.
  SelectObject(memory, previous);

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // At 32 bits a row needs no padding, so width * 4 bytes is exactly one row, which is also the
  // layout writePng expects.
  std::vector<std::uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  const int rows = GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  // GetDIBits returns the number of rows it copied, 0 on failure. The handles are already released
  // here, so the early return leaks none.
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
  // The frame belongs to the thread that called OleCreatePropertyFrame, and this callback runs on
  // that same thread, so looking through its windows is enough.
  if (!g_visit.frame) EnumThreadWindows(GetCurrentThreadId(), findFrame, 0);
  // A frame found on the first tick still waits until the fourth, about one second after the
  // start, so that it has time to build its page.
  if (g_visit.frame && g_visit.ticks >= 4) {
    // RDW_UPDATENOW paints before the call returns; without it the copy from the screen could
    // catch an unpainted window.
    RedrawWindow(g_visit.frame, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    EnumChildWindows(g_visit.frame, readControls, 0);
    savePicture(g_visit.frame);
    // The timer goes first, so that no later tick visits a frame that is closing.
    KillTimer(nullptr, timer);
    // Posted, not sent: the callback returns before the frame handles its Cancel command and goes
    // away.
    PostMessageA(g_visit.frame, WM_COMMAND, IDCANCEL, 0);
    return;
  }
  // The 81st tick comes after 81 * 250 ms, a little over 20 s.
  if (g_visit.ticks > 80) {
    KillTimer(nullptr, timer);
    if (g_visit.frame) PostMessageA(g_visit.frame, WM_COMMAND, IDCANCEL, 0);
  }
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
    va::test::PcmType pcm(2, 44100, 16);
    ASSERT_EQ(S_OK, upstream.connectTo(pin.get(), pcm.get()));

    g_visit = FrameVisit{};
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
  EXPECT_EQ(S_OK, CoRevokeClassObject(cookie));
  pageClass.reset();
  CoUninitialize();
}

}  // namespace

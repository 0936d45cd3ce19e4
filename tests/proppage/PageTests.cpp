// The property page on both targets: its class object in the built module,
// and its COM contract, format text and switch in a dialog hosted by a
// window of the test's own (a real window on Windows, the window-less
// stand-in on Linux). The page under test is made through a class factory
// in this program: on Linux a window lives in the platform layer of the
// binary that made it, so page and host window must share one. The renderer
// comes from the module.
#include <gtest/gtest.h>

#include <string>

#include "ClassFactory.h"
#include "ComPtr.h"
#include "PageModule.h"
#include "PropPage.h"
#include "PropPageResources.h"
#include "TestUpstream.h"
#include "Guids.h"
#include "platform.h"
#include "va_dialog.h"

namespace {

using va::test::pageModule;
using va::test::SwitchOnly;
using va::test::TestPageSite;
using va::test::pageType;

// The page's size in pixels for a font with base units of 6 by 13: 184 * 6 / 4 = 276 and 173 * 13
// / 8 = 281, rounded down.
const RECT kPageRect = {0, 0, 276, 281};

const CFactoryTemplate kPageClass[] = {
    {L"VaAudioRender Properties", &CLSID_VaAudioRenderPropPage, PropPage::CreateInstance, nullptr, nullptr},
};

// Takes a COM client's route, class object first and then CreateInstance, but through the table
// above instead of the module's exports. The factory is released on return, so the caller's
// pointer is what keeps the page.
HRESULT createPage(ComPtr<IPropertyPage>& page) {
  ComPtr<IClassFactory> factory;
  const HRESULT hr =
      GetClassObjectFromTemplates(kPageClass, 1, CLSID_VaAudioRenderPropPage, IID_IClassFactory, factory.putVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(nullptr, IID_IPropertyPage, page.putVoid());
}

// Gives each test a new page and host window, and a renderer if it calls makeRenderer. The helpers
// use ASSERT, which only returns from the helper itself, so tests wrap them in
// ASSERT_NO_FATAL_FAILURE to stop as well.
class PropertyPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, createPage(page));
    host = va::platform::createHostWindow("VaAudioRender page test", 320, 340);
    ASSERT_NE(nullptr, host) << "no window for the page to live in";
  }

  void TearDown() override {
    // Also runs after a failed SetUp or a test that has already released its page, hence the null
    // checks. Results are ignored because a page that is not active answers Deactivate with
    // E_UNEXPECTED. The page lets go of its dialog, objects and site before the host window and
    // the renderer go.
    if (page) {
      page->Deactivate();
      page->SetObjects(0, nullptr);
      page->SetPageSite(nullptr);
    }
    page.reset();
    if (host) va::platform::destroyHostWindow(host);
    // A DirectShow pin refuses to disconnect while its filter is not stopped, so Stop comes before
    // both disconnects.
    if (renderer) renderer->Stop();
    if (rendererPin) rendererPin->Disconnect();
    upstream.disconnect();
    rendererSwitch.reset();
    rendererPin.reset();
    renderer.reset();
  }

  // The renderer from the same module, stopped; its pin as the interface.
  void makeRenderer() {
    ASSERT_TRUE(pageModule().loaded()) << "cannot load " << va::test::PageModule::path();
    ASSERT_EQ(S_OK, pageModule().create(CLSID_VaAudioRender, IID_IBaseFilter, renderer))
        << "the renderer needs a sound device";
    ASSERT_EQ(S_OK, renderer.queryInterface(IID_IPin, rendererPin));
    ASSERT_EQ(S_OK, renderer.queryInterface(IID_IRenderWhenPaused, rendererSwitch));
  }

  void giveToPage(IUnknown* object) {
    ASSERT_EQ(S_OK, page->SetPageSite(&site));
    ASSERT_EQ(S_OK, page->SetObjects(1, &object));
  }

  void activate() {
    ASSERT_EQ(S_OK, page->Activate(host, &kPageRect, FALSE));
    // The host has no other children, so the first one is the dialog that Activate just made.
    dialog = va::platform::firstChildWindow(host);
    ASSERT_NE(nullptr, dialog);
    // Lets messages queued during activation take effect before a test reads the controls.
    va::platform::processPendingMessages();
  }

  std::string formatText() const { return va::platform::dialogItemText(dialog, IDC_FORMATTEXT); }
  bool switchShown() const { return va::platform::isDialogItemChecked(dialog, IDC_RENDERWHENPAUSED); }
  BOOL rendererSwitchValue() const {
    // Starts as neither TRUE nor FALSE, so a getter that returns S_OK without writing a value
    // fails the caller's comparison.
    BOOL value = 2;
    EXPECT_EQ(S_OK, rendererSwitch->get_RenderWhenPaused(&value));
    return value;
  }

  ComPtr<IPropertyPage> page;
  HWND host = nullptr;
  HWND dialog = nullptr;
  // Members are destroyed in reverse order, so the site goes before the page declared above it.
  // TearDown therefore has to take the site from the page and release the page first.
  TestPageSite site;
  // Outlives the renderer, which holds a reference to it while connected.
  va::test::TestOutputPin upstream;
  ComPtr<IBaseFilter> renderer;
  ComPtr<IPin> rendererPin;
  ComPtr<IRenderWhenPaused> rendererSwitch;
};

// The text reads only what the format block holds: a pin of any other
// filter may hand the page a short or missing block.
TEST(PageText, ReadsNoFieldBeyondTheFormatBlock) {
  const WaveType pcm = pageType(2, 44100, 16);
  const WaveType extensible = pageType(6, 48000, 24, 0x3F);
  const std::string numbers = "MEDIASUBTYPE_PCM\r\nChannels: 2\r\nBits: 16\r\nFrequency: 44100\r\nFormatTag: 1\r\n";
  struct Case {
    const char* what;
    // A plain copy of the structure, whose pbFormat still points into pcm or extensible above.
    // Those two own the blocks and must outlive the table; changing a size or pointer in one row
    // leaves the others as they were.
    AM_MEDIA_TYPE mediaType;
    std::string text;
  } cases[] = {
      {"plain block", pcm.mt, numbers},
      {"extensible block",
       extensible.mt,
       "MEDIASUBTYPE_PCM\r\nChannels: 6\r\nBits: 24\r\nFrequency: 48000\r\nFormatTag: 65534\r\nMask: 3f\r\n"
       "Subformat: MEDIASUBTYPE_PCM\r\n"},
      {"no block", pcm.mt, "MEDIASUBTYPE_PCM\r\n"},
      {"block shorter than WAVEFORMATEX", pcm.mt, "MEDIASUBTYPE_PCM\r\n"},
      {"extensible tag in a plain-sized block", extensible.mt,
       "MEDIASUBTYPE_PCM\r\nChannels: 6\r\nBits: 24\r\nFrequency: 48000\r\nFormatTag: 65534\r\n"},
  };
  // These edits go by position, so a row added further up the table means changing the indexes
  // too.
  cases[2].mediaType.pbFormat = nullptr;
  cases[2].mediaType.cbFormat = 0;
  // Two bytes short of the 18 of a WAVEFORMATEX, so only the subtype line may appear.
  cases[3].mediaType.cbFormat = 16;
  // The tag still says extensible, but the mask and subformat lie beyond byte 18, so the text has
  // to stop after FormatTag.
  cases[4].mediaType.cbFormat = 18;
  for (const Case& c : cases) EXPECT_EQ(c.text, formatPageText(c.mediaType)) << c.what;
}

TEST(PropertyPageClass, ClassObjectResultsAndUnloadingWithALivePage) {
  ASSERT_TRUE(pageModule().loaded()) << "cannot load " << va::test::PageModule::path();
  const CLSID unknownClass = {0x12345678, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, pageModule().getClassObject(unknownClass, IID_IClassFactory, factory.putVoid()));
  EXPECT_EQ(nullptr, factory.get());
  EXPECT_EQ(E_NOINTERFACE,
            pageModule().getClassObject(CLSID_VaAudioRenderPropPage, IID_IDispatch, factory.putVoid()));
  EXPECT_EQ(nullptr, factory.get());
  EXPECT_EQ(E_POINTER, pageModule().getClassObject(CLSID_VaAudioRenderPropPage, IID_IClassFactory, nullptr));

  ASSERT_EQ(S_OK, pageModule().getClassObject(CLSID_VaAudioRenderPropPage, IID_IClassFactory, factory.putVoid()));
  ComPtr<IUnknown> page;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, page.putVoid()));
  // Released so that the page alone is left to hold the module when canUnloadNow is asked next.
  factory.reset();
  EXPECT_EQ(S_FALSE, pageModule().canUnloadNow()) << "a page lives";
  ComPtr<IPropertyPage> asPage;
  EXPECT_EQ(S_OK, page.queryInterface(IID_IPropertyPage, asPage));
  ComPtr<IPersist> persist;
  EXPECT_EQ(E_NOINTERFACE, page.queryInterface(IID_IPersist, persist));
  EXPECT_EQ(nullptr, persist.get());
  asPage.reset();
  // detach hands over the raw pointer so that the count returned by Release can be checked; 0
  // shows that no reference was left behind. The S_OK that follows also needs earlier tests to
  // have released their objects, since the whole program shares one module.
  EXPECT_EQ(0u, page.detach()->Release());
  EXPECT_EQ(S_OK, pageModule().canUnloadNow());
}

TEST_F(PropertyPageTest, ReportsItsTitleAndSize) {
  EXPECT_EQ(E_POINTER, page->GetPageInfo(nullptr));
  PROPPAGEINFO info{};
  ASSERT_EQ(S_OK, page->GetPageInfo(&info));
  EXPECT_EQ(sizeof(PROPPAGEINFO), info.cb);
  ASSERT_NE(nullptr, info.pszTitle);
  EXPECT_EQ(std::wstring(L"VaAudioRender"), std::wstring(info.pszTitle));
  // 184 x 173 dialog units in an 8-point font: a little over 1.5 pixels each.
  EXPECT_GT(info.size.cx, 184);
  EXPECT_GT(info.size.cy, 173);
  // The upper bounds are loose because the pixel size depends on the dialog font. Base units of 6
  // by 13 give about 276 x 281, well inside 552 x 519.
  EXPECT_LT(info.size.cx, 184 * 3);
  EXPECT_LT(info.size.cy, 173 * 3);
  EXPECT_EQ(nullptr, info.pszDocString);
  EXPECT_EQ(nullptr, info.pszHelpFile);
  // The title is the caller's to free, with the COM task allocator.
  CoTaskMemFree(info.pszTitle);
}

TEST_F(PropertyPageTest, KeepsTheOrderOfSiteObjectsAndWindow) {
  EXPECT_EQ(E_UNEXPECTED, page->SetPageSite(nullptr)) << "no site to drop";
  EXPECT_EQ(E_UNEXPECTED, page->Apply()) << "no site and no object";
  EXPECT_EQ(E_UNEXPECTED, page->Deactivate());
  EXPECT_EQ(E_UNEXPECTED, page->Show(va::platform::kShow));
  EXPECT_EQ(E_UNEXPECTED, page->Move(&kPageRect));
  // The page is not active here either, yet the answer differs from the line above: a null
  // argument is reported ahead of the wrong state.
  EXPECT_EQ(E_POINTER, page->Move(nullptr));
  EXPECT_EQ(E_POINTER, page->Activate(host, nullptr, FALSE));
  EXPECT_EQ(E_POINTER, page->SetObjects(1, nullptr));
  IUnknown* none = nullptr;
  EXPECT_EQ(E_POINTER, page->SetObjects(1, &none));

  ASSERT_EQ(S_OK, page->SetPageSite(&site));
  // The site starts with a count of 1, so 2 means that the page holds exactly one reference.
  EXPECT_EQ(2, site.refs());
  EXPECT_EQ(E_UNEXPECTED, page->SetPageSite(&site)) << "a site is set already";
  EXPECT_EQ(E_UNEXPECTED, page->Apply()) << "no object yet";

  // A site is enough to activate the page; no object has been given to it yet.
  ASSERT_NO_FATAL_FAILURE(activate());
  EXPECT_TRUE(va::platform::isDialogVisible(dialog));
  EXPECT_EQ(E_UNEXPECTED, page->Activate(host, &kPageRect, FALSE)) << "active already";
  EXPECT_EQ(E_INVALIDARG, page->Show(3));
  EXPECT_EQ(S_OK, page->Show(va::platform::kShowHide));
  EXPECT_FALSE(va::platform::isDialogVisible(dialog));
  // Still succeeds with the dialog hidden, because hiding does not deactivate the page.
  EXPECT_EQ(S_OK, page->Move(&kPageRect));
  EXPECT_EQ(S_OK, page->Deactivate());
  EXPECT_EQ(nullptr, va::platform::firstChildWindow(host)) << "the dialog is gone";
  EXPECT_EQ(E_UNEXPECTED, page->Deactivate());
  EXPECT_EQ(E_NOTIMPL, page->Help(nullptr));

  EXPECT_EQ(S_OK, page->SetPageSite(nullptr));
  EXPECT_EQ(1, site.refs());
}

TEST_F(PropertyPageTest, ShowsFiveLinesForStereoPcm) {
  ASSERT_NO_FATAL_FAILURE(makeRenderer());
  const WaveType pcm = pageType(2, 44100, 16);
  ASSERT_EQ(S_OK, upstream.connectTo(rendererPin.get(), pcm.get()));
  ASSERT_NO_FATAL_FAILURE(giveToPage(renderer.get()));
  ASSERT_NO_FATAL_FAILURE(activate());
  EXPECT_EQ("MEDIASUBTYPE_PCM\r\nChannels: 2\r\nBits: 16\r\nFrequency: 44100\r\nFormatTag: 1\r\n", formatText());
  EXPECT_FALSE(switchShown());
}

TEST_F(PropertyPageTest, ShowsMaskAndSubformatForAnExtensibleFormat) {
  ASSERT_NO_FATAL_FAILURE(makeRenderer());
  // 0x3F has six bits set, one for each channel. The page shows the mask in hexadecimal without a
  // prefix, and the extensible tag 0xFFFE in decimal as 65534.
  const WaveType sixChannels = pageType(6, 48000, 16, 0x3F);
  ASSERT_EQ(S_OK, upstream.connectTo(rendererPin.get(), sixChannels.get()));
  ASSERT_NO_FATAL_FAILURE(giveToPage(renderer.get()));
  ASSERT_NO_FATAL_FAILURE(activate());
  EXPECT_EQ(
      "MEDIASUBTYPE_PCM\r\nChannels: 6\r\nBits: 16\r\nFrequency: 48000\r\nFormatTag: 65534\r\n"
      "Mask: 3f\r\nSubformat: MEDIASUBTYPE_PCM\r\n",
      formatText());
}

TEST_F(PropertyPageTest, UnconnectedRendererLeavesTheTextEmptyButShowsTheSwitch) {
  ASSERT_NO_FATAL_FAILURE(makeRenderer());
  // Set to TRUE before the page gets the renderer, so a ticked box can only come from reading it,
  // not from the dialog's default.
  ASSERT_EQ(S_OK, rendererSwitch->put_RenderWhenPaused(TRUE));
  ASSERT_NO_FATAL_FAILURE(giveToPage(renderer.get()));
  ASSERT_NO_FATAL_FAILURE(activate());
  EXPECT_EQ("", formatText());
  EXPECT_TRUE(switchShown());
}

TEST_F(PropertyPageTest, ClickMakesDirtyAndApplyWhileStoppedChangesTheSwitch) {
  ASSERT_NO_FATAL_FAILURE(makeRenderer());
  ASSERT_NO_FATAL_FAILURE(giveToPage(renderer.get()));
  ASSERT_NO_FATAL_FAILURE(activate());
  ASSERT_FALSE(switchShown());
  site.statusChanges.clear();
  // A page freshly filled may count its own text as a change; start clean.
  if (page->IsPageDirty() == S_OK) {
    // Apply clears the dirty state, so the S_OK expected after the click below can only come from
    // the click.
    ASSERT_EQ(S_OK, page->Apply());
  }
  ASSERT_EQ(S_FALSE, page->IsPageDirty());

  ASSERT_TRUE(va::platform::clickDialogItem(dialog, IDC_RENDERWHENPAUSED));
  EXPECT_TRUE(switchShown());
  EXPECT_EQ(S_OK, page->IsPageDirty());
  ASSERT_FALSE(site.statusChanges.empty());
  EXPECT_EQ(static_cast<DWORD>(PROPPAGESTATUS_DIRTY), site.statusChanges.back());
  EXPECT_EQ(FALSE, rendererSwitchValue()) << "nothing changes before Apply";

  EXPECT_EQ(S_OK, page->Apply());
  EXPECT_EQ(TRUE, rendererSwitchValue());
  EXPECT_EQ(S_FALSE, page->IsPageDirty());

  // Apply on a clean page does not touch the renderer.
  ASSERT_EQ(S_OK, rendererSwitch->put_RenderWhenPaused(FALSE));
  // The box is still ticked while the renderer now holds FALSE. If a clean page wrote its switch
  // anyway, the value would go back to TRUE.
  EXPECT_EQ(S_OK, page->Apply());
  EXPECT_EQ(FALSE, rendererSwitchValue());
}

TEST_F(PropertyPageTest, ApplyWhileRunningReportsSuccessAndChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(makeRenderer());
  const WaveType pcm = pageType(2, 44100, 16);
  ASSERT_EQ(S_OK, upstream.connectTo(rendererPin.get(), pcm.get()));
  ASSERT_NO_FATAL_FAILURE(giveToPage(renderer.get()));
  ASSERT_NO_FATAL_FAILURE(activate());
  ASSERT_EQ(S_OK, renderer->Pause());
  ASSERT_EQ(S_OK, renderer->Run(0));

  ASSERT_TRUE(va::platform::clickDialogItem(dialog, IDC_RENDERWHENPAUSED));
  EXPECT_TRUE(switchShown());
  // The click has made the page dirty, so Apply does try to set the switch. The refusal does not
  // reach the caller, and the page counts as clean afterwards although box and renderer now
  // differ.
  EXPECT_EQ(S_OK, page->Apply());
  EXPECT_EQ(FALSE, rendererSwitchValue()) << "the renderer takes the switch only while stopped";
  EXPECT_EQ(S_FALSE, page->IsPageDirty());

  EXPECT_EQ(S_OK, renderer->Stop());
}

TEST_F(PropertyPageTest, AnObjectWithoutAPinGetsOnlyTheSwitch) {
  SwitchOnly object(TRUE);
  ASSERT_NO_FATAL_FAILURE(giveToPage(&object));
  // The object's own count of 1 plus one for the page. The failed request for a pin must not leave
  // another behind.
  EXPECT_EQ(2, object.refs()) << "one reference, for the switch";
  ASSERT_NO_FATAL_FAILURE(activate());
  EXPECT_TRUE(switchShown());
  EXPECT_EQ("", formatText());
  // The switch starts as TRUE, so this click clears the box and Apply writes FALSE into the
  // object.
  ASSERT_TRUE(va::platform::clickDialogItem(dialog, IDC_RENDERWHENPAUSED));
  EXPECT_EQ(S_OK, page->Apply());
  EXPECT_EQ(FALSE, object.value);

  // Giving the same object again keeps the reference it holds.
  IUnknown* same = &object;
  EXPECT_EQ(S_OK, page->SetObjects(1, &same));
  EXPECT_EQ(2, object.refs());
  EXPECT_EQ(S_OK, page->Deactivate());
  // The object is a local and ends with the test body, before TearDown runs. The page has to be
  // released here, or TearDown would have it release an object that no longer exists.
  page.reset();
  EXPECT_EQ(1, object.refs()) << "the page let go of it when it went";
}

}  // namespace

// Windows, after regsvr32 has registered the module: a COM client reaches
// both classes by class ID alone, and the filter mapper lists the filter
// with its merit and its pin.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ComPtr.h"
#include "Guids.h"
#include "platform.h"

namespace {

class ComApartment {
 public:
  ComApartment() : _hr(CoInitialize(nullptr)) {}
  ~ComApartment() {
    if (SUCCEEDED(_hr)) CoUninitialize();
  }

 private:
  HRESULT _hr;
};

TEST(RegisteredModule, CreatesBothClassesByClassId) {
  ComApartment com;
  // No LoadLibrary here: COM finds the module through InprocServer32.
  ASSERT_EQ(nullptr, GetModuleHandleA("VaAudioRender.ax"));
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VaAudioRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   filter.putVoid()))
      << "the renderer needs a sound device";
  EXPECT_NE(nullptr, GetModuleHandleA("VaAudioRender.ax"));
  CLSID classId{};
  EXPECT_EQ(S_OK, filter->GetClassID(&classId));
  EXPECT_TRUE(IsEqualCLSID(CLSID_VaAudioRender, classId));

  ComPtr<IPropertyPage> page;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VaAudioRenderPropPage, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                   page.putVoid()));
  EXPECT_EQ(0u, page.detach()->Release());
  EXPECT_EQ(0u, filter.detach()->Release());
}

// The moniker's properties of the filter with this class ID among those the
// mapper matches for PCM audio input at `merit` or above; false if absent.
bool findMatchingFilter(DWORD merit, std::wstring* name, std::vector<BYTE>* filterData) {
  ComPtr<IFilterMapper2> mapper;
  if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                              mapper.putVoid())))
    return false;
  const GUID inputTypes[2] = {MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
  ComPtr<IEnumMoniker> monikers;
  if (mapper->EnumMatchingFilters(monikers.put(), 0, FALSE, merit, TRUE, 1, inputTypes, nullptr, nullptr, FALSE,
                                  FALSE, 0, nullptr, nullptr, nullptr) != S_OK)
    return false;
  ComPtr<IMoniker> moniker;
  while (monikers->Next(1, moniker.put(), nullptr) == S_OK) {
    ComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.putVoid()))) continue;
    VARIANT value;
    VariantInit(&value);
    if (FAILED(bag->Read(L"CLSID", &value, nullptr)) || value.vt != VT_BSTR) continue;
    CLSID classId{};
    const bool ours = SUCCEEDED(CLSIDFromString(value.bstrVal, &classId)) && IsEqualCLSID(classId, CLSID_VaAudioRender);
    VariantClear(&value);
    if (!ours) continue;
    if (SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR) *name = value.bstrVal;
    VariantClear(&value);
    if (SUCCEEDED(bag->Read(L"FilterData", &value, nullptr)) && value.vt == (VT_ARRAY | VT_UI1)) {
      void* bytes = nullptr;
      if (SUCCEEDED(SafeArrayAccessData(value.parray, &bytes))) {
        const LONG size = static_cast<LONG>(value.parray->rgsabound[0].cElements);
        filterData->assign(static_cast<BYTE*>(bytes), static_cast<BYTE*>(bytes) + size);
        SafeArrayUnaccessData(value.parray);
      }
    }
    VariantClear(&value);
    return true;
  }
  return false;
}

DWORD dwordAt(const std::vector<BYTE>& data, size_t offset) {
  DWORD value = 0;
  if (offset + 4 <= data.size()) std::memcpy(&value, data.data() + offset, 4);
  return value;
}

GUID guidAt(const std::vector<BYTE>& data, size_t offset) {
  GUID value{};
  if (offset + sizeof(GUID) <= data.size()) std::memcpy(&value, data.data() + offset, sizeof(GUID));
  return value;
}

TEST(RegisteredModule, FilterMapperListsTheFilterWithItsMeritAndPin) {
  ComApartment com;
  std::wstring name;
  std::vector<BYTE> data;
  ASSERT_TRUE(findMatchingFilter(MERIT_DO_NOT_USE, &name, &data)) << "not listed for PCM audio input";
  EXPECT_EQ(L"Valo Audio Renderer", name);
  EXPECT_FALSE(findMatchingFilter(MERIT_DO_NOT_USE + 1, &name, &data)) << "merit above MERIT_DO_NOT_USE";

  // The mapper's stored record: version 2, merit, pin count, then each pin
  // ("0pi3", flags, instances, media types, mediums, category) and each of
  // its types ("0ty3", reserved, offsets of major type and subtype).
  ASSERT_GE(data.size(), 16u + 24u + 16u);
  EXPECT_EQ(2u, dwordAt(data, 0));
  EXPECT_EQ(static_cast<DWORD>(MERIT_DO_NOT_USE), dwordAt(data, 4));
  ASSERT_EQ(1u, dwordAt(data, 8));
  EXPECT_EQ(0, std::memcmp(data.data() + 16, "0pi3", 4));
  EXPECT_EQ(0u, dwordAt(data, 20)) << "an input pin, not rendered, neither zero nor many instances";
  ASSERT_EQ(1u, dwordAt(data, 28)) << "one media type";
  EXPECT_EQ(0, std::memcmp(data.data() + 40, "0ty3", 4));
  EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Audio, guidAt(data, dwordAt(data, 48))));
  EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_PCM, guidAt(data, dwordAt(data, 52))));
}

}  // namespace

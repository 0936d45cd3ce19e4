// Registration on Linux: DllRegisterServer and DllUnregisterServer of the
// built module write and remove the classes' keys and the filter mapper's
// record in the registry file, and a host finds the module by class ID.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ProgramPaths.h"
#include "Guids.h"
#include "platform.h"
#include "va_registry.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text rather than as an error, so a check that
// something is absent also passes when there is no file.
std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The module reads the registry's place from the XDG configuration folder
// (its platform layer is its own copy, out of reach of setRegistryFilePath
// in this program), so each test gives it a folder of its own.
class RegistryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/va-registry-XXXXXX";
    // mkdtemp writes the unique name over the X's, so the pattern has to be a writable array and
    // not a string literal.
    ASSERT_NE(nullptr, mkdtemp(pattern));
    folder = pattern;
    // Set before the module is loaded, so the module finds this folder whether it looks the
    // variable up on loading or on a later call.
    ASSERT_EQ(0, setenv("XDG_CONFIG_HOME", folder.c_str(), 1));
    file = folder / "VaAudioRender" / "registry.reg";
    // Points this program's own platform layer at the file the module uses; findInprocServer in
    // the tests then looks up what the module wrote.
    va::platform::setRegistryFilePath(file.string());

    // The registration test compares this string with the path in the registry, so links and dot
    // segments are resolved before the module is loaded by it.
    modulePath = fs::weakly_canonical(va::test::builtRendererModulePath()).string();
    module = LoadLibraryA(modulePath.c_str());
    ASSERT_NE(nullptr, module) << "cannot load " << modulePath;
    registerServer = entry("DllRegisterServer");
    unregisterServer = entry("DllUnregisterServer");
    ASSERT_NE(nullptr, registerServer);
    ASSERT_NE(nullptr, unregisterServer);
  }

  // GoogleTest runs this even after a fatal failure in SetUp, so the module may still be null
  // here.
  void TearDown() override {
    if (module) FreeLibrary(module);
    va::platform::setRegistryFilePath("");
    unsetenv("XDG_CONFIG_HOME");
    // With an error code remove_all does not throw, and a folder that cannot be removed does not
    // fail the test.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  using Entry = HRESULT (*)();
  // The step through void (*)() keeps GCC from warning about a cast between unlike function types.
  // A missing export stays null through both casts, and SetUp checks for that.
  Entry entry(const char* name) {
    return reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
  }

  fs::path folder;
  fs::path file;
  std::string modulePath;
  HMODULE module = nullptr;
  Entry registerServer = nullptr;
  Entry unregisterServer = nullptr;
};

// The tests look for this text as one piece, so it fixes the order of the three keys, the
// alphabetical order of the values, the blank lines between keys and the eight-digit form of the
// numbers, as well as the values themselves. A change to the writer's layout breaks the match even
// if the content is the same.
const char kFilterRecord[] =
    "[HKEY_CLASSES_ROOT\\CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\"
    "{6E1A2B47-9C3D-4F58-A1B2-7C4D9E0F3A65}]\n"
    "\"CLSID\"=\"{6E1A2B47-9C3D-4F58-A1B2-7C4D9E0F3A65}\"\n"
    "\"FriendlyName\"=\"Valo Audio Renderer\"\n"
    "\"Merit\"=dword:00200000\n"
    "\n"
    "[HKEY_CLASSES_ROOT\\CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\"
    "{6E1A2B47-9C3D-4F58-A1B2-7C4D9E0F3A65}\\Pins\\renderInput]\n"
    "\"AllowedMany\"=dword:00000000\n"
    "\"AllowedZero\"=dword:00000000\n"
    "\"ConnectsToFilter\"=\"{00000000-0000-0000-0000-000000000000}\"\n"
    "\"ConnectsToPin\"=\"\"\n"
    "\"Direction\"=dword:00000000\n"
    "\"IsRendered\"=dword:00000000\n"
    "\n"
    "[HKEY_CLASSES_ROOT\\CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\"
    "{6E1A2B47-9C3D-4F58-A1B2-7C4D9E0F3A65}\\Pins\\renderInput\\Types\\0]\n"
    "\"MajorType\"=\"{73647561-0000-0010-8000-00AA00389B71}\"\n"
    "\"SubType\"=\"{00000001-0000-0010-8000-00AA00389B71}\"\n";

TEST_F(RegistryFileTest, RegistersBothClassesAndTheFilterRecord) {
  ASSERT_EQ(S_OK, registerServer());
  ASSERT_TRUE(fs::exists(file));

  va::platform::InprocServerEntry filter;
  ASSERT_TRUE(va::platform::findInprocServer(CLSID_VaAudioRender, &filter));
  EXPECT_EQ(L"VaAudioRender", filter.name);
  EXPECT_EQ(std::wstring(modulePath.begin(), modulePath.end()), filter.modulePath);
  EXPECT_EQ(L"Both", filter.threadingModel);

  va::platform::InprocServerEntry page;
  ASSERT_TRUE(va::platform::findInprocServer(CLSID_VaAudioRenderPropPage, &page));
  EXPECT_EQ(L"VaAudioRender Properties", page.name);
  EXPECT_EQ(filter.modulePath, page.modulePath);
  EXPECT_EQ(L"Both", page.threadingModel);

  const std::string text = readFile(file);
  EXPECT_NE(std::string::npos, text.find(kFilterRecord)) << text;
  // The default value, written as @, must directly follow the line of its key.
  EXPECT_NE(std::string::npos,
            text.find("[HKEY_CLASSES_ROOT\\CLSID\\{6E1A2B47-9C3D-4F58-A1B2-7C4D9E0F3A65}]\n@=\"VaAudioRender\"\n"))
      << text;

  // Registering again replaces the record rather than adding to it.
  ASSERT_EQ(S_OK, registerServer());
  // Comparing the whole file catches a doubled key, a changed order and a changed value alike.
  EXPECT_EQ(text, readFile(file));
}

TEST_F(RegistryFileTest, UnregisteringTwiceSucceedsAndLeavesNoKey) {
  ASSERT_EQ(S_OK, registerServer());
  EXPECT_EQ(S_OK, unregisterServer());
  // By now nothing is left to remove, and that still has to count as success.
  EXPECT_EQ(S_OK, unregisterServer());
  va::platform::InprocServerEntry entry;
  EXPECT_FALSE(va::platform::findInprocServer(CLSID_VaAudioRender, &entry));
  EXPECT_FALSE(va::platform::findInprocServer(CLSID_VaAudioRenderPropPage, &entry));
  // Every key line opens with a bracket, so a text without one holds no key, whether the file is
  // empty or gone.
  EXPECT_EQ(std::string::npos, readFile(file).find('[')) << readFile(file);
}

// The folder is new for each test, so neither the file nor its parent folder exists yet; the
// lookup must then answer false.
TEST_F(RegistryFileTest, UnregisteringWithoutAFileSucceeds) {
  EXPECT_EQ(S_OK, unregisterServer());
  va::platform::InprocServerEntry entry;
  EXPECT_FALSE(va::platform::findInprocServer(CLSID_VaAudioRender, &entry));
}

TEST_F(RegistryFileTest, KeepsOtherKeysOfTheFile) {
  fs::create_directories(file.parent_path());
  {
    // The inner block closes the stream, so the text is on disk before the module reads it.
    std::ofstream out(file);
    out << "[HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}]\n@=\"Other \\\"quoted\\\" class\"\n"
        << "\"Count\"=dword:0000002a\n";
  }
  ASSERT_EQ(S_OK, registerServer());
  ASSERT_EQ(S_OK, unregisterServer());
  // The fourth group of the text form, 4444, is the first two bytes of the array, and the last
  // group is the other six.
  const CLSID other = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
  va::platform::InprocServerEntry entry;
  ASSERT_TRUE(va::platform::findInprocServer(other, &entry));
  // The quotes are escaped in the file and plain in the value, so this checks that the escapes
  // survive the module's rewriting and are undone on reading.
  EXPECT_EQ(L"Other \"quoted\" class", entry.name);
  EXPECT_NE(std::string::npos, readFile(file).find("\"Count\"=dword:0000002a"));
}

TEST_F(RegistryFileTest, LeavesAFileItCannotReadAlone) {
  fs::create_directories(file.parent_path());
  // The first line lacks the closing brace and bracket, and the second is neither a key nor a
  // value.
  const std::string garbled = "[HKEY_CLASSES_ROOT\\CLSID\\{broken\nnot a value line\n";
  {
    std::ofstream out(file);
    out << garbled;
  }
  EXPECT_EQ(HRESULT_FROM_WIN32(1009L), registerServer()) << "ERROR_BADDB";
  EXPECT_EQ(HRESULT_FROM_WIN32(1009L), unregisterServer());
  // Both calls failed, and neither may have cut or rewritten the file on the way.
  EXPECT_EQ(garbled, readFile(file));
}

}  // namespace

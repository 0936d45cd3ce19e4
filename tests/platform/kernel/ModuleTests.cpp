// Modules: loading, symbol lookup, handles by name and address, file names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "KernelTestSupport.h"

namespace {

using AnswerFunction = int (*)();

// The size test must come first: for a text shorter than the tail the unsigned subtraction would
// wrap round and compare would throw. An empty tail matches every text.
bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The string is built from the returned length, so a failed call, which returns 0, gives an empty
// string. A null module stands for the main program.
std::string moduleFileName(HMODULE module) {
  char buffer[4096] = {};
  const DWORD length = GetModuleFileNameA(module, buffer, sizeof buffer);
  return std::string(buffer, length);
}

// Loads the test module for one test and frees it afterwards.
class TestModule : public ::testing::Test {
 protected:
  // When the assertion fails, googletest skips the test body but still runs TearDown, which then
  // finds _module null.
  void SetUp() override {
    _module = LoadLibraryA(KERNEL_TEST_MODULE);
    ASSERT_NE(_module, nullptr) << KERNEL_TEST_MODULE << " error " << GetLastError();
  }
  void TearDown() override {
    // Also null once a test has freed the module itself, so that no reference is given back twice.
    if (_module) {
      EXPECT_TRUE(FreeLibrary(_module));
    }
  }
  HMODULE _module = nullptr;
};

TEST(LoadLibrary, MissingModulesFailWithModNotFound) {
  for (const char* name : {"kernel_tests_no_such_module.dll", "no_such_folder\\kernel_tests_missing.dll"}) {
    // Cleared first, so that an error left by an earlier call can't pass for this one's.
    SetLastError(0);
    HMODULE module = LoadLibraryA(name);
    EXPECT_EQ(module, nullptr) << name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << name;
    if (module)
      FreeLibrary(module);
  }
}

TEST(LoadLibrary, AFileThatIsNoModuleFailsWithBadExeFormat) {
  const char* name = "kernel_tests_not_a_module.dll";
  // The temporary stream is destroyed at the end of this statement, which writes and closes the
  // file before the loader reads it.
  std::ofstream(name) << "not a module\n";
  SetLastError(0);
  HMODULE module = LoadLibraryA(".\\kernel_tests_not_a_module.dll");
  EXPECT_EQ(module, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
  if (module)
    FreeLibrary(module);
  std::remove(name);
}

TEST_F(TestModule, ExportsAreFoundAndOthersAreNot) {
  // The step through void (*)() is the form GCC's -Wcast-function-type accepts for a cast between
  // function types.
  auto answer = reinterpret_cast<AnswerFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(_module, "kernelTestModuleAnswer")));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  // malloc is the module's import, not its export.
  for (const char* name : {"kernelTestModuleMissing", "malloc"}) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(_module, name), nullptr) << name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND)) << name;
  }
}

TEST_F(TestModule, IsFoundByNameAndByAnAddressInside) {
  EXPECT_EQ(GetModuleHandleA(KERNEL_TEST_MODULE_NAME), _module);
  HMODULE byAddress = nullptr;
  auto address = reinterpret_cast<LPCSTR>(GetProcAddress(_module, "kernelTestModuleAnswer"));
  // With the address flag the second argument is an address inside a module, not a name; the other
  // flag takes no reference, so byAddress needs no FreeLibrary.
  EXPECT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 address, &byAddress));
  EXPECT_EQ(byAddress, _module);
  EXPECT_TRUE(endsWith(moduleFileName(_module), KERNEL_TEST_MODULE_NAME)) << moduleFileName(_module);
}

TEST_F(TestModule, AReferenceFromGetModuleHandleExOutlivesTheLoad) {
  HMODULE extra = nullptr;
  // Flags of 0 look the module up by name and add a reference, which extra must give back.
  ASSERT_TRUE(GetModuleHandleExA(0, KERNEL_TEST_MODULE_NAME, &extra));
  EXPECT_EQ(extra, _module);
  EXPECT_TRUE(FreeLibrary(_module));
  // Keeps TearDown from freeing this reference again.
  _module = nullptr;
  EXPECT_EQ(GetModuleHandleA(KERNEL_TEST_MODULE_NAME), extra) << "still loaded";
  EXPECT_TRUE(FreeLibrary(extra));
}

TEST(ModuleHandle, TheMainProgramIsTheNullModule) {
  HMODULE main = GetModuleHandleA(nullptr);
  ASSERT_NE(main, nullptr);
  HMODULE byAddress = nullptr;
  // A function of the test program itself, so its address must lead to the main module.
  auto address = reinterpret_cast<LPCSTR>(&moduleFileName);
  EXPECT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 address, &byAddress));
  EXPECT_EQ(byAddress, main);
  const std::string path = moduleFileName(nullptr);
  EXPECT_EQ(moduleFileName(main), path);
  EXPECT_NE(path.find("kernel_tests"), std::string::npos) << path;
}

TEST(ModuleHandle, AModuleNotLoadedIsNotFound) {
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleA("kernel_tests_no_such_module.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  // Starts non-null to show that the failing call writes null.
  HMODULE module = reinterpret_cast<HMODULE>(1);
  EXPECT_FALSE(GetModuleHandleExA(0, "kernel_tests_no_such_module.dll", &module));
  EXPECT_EQ(module, nullptr);
}

TEST(ModuleFileName, TruncatesAsThePlatformDoes) {
  const std::string path = moduleFileName(nullptr);
  ASSERT_GT(path.size(), 4u);
  const DWORD full = static_cast<DWORD>(path.size());
  // With a path of 20 characters, size 21 holds it and its terminator and returns 20; size 20 also
  // returns 20, but only 19 characters fit and the error is set.
  const struct {
    DWORD size;
    DWORD result;
    DWORD error;  // 0: none expected
  } cases[] = {
      {full + 1, full, 0},
      {full, full, ERROR_INSUFFICIENT_BUFFER},
      {4, 4, ERROR_INSUFFICIENT_BUFFER},
      {1, 1, ERROR_INSUFFICIENT_BUFFER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    char buffer[4096];
    std::memset(buffer, 'x', sizeof buffer);
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, c.size), c.result);
    EXPECT_EQ(GetLastError(), c.error);
    // One place goes to the terminator: size 4 leaves 3 characters of the path, size 1 none, full
    // + 1 all of it.
    const size_t copied = std::min<size_t>(c.size - 1, full);
    EXPECT_EQ(std::string(buffer, copied), path.substr(0, copied));
  }
}

TEST(ModuleFileName, AnUnknownModuleIsNotFound) {
  char buffer[64];
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(bogusHandle()), buffer, sizeof buffer), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(bogusHandle()), "kernelTestModuleAnswer"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

}  // namespace

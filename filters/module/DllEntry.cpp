// The module's exported class-object entry points over its g_Templates table.
// The exports themselves come from the module: a .def file on Windows, an
// export map over hidden visibility on Linux.
#include "ClassFactory.h"

STDAPI VA_MODULE_ENTRY DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  return GetClassObjectFromTemplates(g_Templates, g_cTemplates, rclsid, riid, ppv);
}

STDAPI VA_MODULE_ENTRY DllCanUnloadNow() { return CanUnloadModule(); }

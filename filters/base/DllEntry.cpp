// The module's exported class-object entry points over its g_Templates table.
// The exports themselves come from the module: a .def file on Windows,
// default visibility on Linux.
#include "ClassFactory.h"

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  return GetClassObjectFromTemplates(g_Templates, g_cTemplates, rclsid, riid, ppv);
}

STDAPI DllCanUnloadNow() { return CanUnloadModule(); }

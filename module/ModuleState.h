// The module-wide state shared by the window's routines. It lives as long as the library is
// loaded, starts empty, and is used on the host's user-interface thread only.
#pragma once

#include "host/HostObjects.h"
#include "platform/automation/Variant.h"
#include "platform/text/AnsiString.h"

namespace pelmora {

class TForm1;

// The window last created. Written only by CreateModule and never cleared.
extern TForm1* ModuleForm;

// The host objects bound by the window's start-up; a later start-up replaces them.
extern OleVariant DataCtl;
extern OleVariant FuncStorage;

// The statement last built, the code field's trimmed text, and the host's area code.
extern AnsiString SqlText;
extern AnsiString CodeText;
extern AnsiString AreaCodeValue;

// Typed access to the module-wide host objects.
inline HostFuncStorage Funcs() {
    return HostFuncStorage(FuncStorage);
}

// Empties the texts, then releases FuncStorage, then DataCtl: the order of the library's
// unloading, which runs it.
void ReleaseModuleState();

}  // namespace pelmora

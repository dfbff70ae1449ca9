// Definitions of the module-wide state and its release when the library is unloaded.
#include "module/ModuleState.h"

namespace pelmora {

TForm1* ModuleForm = nullptr;
OleVariant DataCtl;
OleVariant FuncStorage;
AnsiString SqlText;
AnsiString CodeText;
AnsiString AreaCodeValue;

void ReleaseModuleState() {
    AreaCodeValue.clear();
    CodeText.clear();
    SqlText.clear();
    FuncStorage = OleVariant();
    DataCtl = OleVariant();
}

namespace {
// Defined after the state, so destroyed before it: the release runs while everything is
// still in place.
struct UnloadGuard {
    ~UnloadGuard() { ReleaseModuleState(); }
} unloadGuard;
}  // namespace

}  // namespace pelmora

// The calling convention of a module's four entry points, for the module that defines them
// and for every host that calls them through function pointers. The contract's ABI is 32-bit
// Windows' __stdcall (the callee removes its arguments from the stack); on 64-bit Windows the
// keyword is accepted and means the platform's one convention, and elsewhere it is empty.
#pragma once

#if defined(_WIN32)
#define MODULE_CALL __stdcall
#else
#define MODULE_CALL
#endif

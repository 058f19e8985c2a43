/* Compiled with -mrtd (GCC's /Gz: __stdcall as the default convention) and
 * warnings as errors against the bundle's header: the exports must stay
 * __stdcall and the reader-change callback __cdecl, as the header states
 * both explicitly. */
#include "qk_keydev.h"

static void __cdecl OnReaderChange(int32_t change) { (void)change; }

QK_ReaderChangeCallback const kCallback = OnReaderChange;
int32_t(__stdcall *const kWatch)(QK_ReaderChangeCallback) = TK_WaiteForChange;
int32_t(__stdcall *const kConnect)(int32_t, uint32_t *) = TK_ConnectDev;

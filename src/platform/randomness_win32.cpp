// System randomness on Windows: RtlGenRandom (advapi32 SystemFunction036).
#include <windows.h>

#include "platform/randomness.h"

extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

namespace qk {
namespace {

void Fill(uint8_t *out, int length) {
  if (!SystemFunction036(out, static_cast<ULONG>(length))) {
    // Without system randomness the mask still keeps the text out of plain
    // sight; mix in what varies per process.
    const ULONG_PTR seed = GetCurrentProcessId() ^ GetTickCount() ^ reinterpret_cast<ULONG_PTR>(out);
    for (int i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(seed >> ((i % 4) * 8)) ^ static_cast<uint8_t>(i * 151);
  }
}

const RandomnessLibrary kAdvapi32 = {Fill};

}  // namespace

const RandomnessLibrary &Randomness() { return kAdvapi32; }

}  // namespace qk

#include "cardcmd/status_word.h"

namespace qk {

Result JudgeAnswer(int32_t callResult, StatusWord sw) {
  if (callResult < 0) return Failed();
  // Tries left first: 0x63Cx is the one status word that carries a count.
  if ((sw & 0xFFF0) == 0x63C0) return Refused(sw & 0x000F);
  switch (sw) {
    case kSwSuccess: return Success();
    case 0x6983:     // authentication method blocked
    case 0x9303:     // PIN blocked
      return Blocked();
    default: return Failed();
  }
}

Result JudgeFileAnswer(int32_t callResult, StatusWord sw) {
  if (callResult < 0) return Failed();
  switch (sw) {
    case kSwSuccess: return Success();
    case kSwFileNotFound: return NotFound();
    case kSwFileExists: return Exists();
    default: return Failed();
  }
}

}  // namespace qk

/*
 * Walks from the master file down to a directory, each selection relative to the one before, so
 * the order of the FIDs is the path itself.
 */
#include "cardcmd/card_paths.h"

#include "cardcmd/card_commands.h"
#include "cardcmd/token_layout.h"

namespace qk {

Result SelectPath(CardHandle h, std::initializer_list<uint16_t> dfs, MasterFileAnswer masterFile) {
  const Result root = SelectMasterFile(h);
  // The selection above is sent in both modes; kIgnored drops only its result.
  if (masterFile == MasterFileAnswer::kJudged && !root.ok()) return Failed();
  for (uint16_t df : dfs) {
    if (!SelectChildDf(h, df).ok()) return Failed();
  }
  return Success();
}

Result SelectApplicationDf(CardHandle h) { return SelectPath(h, {kApplicationDf}, MasterFileAnswer::kJudged); }

Result SelectApplicationDfIgnoringMasterFile(CardHandle h) {
  return SelectPath(h, {kApplicationDf}, MasterFileAnswer::kIgnored);
}

}  // namespace qk

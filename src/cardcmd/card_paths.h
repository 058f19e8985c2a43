// Selecting a DF from the master file down: the one place that says what
// the card's answer to the master file's selection counts for.
#ifndef QK_CARDCMD_CARD_PATHS_H
#define QK_CARDCMD_CARD_PATHS_H

#include <cstdint>
#include <initializer_list>

#include "qk_vendor.h"
#include "shared/result.h"

namespace qk {

enum class MasterFileAnswer : uint8_t {
  kJudged,   // a refused master file fails the path
  kIgnored,  // the PIN operations' sequence: the DFs below are selected whatever the master file's answer
};

// Selects the master file, then each DF of dfs in turn as a child of the
// one before: kSuccess, or kFailed at the first refusal that counts. It
// never gives kNotFound; a caller that must tell an absent DF from a failed
// selection selects that DF itself with SelectChildDf.
Result SelectPath(CardHandle h, std::initializer_list<uint16_t> dfs, MasterFileAnswer masterFile);

// The application directory, the master file's answer judged.
Result SelectApplicationDf(CardHandle h);

// The application directory as the PIN operations select it: their sequence
// goes on to the application directory whatever the card answers to the
// master file (right after a reset the master file is current anyway); a
// refusal of the application directory still fails.
Result SelectApplicationDfIgnoringMasterFile(CardHandle h);

}  // namespace qk

#endif

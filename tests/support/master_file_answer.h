// The library's PIN operations select the application directory without
// judging the card's answer to the master file (cardcmd/card_paths.h,
// MasterFileAnswer::kIgnored). A fault there changes nothing only where the
// master file is current already: right after the reset. Inside a file
// operation's PIN proof the store directory is current, and the
// application directory is then not found, so the call fails.
//
// The one reading of that rule for every test that fails a call's commands
// one by one.
#ifndef QK_TESTS_SUPPORT_MASTER_FILE_ANSWER_H
#define QK_TESTS_SUPPORT_MASTER_FILE_ANSWER_H

#include <cstdint>
#include <vector>

#include "vtoken_control.h"

namespace qk_test {

// A CosSelectFile with P1 p1 (0 for the master file, 1 for a child DF) and,
// for a child, the FID fid.
inline bool IsSelection(const VtLogRecord &r, int32_t p1, uint16_t fid) {
  return r.op == VT_OP_COS_SELECT_FILE && r.argCount > 0 && r.args[0] == p1 &&
         (p1 == 0 || (r.dataLength == 2 && r.data[0] == fid >> 8 && r.data[1] == (fid & 0xFF)));
}

// commands: the counted commands of the call without faults, in order.
// True when command k (from 1) is a master-file selection whose answer the
// call does not judge, made right after the reset: failed by a status word
// or a negative result, the call succeeds all the same. (The application
// directory follows it, and after that neither the store directory nor DF
// information, which only the judged paths go on to.)
inline bool MasterFileAnswerIgnoredAt(const std::vector<VtLogRecord> &commands, uint32_t k) {
  if (k < 2 || k + 2 > commands.size()) return false;
  const VtLogRecord &next = commands[k];
  const VtLogRecord &after = commands[k + 1];
  return commands[k - 2].op == VT_OP_COS_RESET && IsSelection(commands[k - 1], 0, 0) &&
         IsSelection(next, 1, 0xAD01) && !IsSelection(after, 1, 0xDDFA) && after.op != VT_OP_COS_GET_FILE_INFO;
}

}  // namespace qk_test

#endif

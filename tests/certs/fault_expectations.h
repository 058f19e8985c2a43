// What a failing card command does to registration and removal, shared by
// the native and the Win32 fault tests.
#ifndef QK_TESTS_CERTS_FAULT_EXPECTATIONS_H
#define QK_TESTS_CERTS_FAULT_EXPECTATIONS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qk_keydev.h"
#include "vtoken_control.h"

// The operations of the counted commands of the last call, in order.
inline std::vector<int32_t> CountedOps() {
  std::vector<int32_t> ops;
  for (uint32_t i = 0; i < VtLogCount(); ++i) {
    VtLogRecord r;
    if (VtLogGet(i, &r) == VT_OK && r.counted) ops.push_back(r.op);
  }
  return ops;
}

// The expected result when the k-th (1-based) counted command fails: 103
// while the token is looked up (up to the second CosOpen, which opens it for
// the work), the failure code for the open, reset and serial, and 0 for any
// later command, whose item is skipped.
inline int32_t ExpectedResult(const std::vector<int32_t> &ops, size_t k, int32_t failureCode) {
  size_t workOpen = 0;
  for (size_t i = 0, opens = 0; i < ops.size(); ++i)
    if (ops[i] == VT_OP_COS_OPEN && ++opens == 2) workOpen = i + 1;
  if (k < workOpen) return QK_E_NO_DEVICE;
  const int32_t op = ops[k - 1];
  if (op == VT_OP_COS_OPEN || op == VT_OP_COS_RESET || op == VT_OP_COS_GET_SERIAL) return failureCode;
  return QK_OK;
}

#endif

// The record of every call into the three vendor libraries, kept for tests:
// the last kLogCapacity calls, oldest first, in a ring of fixed size. A call is
// kept as its fields and only the data and response bytes it has; the
// VtLogRecord and its text are made when a test reads it, so that logging
// costs a command little more than copying what it sent and received.
#ifndef VTOKEN_COMMAND_LOG_H
#define VTOKEN_COMMAND_LOG_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "vtoken_control.h"

namespace vt {

constexpr size_t kLogCapacity = 4096;

// One call as the log keeps it: a VtLogRecord's fields but its name (the
// op gives that); of data and response only the first dataLength and
// responseLength bytes are set.
struct LoggedCall {
  int32_t op;
  uint32_t handle;
  int32_t args[6];
  uint32_t argCount;
  int32_t result;
  uint16_t sw;
  uint8_t hasSw;
  uint8_t counted;
  uint32_t number;
  uint32_t dataLength;
  uint32_t responseLength;
  uint8_t data[VT_LOG_DATA_MAX];
  uint8_t response[VT_LOG_DATA_MAX];
};

// Builds one call's record while the call runs.
class LogEntry {
 public:
  LogEntry(VtOp op, uint32_t handle);
  LogEntry &Arg(int32_t value);
  LogEntry &Data(const uint8_t *data, size_t length);
  void Response(const uint8_t *data, size_t length);
  void Counted(uint32_t number);
  void Handle(uint32_t handle) { c_.handle = handle; }
  void Finish(int32_t result);
  void Finish(int32_t result, uint16_t sw);
  const LoggedCall &Call() const { return c_; }

 private:
  LoggedCall c_;
};

class CommandLog {
 public:
  // Keeps the call, in place of the oldest once the ring is full.
  void Add(const LoggedCall &call);
  void Clear() { first_ = count_ = 0; }
  uint32_t Count() const { return count_; }
  // Record index, 0 the oldest kept, as a VtLogRecord: zero past what is in
  // use, as a record made afresh.
  bool Get(uint32_t index, VtLogRecord &record) const;

 private:
  LoggedCall ring_[kLogCapacity];
  uint32_t first_ = 0;  // the oldest call's place in the ring
  uint32_t count_ = 0;
};

const char *OpName(int32_t op);
// One readable line for a record, e.g.
// "CosSelectFile p1=01 p2=00 lc=02 data=AD01 -> 9000".
std::string FormatRecord(const VtLogRecord &r);

}  // namespace vt

#endif

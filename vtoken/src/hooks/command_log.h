// The record of every call into the three vendor libraries, kept for tests:
// the last kLogCapacity calls, oldest first.
#ifndef VTOKEN_COMMAND_LOG_H
#define VTOKEN_COMMAND_LOG_H

#include <cstdint>
#include <deque>
#include <string>

#include "vtoken_control.h"

namespace vt {

constexpr size_t kLogCapacity = 4096;

// Builds one record while a call runs.
class LogEntry {
 public:
  LogEntry(VtOp op, uint32_t handle);
  LogEntry &Arg(int32_t value);
  LogEntry &Data(const uint8_t *data, size_t length);
  void Response(const uint8_t *data, size_t length);
  void Counted(uint32_t number);
  void Finish(int32_t result);
  void Finish(int32_t result, uint16_t sw);
  VtLogRecord &Record() { return r_; }

 private:
  VtLogRecord r_;
};

class CommandLog {
 public:
  void Add(const VtLogRecord &record);
  void Clear() { records_.clear(); }
  uint32_t Count() const { return static_cast<uint32_t>(records_.size()); }
  bool Get(uint32_t index, VtLogRecord &record) const;

 private:
  std::deque<VtLogRecord> records_;
};

const char *OpName(int32_t op);
// One readable line for a record, e.g.
// "CosSelectFile p1=01 p2=00 lc=02 data=AD01 -> 9000".
std::string FormatRecord(const VtLogRecord &r);

}  // namespace vt

#endif

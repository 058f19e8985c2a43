#include "hooks/command_log.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "common/bytes.h"

namespace vt {

const char *OpName(int32_t op) {
  switch (op) {
    case VT_OP_COS_TRANSMIT: return "CosTransmit";
    case VT_OP_COS_RESET: return "CosReset";
    case VT_OP_COS_OPEN: return "CosOpen";
    case VT_OP_COS_CLOSE: return "CosClose";
    case VT_OP_COS_CHANGE_PIN: return "CosChangePin";
    case VT_OP_COS_CREATE_FILE: return "CosCreateFile";
    case VT_OP_COS_GET_FILE_INFO: return "CosGetFileInfo";
    case VT_OP_COS_GET_CHALLENGE: return "CosGetChallenge";
    case VT_OP_COS_READ_BINARY: return "CosReadBinary";
    case VT_OP_COS_SELECT_FILE: return "CosSelectFile";
    case VT_OP_COS_UPDATE_BINARY: return "CosUpdateBinary";
    case VT_OP_COS_VERIFY_PIN: return "CosVerifyPin";
    case VT_OP_COS_GET_DEVICE_INFO: return "CosGetDeviceInfo";
    case VT_OP_COS_ERASE_DF: return "CosEraseDf";
    case VT_OP_COS_GET_SERIAL: return "CosGetSerial";
    case VT_OP_PEMO_AUTHENTICATE: return "PemoAuthenticate";
    case VT_OP_QK_GET_DEVICE_NAME: return "QK_GetDeviceName";
    case VT_OP_QK_GET_READER_LIST: return "QK_GetReaderList";
    case VT_OP_QK_DESTROY_READER_LIST: return "QK_DestroyReaderList";
    default: return "?";
  }
}

LogEntry::LogEntry(VtOp op, uint32_t handle) {
  // Only the fields: the data and response bytes are set as they come.
  std::memset(&c_, 0, offsetof(LoggedCall, data));
  c_.op = op;
  c_.handle = handle;
}

LogEntry &LogEntry::Arg(int32_t value) {
  if (c_.argCount < sizeof c_.args / sizeof c_.args[0]) c_.args[c_.argCount++] = value;
  return *this;
}

LogEntry &LogEntry::Data(const uint8_t *data, size_t length) {
  if (data == nullptr) return *this;
  size_t n = length < VT_LOG_DATA_MAX ? length : VT_LOG_DATA_MAX;
  std::memcpy(c_.data, data, n);
  c_.dataLength = static_cast<uint32_t>(n);
  return *this;
}

void LogEntry::Response(const uint8_t *data, size_t length) {
  if (data == nullptr) return;
  size_t n = length < VT_LOG_DATA_MAX ? length : VT_LOG_DATA_MAX;
  std::memcpy(c_.response, data, n);
  c_.responseLength = static_cast<uint32_t>(n);
}

void LogEntry::Counted(uint32_t number) {
  c_.counted = 1;
  c_.number = number;
}

void LogEntry::Finish(int32_t result) {
  c_.result = result;
  c_.hasSw = 0;
}

void LogEntry::Finish(int32_t result, uint16_t sw) {
  c_.result = result;
  c_.hasSw = result >= 0 ? 1 : 0;
  c_.sw = result >= 0 ? sw : 0;
}

void CommandLog::Add(const LoggedCall &call) {
  uint32_t at;
  if (count_ < kLogCapacity) {
    at = (first_ + count_) % kLogCapacity;
    ++count_;
  } else {
    at = first_;
    first_ = (first_ + 1) % kLogCapacity;
  }
  LoggedCall &kept = ring_[at];
  std::memcpy(&kept, &call, offsetof(LoggedCall, data));
  std::memcpy(kept.data, call.data, call.dataLength);
  std::memcpy(kept.response, call.response, call.responseLength);
}

bool CommandLog::Get(uint32_t index, VtLogRecord &record) const {
  if (index >= count_) return false;
  const LoggedCall &c = ring_[(first_ + index) % kLogCapacity];
  std::memset(&record, 0, sizeof record);
  record.op = c.op;
  const char *name = OpName(c.op);
  std::memcpy(record.name, name, std::min(std::strlen(name), sizeof record.name - 1));
  record.handle = c.handle;
  std::memcpy(record.args, c.args, sizeof record.args);
  record.argCount = c.argCount;
  std::memcpy(record.data, c.data, c.dataLength);
  record.dataLength = c.dataLength;
  std::memcpy(record.response, c.response, c.responseLength);
  record.responseLength = c.responseLength;
  record.result = c.result;
  record.sw = c.sw;
  record.hasSw = c.hasSw;
  record.counted = c.counted;
  record.number = c.number;
  return true;
}

namespace {

void Field(std::string &out, const char *name, uint32_t value, int digits) {
  char buf[48];
  std::snprintf(buf, sizeof buf, " %s=%0*X", name, digits, value);
  out += buf;
}

void DataField(std::string &out, const VtLogRecord &r) {
  if (r.dataLength == 0) return;
  out += " data=";
  AppendHex(out, r.data, r.dataLength);
}

}  // namespace

std::string FormatRecord(const VtLogRecord &r) {
  std::string out = r.name;
  const int32_t *a = r.args;
  switch (r.op) {
    case VT_OP_COS_OPEN:
      out += " slot=" + std::to_string(a[0]);
      out += r.result != 0 ? " -> handle" : " -> null";
      return out;
    case VT_OP_COS_SELECT_FILE:
      Field(out, "p1", static_cast<uint32_t>(a[0]) & 0xFF, 2);
      Field(out, "p2", static_cast<uint32_t>(a[1]) & 0xFF, 2);
      Field(out, "lc", static_cast<uint32_t>(a[2]) & 0xFF, 2);
      DataField(out, r);
      break;
    case VT_OP_COS_CREATE_FILE:
      Field(out, "kind", static_cast<uint32_t>(a[0]) & 0xFF, 2);
      Field(out, "lc", static_cast<uint32_t>(a[1]) & 0xFF, 2);
      DataField(out, r);
      break;
    case VT_OP_COS_READ_BINARY:
      Field(out, "off", ((static_cast<uint32_t>(a[1]) & 0xFF) << 8) | (static_cast<uint32_t>(a[2]) & 0xFF), 4);
      Field(out, "count", static_cast<uint32_t>(a[4]) & 0xFF, 2);
      break;
    case VT_OP_COS_UPDATE_BINARY:
      Field(out, "off", ((static_cast<uint32_t>(a[1]) & 0xFF) << 8) | (static_cast<uint32_t>(a[2]) & 0xFF), 4);
      Field(out, "count", static_cast<uint32_t>(a[3]) & 0xFF, 2);
      DataField(out, r);
      break;
    case VT_OP_COS_VERIFY_PIN:
    case VT_OP_COS_CHANGE_PIN:
      Field(out, "ref", static_cast<uint32_t>(a[0]) & 0xFF, 2);
      Field(out, "lc", static_cast<uint32_t>(a[1]) & 0xFF, 2);
      DataField(out, r);
      break;
    case VT_OP_COS_GET_CHALLENGE:
      Field(out, "le", static_cast<uint32_t>(a[0]) & 0xFF, 2);
      break;
    case VT_OP_COS_TRANSMIT:
      Field(out, "length", static_cast<uint32_t>(a[0]) & 0xFFFF, 2);
      DataField(out, r);
      break;
    case VT_OP_QK_GET_DEVICE_NAME:
      out += " capacity=" + std::to_string(a[0]);
      break;
    case VT_OP_QK_GET_READER_LIST:
      if (r.result != 0) out += " -> count=" + std::to_string(a[1]);
      else out += " -> null";
      return out;
    case VT_OP_QK_DESTROY_READER_LIST:
      out += r.result == 0 ? " -> done" : " -> unknown list";
      return out;
    default:
      break;
  }
  char tail[32];
  if (r.hasSw)
    std::snprintf(tail, sizeof tail, " -> %04X", r.sw);
  else if (r.op == VT_OP_QK_GET_DEVICE_NAME)
    std::snprintf(tail, sizeof tail, " -> %04X", static_cast<unsigned>(r.result) & 0xFFFF);
  else
    std::snprintf(tail, sizeof tail, " -> %d", r.result);
  return out + tail;
}

}  // namespace vt

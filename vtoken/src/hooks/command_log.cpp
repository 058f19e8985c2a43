#include "hooks/command_log.h"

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
  std::memset(&r_, 0, sizeof r_);
  r_.op = op;
  std::snprintf(r_.name, sizeof r_.name, "%s", OpName(op));
  r_.handle = handle;
}

LogEntry &LogEntry::Arg(int32_t value) {
  if (r_.argCount < sizeof r_.args / sizeof r_.args[0]) r_.args[r_.argCount++] = value;
  return *this;
}

LogEntry &LogEntry::Data(const uint8_t *data, size_t length) {
  if (data == nullptr) return *this;
  size_t n = length < VT_LOG_DATA_MAX ? length : VT_LOG_DATA_MAX;
  std::memcpy(r_.data, data, n);
  r_.dataLength = static_cast<uint32_t>(n);
  return *this;
}

void LogEntry::Response(const uint8_t *data, size_t length) {
  if (data == nullptr) return;
  size_t n = length < VT_LOG_DATA_MAX ? length : VT_LOG_DATA_MAX;
  std::memcpy(r_.response, data, n);
  r_.responseLength = static_cast<uint32_t>(n);
}

void LogEntry::Counted(uint32_t number) {
  r_.counted = 1;
  r_.number = number;
}

void LogEntry::Finish(int32_t result) {
  r_.result = result;
  r_.hasSw = 0;
}

void LogEntry::Finish(int32_t result, uint16_t sw) {
  r_.result = result;
  r_.hasSw = result >= 0 ? 1 : 0;
  r_.sw = result >= 0 ? sw : 0;
}

void CommandLog::Add(const VtLogRecord &record) {
  if (records_.size() >= kLogCapacity) records_.pop_front();
  records_.push_back(record);
}

bool CommandLog::Get(uint32_t index, VtLogRecord &record) const {
  if (index >= records_.size()) return false;
  record = records_[index];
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

// The layout of each call's messages, and the codec that keeps to it.
#include "platform/bridge_messages.h"

#include <cstring>

namespace qk::bridge {
namespace {

// What the answer carries back of a call's output.
enum class Output : uint8_t {
  kNone,
  kFixed,    // outputBytes
  kArg,      // args[outputArg] bytes, within outputMin..outputMax
  kUpToArg,  // at most args[outputArg] bytes, the capacity within outputMin..outputMax
};

struct Layout {
  uint8_t args;       // the integer arguments the call uses, from args[0]
  bool handle;        // it names a card handle (or a reader list)
  int8_t dataArg;     // the argument that gives the input data's length, or -1: no input data
  uint32_t dataMin;   // bounds of that length
  uint32_t dataMax;
  Output output;
  uint32_t outputBytes;
  int8_t outputArg;
  uint32_t outputMin;
  uint32_t outputMax;
};

constexpr Layout kNoOutput = {0, true, -1, 0, 0, Output::kNone, 0, -1, 0, 0};

constexpr Layout WithArgs(Layout l, uint8_t args) { return l.args = args, l; }
constexpr Layout WithoutHandle(Layout l) { return l.handle = false, l; }
constexpr Layout WithData(Layout l, int8_t arg, uint32_t min, uint32_t max) {
  return l.dataArg = arg, l.dataMin = min, l.dataMax = max, l;
}
constexpr Layout WithRecord(Layout l) { return l.output = Output::kFixed, l.outputBytes = kRecordBytes, l; }
constexpr Layout WithOutput(Layout l, Output kind, int8_t arg, uint32_t min, uint32_t max) {
  return l.output = kind, l.outputArg = arg, l.outputMin = min, l.outputMax = max, l;
}

// Indexed by the call's number; the arguments in the vendor function's
// order after the handle (qk_vendor.h).
constexpr Layout kLayouts[kLastCall + 1] = {
    /* unused */ kNoOutput,
    /* kHello: client pid, room for the card library's file name */
    WithOutput(WithoutHandle(WithArgs(kNoOutput, 2)), Output::kUpToArg, 1, 1, kFileNameMax),
    /* kTransmit: length */
    [] {
      Layout l = WithData(WithArgs(kNoOutput, 1), 0, 1, kTransmitCommandMax);
      l.output = Output::kFixed;
      l.outputBytes = kTransmitResponseBytes;
      return l;
    }(),
    /* kReset */ WithRecord(kNoOutput),
    /* kOpen: slot */ WithoutHandle(WithArgs(kNoOutput, 1)),
    /* kClose */ kNoOutput,
    /* kChangePin: pin reference, length */ WithData(WithArgs(kNoOutput, 2), 1, 0, kPinDataMax),
    /* kCreateFile: kind, length */ WithData(WithArgs(kNoOutput, 2), 1, kCreateFileBytes, kCreateFileBytes),
    /* kGetFileInfo */ WithRecord(kNoOutput),
    /* kGetChallenge: length */ WithOutput(WithArgs(kNoOutput, 1), Output::kArg, 0, 1, kChallengeMax),
    /* kReadBinary: reserved, offset high, offset low, reserved, count */
    WithOutput(WithArgs(kNoOutput, 5), Output::kArg, 4, 1, kTransferMax),
    /* kSelectFile: p1, p2, lc */ WithData(WithArgs(kNoOutput, 3), 2, 0, kSelectDataMax),
    /* kUpdateBinary: reserved, offset high, offset low, count */ WithData(WithArgs(kNoOutput, 4), 3, 1, kTransferMax),
    /* kVerifyPin: pin reference, length */ WithData(WithArgs(kNoOutput, 2), 1, 0, kPinDataMax),
    /* kGetDeviceInfo */ WithRecord(kNoOutput),
    /* kEraseDf */ kNoOutput,
    /* kGetSerial */ WithRecord(kNoOutput),
    /* kAuthenticate */ kNoOutput,
    /* kGetDeviceName: capacity */ WithOutput(WithArgs(kNoOutput, 1), Output::kUpToArg, 0, 1, kDeviceNameMax),
    /* kGetReaderList: count before the call, reserved */ WithoutHandle(WithArgs(kNoOutput, 2)),
    /* kDestroyReaderList: the list */ kNoOutput,
};

const Layout *LayoutOf(uint16_t call) {
  if (call == 0 || call > kLastCall) return nullptr;
  return &kLayouts[call];
}

bool InRange(int32_t value, uint32_t min, uint32_t max) {
  return value >= 0 && static_cast<uint32_t>(value) >= min && static_cast<uint32_t>(value) <= max;
}

bool RequestKeepsLayout(const Request &r) {
  const Layout *layout = LayoutOf(static_cast<uint16_t>(r.call));
  if (layout == nullptr) return false;
  if ((r.flags & ~kInputAbsent) != 0) return false;
  if (layout->handle != (r.handle != 0)) return false;
  for (int i = layout->args; i < 5; ++i) {
    if (r.args[i] != 0) return false;
  }
  if (layout->dataArg < 0) {
    if (r.dataLength != 0 || r.flags != 0) return false;
  } else {
    const int32_t length = r.args[layout->dataArg];
    if (!InRange(length, layout->dataMin, layout->dataMax)) return false;
    if (r.dataLength != static_cast<uint32_t>(length)) return false;
    if ((r.flags & kInputAbsent) != 0 && r.dataLength != 0) return false;
  }
  if (layout->output == Output::kArg || layout->output == Output::kUpToArg) {
    if (!InRange(r.args[layout->outputArg], layout->outputMin, layout->outputMax)) return false;
  }
  return r.dataLength <= kDataMax;
}

// Little-endian writing and reading within a bounded buffer.
class Writer {
 public:
  Writer(uint8_t *out, size_t capacity) : out_(out), capacity_(capacity) {}
  void U16(uint16_t v) { Bytes(Le(v, 2).b, 2); }
  void U32(uint32_t v) { Bytes(Le(v, 4).b, 4); }
  void U64(uint64_t v) { Bytes(Le(v, 8).b, 8); }
  void Bytes(const uint8_t *data, size_t n) {
    if (n > capacity_ - used_) {
      failed_ = true;
      return;
    }
    if (n != 0) std::memcpy(out_ + used_, data, n);
    used_ += n;
  }
  size_t Done() const { return failed_ ? 0 : used_; }

 private:
  struct LeBytes {
    uint8_t b[8];
  };
  static LeBytes Le(uint64_t v, int n) {
    LeBytes le = {};
    for (int i = 0; i < n; ++i) le.b[i] = static_cast<uint8_t>(v >> (8 * i));
    return le;
  }
  uint8_t *out_;
  size_t capacity_;
  size_t used_ = 0;
  bool failed_ = false;
};

class Reader {
 public:
  Reader(const uint8_t *in, size_t length) : in_(in), length_(length) {}
  uint16_t U16() { return static_cast<uint16_t>(Le(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Le(4)); }
  uint64_t U64() { return Le(8); }
  bool Bytes(uint8_t *out, size_t n) {
    if (n > length_ - used_) return failed_ = true, false;
    if (n != 0) std::memcpy(out, in_ + used_, n);
    used_ += n;
    return true;
  }
  bool Whole() const { return !failed_ && used_ == length_; }
  bool Failed() const { return failed_; }

 private:
  uint64_t Le(size_t n) {
    if (n > length_ - used_) return failed_ = true, 0;
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(in_[used_ + i]) << (8 * i);
    used_ += n;
    return v;
  }
  const uint8_t *in_;
  size_t length_;
  size_t used_ = 0;
  bool failed_ = false;
};

void WriteHeader(Writer &w, Call call, uint32_t sequence, uint32_t payload) {
  w.U32(kMagic);
  w.U16(kProtocolVersion);
  w.U16(static_cast<uint16_t>(call));
  w.U32(sequence);
  w.U32(payload);
}

// The header's fields; false for another protocol or a payload length that
// is not the rest of the message.
bool ReadHeader(Reader &r, size_t length, uint16_t *call, uint32_t *sequence) {
  const uint32_t magic = r.U32();
  const uint16_t version = r.U16();
  *call = r.U16();
  *sequence = r.U32();
  const uint32_t payload = r.U32();
  return !r.Failed() && magic == kMagic && version == kProtocolVersion && payload == length - kHeaderBytes;
}

}  // namespace

uint32_t AnswerDataLength(const Request &request) {
  const Layout *layout = LayoutOf(static_cast<uint16_t>(request.call));
  if (layout == nullptr) return 0;
  switch (layout->output) {
    case Output::kNone:
      return 0;
    case Output::kFixed:
      return layout->outputBytes;
    case Output::kArg:
    case Output::kUpToArg:
      return static_cast<uint32_t>(request.args[layout->outputArg]);
  }
  return 0;
}

size_t EncodeRequest(const Request &request, uint8_t *out, size_t capacity) {
  if (!RequestKeepsLayout(request)) return 0;
  Writer w(out, capacity);
  WriteHeader(w, request.call, request.sequence, kRequestFixedBytes + request.dataLength);
  w.U64(request.handle);
  w.U32(request.flags);
  w.U32(request.statusWord);
  for (int32_t arg : request.args) w.U32(static_cast<uint32_t>(arg));
  w.U32(request.dataLength);
  w.Bytes(request.data, request.dataLength);
  return w.Done();
}

bool DecodeRequest(const uint8_t *message, size_t length, Request *request) {
  if (length < kHeaderBytes || length > kMessageMax) return false;
  Reader r(message, length);
  Request decoded;
  uint16_t call = 0;
  if (!ReadHeader(r, length, &call, &decoded.sequence) || LayoutOf(call) == nullptr) return false;
  decoded.call = static_cast<Call>(call);
  decoded.handle = r.U64();
  decoded.flags = r.U32();
  const uint32_t statusWord = r.U32();
  for (int32_t &arg : decoded.args) arg = static_cast<int32_t>(r.U32());
  decoded.dataLength = r.U32();
  if (r.Failed() || statusWord > 0xFFFF || decoded.dataLength > kDataMax) return false;
  decoded.statusWord = static_cast<uint16_t>(statusWord);
  if (!r.Bytes(decoded.data, decoded.dataLength) || !r.Whole()) return false;
  if (!RequestKeepsLayout(decoded)) return false;
  *request = decoded;
  return true;
}

size_t EncodeAnswer(const Answer &answer, uint8_t *out, size_t capacity) {
  if (LayoutOf(static_cast<uint16_t>(answer.call)) == nullptr || answer.dataLength > kDataMax) return 0;
  Writer w(out, capacity);
  WriteHeader(w, answer.call, answer.sequence, kAnswerFixedBytes + answer.dataLength);
  w.U32(static_cast<uint32_t>(answer.result));
  w.U32(answer.statusWord);
  w.U64(answer.value);
  w.U32(static_cast<uint32_t>(answer.count));
  w.U32(answer.dataLength);
  w.Bytes(answer.data, answer.dataLength);
  return w.Done();
}

bool DecodeAnswer(const uint8_t *message, size_t length, const Request &request, Answer *answer) {
  const Layout *layout = LayoutOf(static_cast<uint16_t>(request.call));
  if (layout == nullptr || length < kHeaderBytes || length > kMessageMax) return false;
  Reader r(message, length);
  Answer decoded;
  uint16_t call = 0;
  if (!ReadHeader(r, length, &call, &decoded.sequence)) return false;
  if (call != static_cast<uint16_t>(request.call) || decoded.sequence != request.sequence) return false;
  decoded.call = request.call;
  decoded.result = static_cast<int32_t>(r.U32());
  const uint32_t statusWord = r.U32();
  decoded.value = r.U64();
  decoded.count = static_cast<int32_t>(r.U32());
  decoded.dataLength = r.U32();
  if (r.Failed() || statusWord > 0xFFFF) return false;
  decoded.statusWord = static_cast<uint16_t>(statusWord);
  // The caller's buffer decides: exactly its output for a fixed one, at
  // most its capacity for a text.
  const uint32_t expected = AnswerDataLength(request);
  const bool fits = layout->output == Output::kUpToArg ? decoded.dataLength <= expected : decoded.dataLength == expected;
  if (!fits || decoded.dataLength > kDataMax) return false;
  if (!r.Bytes(decoded.data, decoded.dataLength) || !r.Whole()) return false;
  *answer = decoded;
  return true;
}

}  // namespace qk::bridge

// libFuzzer: the decoders of both ends of the bridge's channel. The input's
// first byte chooses the end. The bridge's end: a message that
// DecodeRequest accepts keeps its call's layout, encodes again to the same
// bytes, and asks for no output past the vendor interface's buffers. The
// library's end: the input's next bytes are a request (its call, sequence
// and output length), the rest an answer to it; an answer that DecodeAnswer
// accepts carries no more than the caller's buffer holds, and one refused
// leaves the answer untouched.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/bridge_messages.h"

using namespace qk::bridge;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void BridgeEnd(const uint8_t *data, size_t size) {
  Request request;
  if (!DecodeRequest(data, size, &request)) return;
  Check(request.dataLength <= kDataMax);
  Check(AnswerDataLength(request) <= kDataMax);
  uint8_t again[kMessageMax];
  const size_t length = EncodeRequest(request, again, sizeof again);
  Check(length == size && std::memcmp(again, data, size) == 0);
}

// A request the library could send, chosen by the input: a call and its
// output length.
Request RequestFrom(uint8_t call, uint8_t output, uint32_t sequence) {
  Request r;
  r.call = static_cast<Call>(1 + call % kLastCall);
  r.sequence = sequence;
  r.handle = r.call == Call::kHello || r.call == Call::kOpen || r.call == Call::kGetReaderList ? 0 : 1;
  const uint32_t count = 1u + output % 128u;
  switch (r.call) {
    case Call::kReadBinary: r.args[4] = static_cast<int32_t>(count); break;
    case Call::kGetChallenge: r.args[0] = static_cast<int32_t>(1 + count % kChallengeMax); break;
    case Call::kGetDeviceName: r.args[0] = static_cast<int32_t>(count * 2); break;
    case Call::kHello: r.args[1] = static_cast<int32_t>(count * 2); break;
    default: break;
  }
  return r;
}

void LibraryEnd(const uint8_t *data, size_t size) {
  if (size < 6) return;
  uint32_t sequence = 0;
  std::memcpy(&sequence, data + 2, 4);
  const Request request = RequestFrom(data[0], data[1], sequence);
  Answer answer;
  answer.count = 0x5A5A;
  if (!DecodeAnswer(data + 6, size - 6, request, &answer)) {
    Check(answer.count == 0x5A5A && answer.dataLength == 0);
    return;
  }
  Check(answer.call == request.call && answer.sequence == request.sequence);
  Check(answer.dataLength <= AnswerDataLength(request));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    BridgeEnd(data + 1, size - 1);
  } else {
    LibraryEnd(data + 1, size - 1);
  }
  return 0;
}

// The messages between the 64-bit DLL and the bridge: every call's request
// and answer go through both ends intact, and each end refuses what breaks a
// call's layout, above all a length past the vendor interface's buffers.
#include "platform/bridge_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qk::bridge {
namespace {

// One well-formed request of each call, with its output length.
struct CallCase {
  const char *name;
  Request request;
  // Number of data bytes the answer carries. AnswerDataLength must work it out from the request
  // alone.
  uint32_t output;
};

// Takes dataLength from the data itself, while a length among the arguments is the caller's to
// give; that is how a test can make the two disagree. Arguments not given keep Request's defaults.
// The caller must stay within the fixed arrays args and data, as neither copy checks.
Request Make(Call call, uint64_t handle, std::vector<int32_t> args, std::vector<uint8_t> data = {}) {
  Request r;
  r.call = call;
  r.sequence = 77;
  r.handle = handle;
  for (size_t i = 0; i < args.size(); ++i) r.args[i] = args[i];
  r.dataLength = static_cast<uint32_t>(data.size());
  // An empty vector may return a null data(), which memcpy must not be given even for 0 bytes.
  if (!data.empty()) std::memcpy(r.data, data.data(), data.size());
  return r;
}

// Where a call sends data, its length also stands among the arguments, as in {0, 6} with the
// 6-byte PIN, and the two must match. For the reads the output follows from an argument: 128 for
// read binary, 4 for the challenge.
std::vector<CallCase> Calls() {
  const std::vector<uint8_t> command(15, 0x84), fid = {0xDD, 0xFA}, pin(6, 0x31), change(13, 0x32),
      create(13, 0x01), chunk(128, 0x5A);
  // kInputAbsent tells a null data pointer apart from data that is merely empty, so selecting the
  // master file crosses as its own case.
  Request selectMaster = Make(Call::kSelectFile, 5, {0, 0, 0});
  selectMaster.flags = kInputAbsent;
  Request changePin = Make(Call::kChangePin, 5, {0, 13}, change);
  changePin.statusWord = 0;
  return {
      {"hello", Make(Call::kHello, 0, {4242, 256}), 256},
      {"transmit", Make(Call::kTransmit, 5, {15}, command), kTransmitResponseBytes},
      {"reset", Make(Call::kReset, 5, {}), kRecordBytes},
      {"open", Make(Call::kOpen, 0, {3}), 0},
      {"close", Make(Call::kClose, 5, {}), 0},
      {"change pin", changePin, 0},
      {"create file", Make(Call::kCreateFile, 5, {3, 13}, create), 0},
      {"file info", Make(Call::kGetFileInfo, 5, {}), kRecordBytes},
      {"challenge", Make(Call::kGetChallenge, 5, {4}), 4},
      {"read binary", Make(Call::kReadBinary, 5, {0, 1, 0x80, 0, 128}), 128},
      {"select file", Make(Call::kSelectFile, 5, {1, 0, 2}, fid), 0},
      {"select master file", selectMaster, 0},
      {"update binary", Make(Call::kUpdateBinary, 5, {0, 0, 2, 128}, chunk), 0},
      {"verify pin", Make(Call::kVerifyPin, 5, {0, 6}, pin), 0},
      {"device info", Make(Call::kGetDeviceInfo, 5, {}), kRecordBytes},
      {"erase df", Make(Call::kEraseDf, 5, {}), 0},
      {"serial", Make(Call::kGetSerial, 5, {}), kRecordBytes},
      {"authenticate", Make(Call::kAuthenticate, 5, {}), 0},
      {"device name", Make(Call::kGetDeviceName, 5, {256}), 256},
      {"reader list", Make(Call::kGetReaderList, 0, {-1, 0}), 0},
      {"destroy reader list", Make(Call::kDestroyReaderList, 9, {}), 0},
  };
}

// Starts with room for the largest message and shrinks to the length EncodeRequest returns. A
// refusal returns 0 and so gives an empty vector, which the tests check before they decode.
std::vector<uint8_t> Encoded(const Request &r) {
  std::vector<uint8_t> out(kMessageMax);
  out.resize(EncodeRequest(r, out.data(), out.size()));
  return out;
}

// Copies call and sequence so that the answer matches its request, and fills the other fields with
// values that show losses: a negative result, and a 64-bit value whose halves differ. The data
// length is free, which lets the refusal tests build answers that do not fit.
Answer AnswerTo(const Request &r, uint32_t dataLength) {
  Answer a;
  a.call = r.call;
  a.sequence = r.sequence;
  a.result = -7;
  a.statusWord = 0x6A82;
  a.value = 0x1234'5678'9ABC'DEF0ull;
  a.count = 3;
  a.dataLength = dataLength;
  for (uint32_t i = 0; i < dataLength; ++i) a.data[i] = static_cast<uint8_t>(i * 7);
  return a;
}

std::vector<uint8_t> Encoded(const Answer &a) {
  std::vector<uint8_t> out(kMessageMax);
  out.resize(EncodeAnswer(a, out.data(), out.size()));
  return out;
}

TEST(BridgeMessages, EveryCallCrossesBothEndsIntact) {
  for (const CallCase &c : Calls()) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> message = Encoded(c.request);
    ASSERT_FALSE(message.empty());
    Request decoded;
    ASSERT_TRUE(DecodeRequest(message.data(), message.size(), &decoded));
    EXPECT_EQ(decoded.call, c.request.call);
    EXPECT_EQ(decoded.sequence, c.request.sequence);
    EXPECT_EQ(decoded.handle, c.request.handle);
    EXPECT_EQ(decoded.flags, c.request.flags);
    EXPECT_EQ(decoded.statusWord, c.request.statusWord);
    EXPECT_EQ(0, std::memcmp(decoded.args, c.request.args, sizeof decoded.args));
    ASSERT_EQ(decoded.dataLength, c.request.dataLength);
    EXPECT_EQ(0, std::memcmp(decoded.data, c.request.data, decoded.dataLength));
    // Computed from the decoded request, as the bridge has nothing else to tell it how much output
    // the call produces.
    EXPECT_EQ(AnswerDataLength(decoded), c.output);

    const Answer answer = AnswerTo(decoded, c.output);
    const std::vector<uint8_t> answered = Encoded(answer);
    ASSERT_FALSE(answered.empty());
    Answer back;
    // Checked against the request as first built, not the decoded copy: the sender judges an
    // answer by what it asked for.
    ASSERT_TRUE(DecodeAnswer(answered.data(), answered.size(), c.request, &back));
    EXPECT_EQ(back.result, -7);
    EXPECT_EQ(back.statusWord, 0x6A82);
    EXPECT_EQ(back.value, answer.value);
    EXPECT_EQ(back.count, 3);
    ASSERT_EQ(back.dataLength, c.output);
    EXPECT_EQ(0, std::memcmp(back.data, answer.data, c.output));
  }
}

// Requests past the vendor interface's buffers, or off their call's
// layout: the library does not send them, and the bridge refuses them as
// they arrive.
TEST(BridgeMessages, RequestsOffTheirLayoutAreRefusedAtBothEnds) {
  struct Broken {
    const char *name;
    Request request;
  };
  // Well formed but for the flag: it claims there was no data pointer, yet two bytes follow.
  Request inputAbsentWithData = Make(Call::kSelectFile, 5, {1, 0, 2}, {0xAD, 0x01});
  inputAbsentWithData.flags = kInputAbsent;
  Request unknownFlag = Make(Call::kClose, 5, {});
  unknownFlag.flags = 8;
  // The argument announces 6 bytes and the data holds 3.
  Request lengthDisagrees = Make(Call::kVerifyPin, 5, {0, 6}, {1, 2, 3});
  const Broken broken[] = {
      {"read of 129 bytes", Make(Call::kReadBinary, 5, {0, 0, 0, 0, 129})},
      {"read of no bytes", Make(Call::kReadBinary, 5, {0, 0, 0, 0, 0})},
      {"read of a negative count", Make(Call::kReadBinary, 5, {0, 0, 0, 0, -1})},
      {"update of 129 bytes", Make(Call::kUpdateBinary, 5, {0, 0, 0, 129}, std::vector<uint8_t>(129))},
      {"transmit past a short command",
       Make(Call::kTransmit, 5, {262}, std::vector<uint8_t>(262))},
      {"create data of 12 bytes", Make(Call::kCreateFile, 5, {3, 12}, std::vector<uint8_t>(12))},
      {"pin of 33 bytes", Make(Call::kVerifyPin, 5, {0, 33}, std::vector<uint8_t>(33))},
      {"pin length unlike its data", lengthDisagrees},
      {"device name past 256", Make(Call::kGetDeviceName, 5, {257})},
      {"challenge past 64", Make(Call::kGetChallenge, 5, {65})},
      {"card call without a handle", Make(Call::kReset, 0, {})},
      {"open naming a handle", Make(Call::kOpen, 5, {0})},
      {"an argument the call does not have", Make(Call::kClose, 5, {1})},
      {"no data pointer, yet data", inputAbsentWithData},
      {"an unknown flag", unknownFlag},
  };
  for (const Broken &b : broken) {
    SCOPED_TRACE(b.name);
    // Larger than any message, so a return of 0 means that the layout was refused and not that
    // room ran out.
    uint8_t out[kMessageMax + 64];
    EXPECT_EQ(0u, EncodeRequest(b.request, out, sizeof out));
  }
  // The same requests written by a hand that ignores the layout reach the
  // bridge's decoder: take a well-formed message and bend one field.
  const Request good = Make(Call::kReadBinary, 5, {0, 0, 0, 0, 128});
  const std::vector<uint8_t> message = Encoded(good);
  ASSERT_FALSE(message.empty());
  Request decoded;
  ASSERT_TRUE(DecodeRequest(message.data(), message.size(), &decoded));
  struct Bend {
    const char *name;
    // Counted from the start of the message, header included.
    size_t offset;
    uint8_t value;
  };
  // The arguments start 16 bytes into the payload and take 4 bytes each. The fifth, the read
  // count, is thus at args + 16, and the data length follows the five at args + 20.
  const size_t args = kHeaderBytes + 16;
  // Each row sets one byte. The count rows change the low byte of 128, giving 129 or 0. The status
  // word row sets the third byte of a 32-bit field, which makes the value 65536, one more than 16
  // bits can hold.
  const Bend bends[] = {
      {"magic", 0, 0x00},
      {"version", 4, 2},
      {"call 0", 6, 0},
      {"call past the last", 6, kLastCall + 1},
      {"payload length", 12, 0x30},
      {"count 129", args + 16, 129},
      {"count 0", args + 16, 0},
      {"data length", args + 20, 1},
      {"status word past 16 bits", kHeaderBytes + 14, 1},
  };
  for (const Bend &b : bends) {
    SCOPED_TRACE(b.name);
    // A fresh copy for every row, so that exactly one field is wrong and a refusal can be put down
    // to it.
    std::vector<uint8_t> bent = message;
    bent[b.offset] = b.value;
    EXPECT_FALSE(DecodeRequest(bent.data(), bent.size(), &decoded));
  }
  // The size must match exactly: one byte missing and one byte extra are both refused, and so are
  // 3 bytes, too few even to reach the version field at offset 4.
  EXPECT_FALSE(DecodeRequest(message.data(), message.size() - 1, &decoded));
  std::vector<uint8_t> longer = message;
  longer.push_back(0);
  EXPECT_FALSE(DecodeRequest(longer.data(), longer.size(), &decoded));
  EXPECT_FALSE(DecodeRequest(message.data(), 3, &decoded));
}

// The library reads the bridge's answers as a hostile card's: one that
// carries more (or, for a fixed buffer, less) than the caller's buffer, or
// answers another request, is no answer.
TEST(BridgeMessages, AnswersThatDoNotFitTheirRequestAreRefused) {
  const Request read = Make(Call::kReadBinary, 5, {0, 0, 0, 0, 16});
  const Request name = Make(Call::kGetDeviceName, 5, {32});
  const Request close = Make(Call::kClose, 5, {});
  struct Hostile {
    const char *name;
    // Points to one of the three requests above, which outlive the table.
    const Request *request;
    Answer answer;
  };
  // Length and call are right here and only the sequence differs, 78 against 77. The next answer
  // likewise differs only in its call.
  Answer otherSequence = AnswerTo(read, 16);
  otherSequence.sequence = 78;
  Answer otherCall = AnswerTo(read, 16);
  otherCall.call = Call::kGetSerial;
  const Hostile hostile[] = {
      {"read answered with 17 bytes", &read, AnswerTo(read, 17)},
      {"read answered with 15 bytes", &read, AnswerTo(read, 15)},
      {"read answered with the largest message", &read, AnswerTo(read, kDataMax)},
      {"name longer than its capacity", &name, AnswerTo(name, 33)},
      {"close answered with data", &close, AnswerTo(close, 1)},
      {"another request's sequence", &read, otherSequence},
      {"another call's answer", &read, otherCall},
  };
  for (const Hostile &h : hostile) {
    SCOPED_TRACE(h.name);
    const std::vector<uint8_t> message = Encoded(h.answer);
    // EncodeAnswer does not know the request, so these answers encode without complaint. The
    // refusal has to come from DecodeAnswer, which compares them with what was asked.
    ASSERT_FALSE(message.empty());
    Answer decoded;
    EXPECT_FALSE(DecodeAnswer(message.data(), message.size(), *h.request, &decoded));
  }
  // A shorter name than the capacity is an answer.
  const std::vector<uint8_t> shortName = Encoded(AnswerTo(name, 5));
  Answer decoded;
  // A device name may use less than its capacity of 32, whereas the 16-byte read above is refused
  // at 15 bytes: its buffer must be filled exactly.
  EXPECT_TRUE(DecodeAnswer(shortName.data(), shortName.size(), name, &decoded));
  EXPECT_EQ(decoded.dataLength, 5u);
  // Cut short, or longer than its payload says.
  const std::vector<uint8_t> good = Encoded(AnswerTo(read, 16));
  EXPECT_FALSE(DecodeAnswer(good.data(), good.size() - 1, read, &decoded));
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  EXPECT_FALSE(DecodeAnswer(longer.data(), longer.size(), read, &decoded));
  // Data longer than any message never encodes.
  Answer tooLong = AnswerTo(read, 0);
  // Raised after the answer is built, because AnswerTo would otherwise fill that many bytes of
  // data.
  tooLong.dataLength = kDataMax + 1;
  uint8_t out[kMessageMax];
  EXPECT_EQ(0u, EncodeAnswer(tooLong, out, sizeof out));
}

TEST(BridgeMessages, EncodingNeverWritesPastItsRoom) {
  const Request r = Make(Call::kUpdateBinary, 5, {0, 0, 0, 128}, std::vector<uint8_t>(128, 0xEE));
  const std::vector<uint8_t> whole = Encoded(r);
  ASSERT_FALSE(whole.empty());
  // Eight extra bytes of 0xCC follow the message. The payload is 0xEE, so a stray copy of it would
  // show.
  std::vector<uint8_t> room(whole.size() + 8, 0xCC);
  EXPECT_EQ(0u, EncodeRequest(r, room.data(), whole.size() - 1));
  // Begins at the last byte of the full message, the first one outside the room that was stated,
  // and runs through the extra bytes. None of them may change although the buffer really has space
  // there.
  for (size_t i = whole.size() - 1; i < room.size(); ++i) EXPECT_EQ(room[i], 0xCC) << i;
}

}  // namespace
}  // namespace qk::bridge

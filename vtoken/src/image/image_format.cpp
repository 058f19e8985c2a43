#include "image/image_format.h"

#include <cstring>
#include <string_view>

#include "common/bytes.h"
#include "vtoken_layout.h"

namespace vt {

namespace {

const char kMagic1[] = "qk-vtoken-image 1";
const char kMagic2[] = "qk-vtoken-image 2";
const char kGenerationWord[] = "generation ";
constexpr size_t kDataLineBytes = 32;  // bytes per "data" line written
constexpr size_t kDataLineMax = 64;    // bytes per "data" line accepted
constexpr size_t kZeroRunMin = 16;     // shorter runs of zeros stay in data lines

// ---- writing ---------------------------------------------------------------

// Each byte's two upper-case hex digits, so that a byte costs one copy.
struct HexPairs {
  char pairs[256][2];
  HexPairs() {
    static const char kDigits[] = "0123456789ABCDEF";
    for (int b = 0; b < 256; ++b) {
      pairs[b][0] = kDigits[b >> 4];
      pairs[b][1] = kDigits[b & 0x0F];
    }
  }
};
const HexPairs kHex;

// Builds one line at a time in a buffer of its own, then appends it whole.
class LineWriter {
 public:
  explicit LineWriter(std::string &out) : out_(out) {}
  LineWriter &Indent(uint32_t depth) {
    std::memset(p_, ' ', 2 * depth);
    p_ += 2 * depth;
    return *this;
  }
  LineWriter &Text(const char *s) { return Text(s, std::strlen(s)); }
  LineWriter &Text(const char *s, size_t n) {
    std::memcpy(p_, s, n);
    p_ += n;
    return *this;
  }
  LineWriter &Hex(const uint8_t *data, size_t n) {
    for (size_t i = 0; i < n; ++i, p_ += 2) std::memcpy(p_, kHex.pairs[data[i]], 2);
    return *this;
  }
  LineWriter &Decimal(uint32_t v) {
    char digits[10];
    size_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (n > 0) *p_++ = digits[--n];
    return *this;
  }
  void End() {
    *p_++ = '\n';
    out_.append(line_, static_cast<size_t>(p_ - line_));
    p_ = line_;
  }

 private:
  std::string &out_;
  // The longest line written: 2 * 8 spaces of indentation, a data line of
  // 32 bytes, a device name of 255 characters, the 64-byte device info.
  char line_[kMaxImageLine];
  char *p_ = line_;
};

void AppendNodeHeader(LineWriter &w, uint32_t depth, const FileNode &node) {
  uint8_t b[4];
  PutBe16(b, node.fid);
  PutBe16(b + 2, node.size);
  w.Indent(depth).Text(node.isDf ? "df " : "ef ").Hex(b, 2).Text(" ").Hex(b + 2, 2).Text(" ");
  w.Hex(node.attrs.data(), node.attrs.size()).End();
}

template <size_t N>
void AppendSecret(LineWriter &w, uint32_t depth, const char *word, const SecretRecord<N> &r) {
  w.Indent(depth).Text(word).Text(" ").Hex(r.value.data(), N).Text(" ").Decimal(r.triesLeft).Text(" ");
  w.Decimal(r.maxTries).End();
}

void AppendContent(LineWriter &w, uint32_t depth, const std::vector<uint8_t> &content) {
  size_t i = 0;
  const size_t n = content.size();
  const uint8_t *c = content.data();
  while (i < n) {
    size_t run = 0;
    while (i + run < n && c[i + run] == 0) ++run;
    if (run >= kZeroRunMin || (run > 0 && i + run == n)) {
      w.Indent(depth).Text("zeros ").Decimal(static_cast<uint32_t>(run)).End();
      i += run;
      continue;
    }
    // A data line stops where a long run of zeros, or the final zeros, begin.
    size_t end = i;
    while (end < n && end - i < kDataLineBytes) {
      if (c[end] == 0) {
        size_t z = 0;
        while (end + z < n && c[end + z] == 0 && z < kZeroRunMin) ++z;
        if (z >= kZeroRunMin || end + z == n) break;
      }
      ++end;
    }
    w.Indent(depth).Text("data ").Hex(c + i, end - i).End();
    i = end;
  }
}

void AppendNode(LineWriter &w, uint32_t depth, const FileNode &node) {
  AppendNodeHeader(w, depth, node);
  if (node.isDf) {
    if (node.userPin) AppendSecret(w, depth + 1, "user-pin", *node.userPin);
    if (node.soKey) AppendSecret(w, depth + 1, "so-key", *node.soKey);
    for (const auto &child : node.children) AppendNode(w, depth + 1, child);
  } else {
    AppendContent(w, depth + 1, node.content);
  }
  w.Indent(depth).Text("end").End();
}

// Room for the text: about two characters per content byte and a line per
// 32 bytes, so that appending rarely moves the text.
size_t SizeHint(const FileNode &node) {
  size_t n = 64;
  if (!node.isDf) return n + node.content.size() * 2 + node.content.size() / 2;
  for (const auto &child : node.children) n += SizeHint(child);
  return n + 128;
}

void PutGeneration(uint8_t out[8], uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
}

uint64_t GetGeneration(const uint8_t in[8]) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | in[i];
  return v;
}

// ---- reading ---------------------------------------------------------------

class Parser {
 public:
  Parser(const std::string &text, std::string *error) : text_(text), error_(error) {}

  bool Parse(TokenImage &image, uint64_t &generation) {
    if (text_.size() > kMaxImageFileSize) return Fail("file too large");
    generation = 0;
    if (!Next() || (line_ != kMagic1 && line_ != kMagic2)) return Fail("not a token image of version 1 or 2");
    if (line_ == kMagic2) {
      uint8_t g[8];
      if (!Next() || !Word("generation") || !HexField(rest_, g, 8)) return Fail("expected generation with 8 bytes");
      generation = GetGeneration(g);
    }
    uint8_t plug[8];
    if (!Next() || !Word("plugged") || !HexField(rest_, plug, 8)) return Fail("expected plugged");
    image.plugId = GetGeneration(plug);
    if (!Next() || !Word("device-info") || !HexField(rest_, image.deviceInfo.data(), layout::kDeviceInfoSize))
      return Fail("expected device-info with 64 bytes");
    if (!Next() || !Word("serial") || !HexField(rest_, image.serial.data(), 4))
      return Fail("expected serial with 4 bytes");
    if (!Next() || !Word("device-name")) return Fail("expected device-name");
    const std::string name(rest_);
    if (!IsValidDeviceName(name.c_str()) || std::strlen(name.c_str()) != name.size())
      return Fail("device name not printable or too long");
    image.deviceName = name;
    if (!Next() || !Word("df")) return Fail("expected the master file");
    if (!NodeHeader(image.mf, true)) return false;
    if (image.mf.fid != layout::kMasterFileFid) return Fail("master file must be 3F00");
    nodes_ = 1;
    if (!DfBody(image.mf, 0)) return false;
    if (pos_ != text_.size()) {
      ++lineNo_;
      return Fail("text after the master file");
    }
    return true;
  }

 private:
  bool Fail(const char *what) {
    if (error_ != nullptr) *error_ = "line " + std::to_string(lineNo_) + ": " + (lineProblem_ ? lineProblem_ : what);
    return false;
  }

  // Takes the next line (without its end, leading indentation dropped). A
  // line that is too long or has no end is the line that fails.
  bool Next() {
    ++lineNo_;
    if (pos_ >= text_.size()) {
      lineProblem_ = "the file ends here (a cut file?)";
      return false;
    }
    size_t eol = text_.find('\n', pos_);
    if (eol == std::string::npos) {  // every line ends with a newline
      lineProblem_ = "the last line has no end (a cut file?)";
      return false;
    }
    size_t end = eol;
    if (end > pos_ && text_[end - 1] == '\r') --end;
    if (end - pos_ > kMaxImageLine) {
      lineProblem_ = "line longer than 512 characters";
      return false;
    }
    size_t start = pos_;
    while (start < end && text_[start] == ' ') ++start;
    line_ = std::string_view(text_.data() + start, end - start);
    pos_ = eol + 1;
    return true;
  }

  // Splits off the first word; `rest_` gets what follows its single space.
  bool Word(const char *word) {
    const size_t n = std::strlen(word);
    if (line_.compare(0, n, word) != 0) return false;
    if (line_.size() == n) {
      rest_ = std::string_view();
      return true;
    }
    // One space, then something: a line never ends in a lone space.
    if (line_[n] != ' ' || line_.size() == n + 1) return false;
    rest_ = line_.substr(n + 1);
    return true;
  }

  static bool HexField(std::string_view field, uint8_t *out, size_t length) {
    return DecodeHex(field.data(), field.size(), out, length);
  }

  // A decimal number of at most 5 digits, no sign, no leading zero.
  static bool Decimal(std::string_view field, uint32_t &value) {
    if (field.empty() || field.size() > 5 || (field.size() > 1 && field[0] == '0')) return false;
    value = 0;
    for (char c : field) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return true;
  }

  // "FID SIZE ATTRS" after df/ef.
  bool NodeHeader(FileNode &node, bool isDf) {
    node.isDf = isDf;
    uint8_t b[4];
    if (rest_.size() != 4 + 1 + 4 + 1 + 18 || rest_[4] != ' ' || rest_[9] != ' ' ||
        !DecodeHex(rest_.data(), 4, b, 2) || !DecodeHex(rest_.data() + 5, 4, b + 2, 2) ||
        !DecodeHex(rest_.data() + 10, 18, node.attrs.data(), node.attrs.size()))
      return Fail("expected FID, size and 9 attribute bytes");
    node.fid = GetBe16(b);
    node.size = GetBe16(b + 2);
    return true;
  }

  template <size_t N>
  bool Secret(SecretRecord<N> &r) {
    const size_t s1 = rest_.find(' ');
    const size_t s2 = s1 == std::string_view::npos ? s1 : rest_.find(' ', s1 + 1);
    uint32_t left = 0, max = 0;
    if (s2 == std::string_view::npos || !DecodeHex(rest_.data(), s1, r.value.data(), N) ||
        !Decimal(rest_.substr(s1 + 1, s2 - s1 - 1), left) || !Decimal(rest_.substr(s2 + 1), max))
      return Fail("expected value, tries left and maximum tries");
    if (max < 1 || max > kMaxTries || left > max) return Fail("tries out of range");
    r.triesLeft = static_cast<uint8_t>(left);
    r.maxTries = static_cast<uint8_t>(max);
    return true;
  }

  bool DfBody(FileNode &df, uint32_t depth) {
    if (!Next()) return Fail("unexpected end of file");
    if (Word("user-pin")) {
      UserPinRecord r;
      if (!Secret(r)) return false;
      df.userPin = r;
      if (!Next()) return Fail("unexpected end of file");
    }
    if (Word("so-key")) {
      SoKeyRecord r;
      if (!Secret(r)) return false;
      df.soKey = r;
      if (!Next()) return Fail("unexpected end of file");
    }
    while (true) {
      if (Word("end")) {
        if (!rest_.empty()) return Fail("text after end");
        return true;
      }
      bool isDf = Word("df");
      if (!isDf && !Word("ef")) return Fail("expected df, ef or end");
      if (depth + 1 > kMaxDepth) return Fail("files nested too deep");
      if (df.children.size() >= kMaxChildren || ++nodes_ > kMaxNodes) return Fail("too many files");
      FileNode child;
      if (!NodeHeader(child, isDf)) return false;
      if (child.fid == layout::kMasterFileFid || child.fid == kReservedFid) return Fail("reserved FID");
      if (df.Child(child.fid) != nullptr) return Fail("FID twice in one DF");
      if (child.size > df.FreeSpace()) return Fail("files larger than their DF");
      if (isDf ? !DfBody(child, depth + 1) : !EfBody(child)) return false;
      df.children.push_back(std::move(child));
      if (!Next()) return Fail("unexpected end of file");
    }
  }

  bool EfBody(FileNode &ef) {
    ef.content.reserve(ef.size);
    while (true) {
      if (!Next()) return Fail("unexpected end of file");
      if (Word("end")) {
        if (!rest_.empty()) return Fail("text after end");
        if (ef.content.size() != ef.size) return Fail("content shorter than the file");
        return true;
      }
      if (Word("data")) {
        const size_t n = rest_.size() / 2;
        if (n == 0 || n > kDataLineMax || ef.content.size() + n > ef.size) return Fail("bad data line");
        uint8_t buf[kDataLineMax];
        if (!HexField(rest_, buf, n)) return Fail("bad data line");
        ef.content.insert(ef.content.end(), buf, buf + n);
      } else if (Word("zeros")) {
        uint32_t n = 0;
        if (!Decimal(rest_, n) || n == 0 || ef.content.size() + n > ef.size) return Fail("bad zeros line");
        ef.content.insert(ef.content.end(), n, 0);
      } else {
        return Fail("expected data, zeros or end");
      }
    }
  }

  const std::string &text_;
  std::string *error_;
  size_t pos_ = 0;
  uint32_t lineNo_ = 0;
  uint32_t nodes_ = 0;
  std::string_view line_;
  std::string_view rest_;
  const char *lineProblem_ = nullptr;  // why Next() failed, when a line was there
};

}  // namespace

std::string SerializeImage(const TokenImage &image, uint64_t generation) {
  std::string out;
  out.reserve(512 + image.deviceName.size() + SizeHint(image.mf));
  LineWriter w(out);
  uint8_t stamp[8];
  w.Text(kMagic2).End();
  PutGeneration(stamp, generation);
  w.Text(kGenerationWord).Hex(stamp, 8).End();
  PutGeneration(stamp, image.plugId);
  w.Text("plugged ").Hex(stamp, 8).End();
  w.Text("device-info ").Hex(image.deviceInfo.data(), image.deviceInfo.size()).End();
  w.Text("serial ").Hex(image.serial.data(), image.serial.size()).End();
  w.Text("device-name");
  if (!image.deviceName.empty()) w.Text(" ").Text(image.deviceName.data(), image.deviceName.size());
  w.End();
  AppendNode(w, 0, image.mf);
  return out;
}

bool ParseImage(const std::string &text, TokenImage &image, std::string *error, uint64_t *generation) {
  image = TokenImage{};
  Parser parser(text, error);
  uint64_t g = 0;
  if (!parser.Parse(image, g)) return false;
  if (generation != nullptr) *generation = g;
  return true;
}

bool PeekGeneration(const char *head, size_t length, uint64_t &generation) {
  const size_t magic = sizeof kMagic2 - 1;
  const size_t word = sizeof kGenerationWord - 1;
  if (length < kImageHeadLength || std::memcmp(head, kMagic2, magic) != 0 || head[magic] != '\n' ||
      std::memcmp(head + magic + 1, kGenerationWord, word) != 0 || head[kImageHeadLength - 1] != '\n')
    return false;
  uint8_t g[8];
  if (!DecodeHex(head + magic + 1 + word, 16, g, 8)) return false;
  generation = GetGeneration(g);
  return true;
}

}  // namespace vt

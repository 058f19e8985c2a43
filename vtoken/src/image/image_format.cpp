#include "image/image_format.h"

#include <cstring>

#include "common/bytes.h"
#include "vtoken_layout.h"

namespace vt {

namespace {

const char kMagic[] = "qk-vtoken-image 1";
constexpr size_t kDataLineBytes = 32;  // bytes per "data" line written
constexpr size_t kDataLineMax = 64;    // bytes per "data" line accepted
constexpr size_t kZeroRunMin = 16;     // shorter runs of zeros stay in data lines

// ---- writing ---------------------------------------------------------------

void Indent(std::string &out, uint32_t depth) { out.append(2 * depth, ' '); }

void AppendFidSize(std::string &out, const char *word, const FileNode &node) {
  uint8_t b[4];
  PutBe16(b, node.fid);
  PutBe16(b + 2, node.size);
  out += word;
  out += ' ';
  AppendHex(out, b, 2);
  out += ' ';
  AppendHex(out, b + 2, 2);
  out += ' ';
  AppendHex(out, node.attrs.data(), node.attrs.size());
  out += '\n';
}

template <size_t N>
void AppendSecret(std::string &out, uint32_t depth, const char *word, const SecretRecord<N> &r) {
  Indent(out, depth);
  out += word;
  out += ' ';
  AppendHex(out, r.value.data(), N);
  out += ' ' + std::to_string(r.triesLeft) + ' ' + std::to_string(r.maxTries) + '\n';
}

void AppendContent(std::string &out, uint32_t depth, const std::vector<uint8_t> &content) {
  size_t i = 0;
  const size_t n = content.size();
  while (i < n) {
    size_t run = 0;
    while (i + run < n && content[i + run] == 0) ++run;
    if (run >= kZeroRunMin || (run > 0 && i + run == n)) {
      Indent(out, depth);
      out += "zeros " + std::to_string(run) + '\n';
      i += run;
      continue;
    }
    // A data line stops where a long run of zeros, or the final zeros, begin.
    size_t end = i;
    while (end < n && end - i < kDataLineBytes) {
      if (content[end] == 0) {
        size_t z = 0;
        while (end + z < n && content[end + z] == 0 && z < kZeroRunMin) ++z;
        if (z >= kZeroRunMin || end + z == n) break;
      }
      ++end;
    }
    Indent(out, depth);
    out += "data ";
    AppendHex(out, &content[i], end - i);
    out += '\n';
    i = end;
  }
}

void AppendNode(std::string &out, uint32_t depth, const FileNode &node) {
  Indent(out, depth);
  AppendFidSize(out, node.isDf ? "df" : "ef", node);
  if (node.isDf) {
    if (node.userPin) AppendSecret(out, depth + 1, "user-pin", *node.userPin);
    if (node.soKey) AppendSecret(out, depth + 1, "so-key", *node.soKey);
    for (const auto &c : node.children) AppendNode(out, depth + 1, c);
  } else {
    AppendContent(out, depth + 1, node.content);
  }
  Indent(out, depth);
  out += "end\n";
}

// ---- reading ---------------------------------------------------------------

class Parser {
 public:
  Parser(const std::string &text, std::string *error) : text_(text), error_(error) {}

  bool Parse(TokenImage &image) {
    if (text_.size() > kMaxImageFileSize) return Fail("file too large");
    if (!Next() || line_ != kMagic) return Fail("not a token image of version 1");
    if (!Next() || !Word("plugged") || !HexField(rest_, plugBytes_, 8)) return Fail("expected plugged");
    image.plugId = 0;
    for (uint8_t b : plugBytes_) image.plugId = (image.plugId << 8) | b;
    if (!Next() || !Word("device-info") || !HexField(rest_, image.deviceInfo.data(), layout::kDeviceInfoSize))
      return Fail("expected device-info with 64 bytes");
    if (!Next() || !Word("serial") || !HexField(rest_, image.serial.data(), 4))
      return Fail("expected serial with 4 bytes");
    if (!Next() || !Word("device-name")) return Fail("expected device-name");
    if (!IsValidDeviceName(rest_.c_str())) return Fail("device name not printable or too long");
    image.deviceName = rest_;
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
    if (error_ != nullptr) *error_ = "line " + std::to_string(lineNo_) + ": " + what;
    return false;
  }

  // Takes the next line (without its end, leading indentation dropped).
  bool Next() {
    if (pos_ >= text_.size()) return false;
    size_t eol = text_.find('\n', pos_);
    if (eol == std::string::npos) return false;  // every line ends with a newline
    size_t end = eol;
    if (end > pos_ && text_[end - 1] == '\r') --end;
    if (end - pos_ > kMaxImageLine) return false;
    size_t start = pos_;
    while (start < end && text_[start] == ' ') ++start;
    line_.assign(text_, start, end - start);
    pos_ = eol + 1;
    ++lineNo_;
    return true;
  }

  // Splits off the first word; `rest_` gets what follows its single space.
  bool Word(const char *word) {
    size_t n = std::strlen(word);
    if (line_.compare(0, n, word) != 0) return false;
    if (line_.size() == n) {
      rest_.clear();
      return true;
    }
    // One space, then something: a line never ends in a lone space.
    if (line_[n] != ' ' || line_.size() == n + 1) return false;
    rest_ = line_.substr(n + 1);
    return true;
  }

  static bool HexField(const std::string &field, uint8_t *out, size_t length) {
    return DecodeHex(field.data(), field.size(), out, length);
  }

  // A decimal number of at most 5 digits, no sign, no leading zero.
  static bool Decimal(const std::string &field, uint32_t &value) {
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
    size_t s1 = rest_.find(' ');
    size_t s2 = s1 == std::string::npos ? s1 : rest_.find(' ', s1 + 1);
    uint32_t left = 0, max = 0;
    if (s2 == std::string::npos || !DecodeHex(rest_.data(), s1, r.value.data(), N) ||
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
        size_t n = rest_.size() / 2;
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
  std::string line_;
  std::string rest_;
  uint8_t plugBytes_[8] = {};
};

}  // namespace

std::string SerializeImage(const TokenImage &image) {
  std::string out;
  out.reserve(4096);
  out += kMagic;
  out += '\n';
  uint8_t plug[8];
  for (int i = 0; i < 8; ++i) plug[i] = static_cast<uint8_t>(image.plugId >> (56 - 8 * i));
  out += "plugged ";
  AppendHex(out, plug, 8);
  out += "\ndevice-info ";
  AppendHex(out, image.deviceInfo.data(), image.deviceInfo.size());
  out += "\nserial ";
  AppendHex(out, image.serial.data(), image.serial.size());
  out += "\ndevice-name";
  if (!image.deviceName.empty()) out += ' ' + image.deviceName;
  out += '\n';
  AppendNode(out, 0, image.mf);
  return out;
}

bool ParseImage(const std::string &text, TokenImage &image, std::string *error) {
  image = TokenImage{};
  Parser parser(text, error);
  return parser.Parse(image);
}

}  // namespace vt

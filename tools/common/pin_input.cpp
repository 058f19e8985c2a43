/*
 * Gets one PIN from the source a request names and leaves it with the caller, who wipes it with
 * WipePin after use. ReadPin has ReadFromSource choose between environment, descriptor and
 * terminal; a source that was asked for and fails ends the attempt, with no fall back to the next.
 * The step that fails prints the message, and ReadPin then wipes whatever had been read.
 */
#include "pin_input.h"

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <io.h>
#else
#include <cerrno>

#include <unistd.h>
#endif

namespace tool_input {

namespace {

constexpr size_t kLineMax = 64;  // no PIN is that long

// One line, byte by byte, so that two PINs can come from the same
// descriptor. False at end of input with nothing read, or for a line longer
// than any PIN.
bool ReadLineFromFd(int fd, std::string *line) {
  line->clear();
  for (;;) {
    char c = 0;
#if defined(_WIN32)
    const int got = _read(fd, &c, 1);
#else
    const ssize_t got = read(fd, &c, 1);
    // An interrupted read is not the end of input: without this retry, the part of a PIN read so
    // far would be returned as a whole line.
    if (got < 0 && errno == EINTR) continue;
#endif
    if (got <= 0) return !line->empty();
    if (c == '\n') return true;
    // Dropped so that a line ending in CR LF gives the same PIN as one ending in LF.
    if (c != '\r') line->push_back(c);
    // 64 characters pass and the 65th fails; what was read stays in line until ReadPin wipes it.
    if (line->size() > kLineMax) return false;
  }
}

bool FromTerminal(const PinRequest &r, std::string *pin) {
  tool_term::Terminal own;
  // A terminal passed in stays open for the caller's next question, even if it is opened here,
  // while own is closed on return.
  tool_term::Terminal &terminal = r.terminal != nullptr ? *r.terminal : own;
  if (!terminal.IsOpen() && !terminal.Open()) {
    std::fprintf(stderr,
                 "%s: the %s is read from the terminal, and there is none: give it with --%s-env NAME (an "
                 "environment variable) or --%s-fd N (a line of a file descriptor)\n",
                 r.tool, r.label, r.role.c_str(), r.role.c_str());
    return false;
  }
  if (!terminal.ReadLine(r.prompt, true, kLineMax, pin)) {
    std::fprintf(stderr, "%s: no %s was entered\n", r.tool, r.label);
    return false;
  }
  if (!r.confirm) return true;
  std::string again;
  const std::string prompt = std::string(r.label) + " again: ";
  const bool ok = terminal.ReadLine(prompt.c_str(), true, kLineMax, &again);
  // Compared before the second entry is wiped. When they differ, pin still holds the first entry,
  // and ReadPin clears it.
  const bool same = ok && *pin == again;
  WipePin(&again);
  if (!ok) std::fprintf(stderr, "%s: the %s was not entered a second time\n", r.tool, r.label);
  if (ok && !same) std::fprintf(stderr, "%s: the two entries of the %s differ\n", r.tool, r.label);
  return same;
}

bool ReadFromSource(const PinRequest &r, std::string *pin) {
  if (r.fromEnv) {
    // A variable that is set but empty counts as a PIN of no characters, and kLineMax is not
    // applied to this source.
    const char *value = std::getenv(r.envName.c_str());
    if (value == nullptr) {
      std::fprintf(stderr,
                   "%s: the environment variable that --%s-env names is not set (its name is not shown, in case a "
                   "PIN was typed in its place)\n",
                   r.tool, r.role.c_str());
      return false;
    }
    *pin = value;
    return true;
  }
  if (r.fromFd) {
    if (r.fd < 0 || !ReadLineFromFd(r.fd, pin)) {
      std::fprintf(stderr, "%s: no %s could be read from the file descriptor that --%s-fd names\n", r.tool, r.label,
                   r.role.c_str());
      return false;
    }
    return true;
  }
  return FromTerminal(r, pin);
}

}  // namespace

bool ReadPin(const PinRequest &r, std::string *pin) {
  const bool ok = ReadFromSource(r, pin);
  if (!ok) WipePin(pin);  // a line cut off or not confirmed is no PIN
  return ok;
}

void WarnIfLongUserPin(const char *tool, const char *label, const std::string &pin) {
  constexpr size_t kCounted = 8;
  // Exactly 8 characters give no warning; 9 do.
  if (pin.size() <= kCounted) return;
  std::fprintf(stderr,
               "%s: warning: the %s has %u characters, but only the first %u count: any PIN that starts with the "
               "same %u characters verifies\n",
               tool, label, static_cast<unsigned>(pin.size()), static_cast<unsigned>(kCounted),
               static_cast<unsigned>(kCounted));
}

void WipePin(std::string *pin) {
  // Writes through a volatile pointer are kept by the compiler, which could otherwise drop them
  // because the string is cleared right after. The clearing comes last, as the loop needs the old
  // size.
  volatile char *p = pin->empty() ? nullptr : &(*pin)[0];
  for (size_t i = 0; i < pin->size(); ++i) p[i] = 0;
  pin->clear();
}

}  // namespace tool_input

// The qkey tool described once: its options and commands with the words of
// the help. The list of commands, each command's help and the usage line of
// a usage error all come from here (tools/common/command_line.h); the man
// page (qkey.1) and the bash completion follow it, and the command-line
// tests check that they do.
#include <initializer_list>

#include "command.h"
#include "commands.h"
#include "tool_version.h"

namespace qkey {

namespace {

using tool_cli::Command;
using tool_cli::Flag;
using tool_cli::Number;
using tool_cli::Secret;
using tool_cli::Text;

// The largest value of a signed 32-bit int, so that a descriptor number given to any of the
// --ROLE-fd options still fits the int that C file functions take.
constexpr uint32_t kMaxFd = 0x7FFFFFFF;
// The help of --timeout writes this limit out as 86400, so both have to change together.
// RunWatch's wait turns the seconds into pauses of 50 ms: 86400 s are 86400000 ms, or 1728000
// pauses, counted in 64 bits.
constexpr uint32_t kMaxTimeout = 86400;  // a day; 0 waits for ever

using Names = std::vector<const char *>;

// Builds a command's option list out of shared groups and names of its own, in the order given:
// Join({kDevice, kJson}) yields slot, device, json. Duplicates are not removed, so a name should
// stand in one part only. The result holds copies of the pointers, not of the characters, which is
// sound for string literals because they live as long as the program.
Names Join(std::initializer_list<Names> parts) {
  Names all;
  for (const Names &p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The two ways to name a token, as ResolveDevice reads them. A command that calls ResolveDevice
// needs this group in its entry; connect goes without it because its slot is an argument. The
// strings are option names without the dashes and must match the names defined in QkeyTool letter
// for letter.
const Names kDevice = {"slot", "device"};
// Given to the commands that have a result to print as an object. Commands such as check, create
// or verify-pin leave it out. The paragraph on --json in kNotes lists the commands by hand, so it
// has to follow when an entry gains or loses this group.
const Names kJson = {"json"};
// For write, read and delete, the commands whose file may ask for a PIN. Each role has three
// names: the with- flag asks for the PIN to be verified first, and the -env and -fd options say
// where it comes from. For the user PIN these are with-user-pin, pin-env and pin-fd. The help of
// create, exists and erase describes no such proof, and their entries do not take the group.
const Names kFilePins = {"with-user-pin", "pin-env", "pin-fd", "with-so-pin", "so-pin-env", "so-pin-fd"};

// One literal in pieces: the compiler joins neighbouring strings with nothing between them, so
// each piece that ends inside a sentence carries its own trailing space. The same holds for the
// other help texts here.
const char kPurpose[] =
    "Works on a QK token through QK_KeyDev: finds tokens, keeps files in the token's file store, verifies and "
    "changes PINs, publishes the token's certificates and watches the readers.";

// General help for rules that span several commands. ROLE stands for six names, and each has an
// -env and an -fd option in QkeyTool, twelve in all; a new role needs its name here as well. An
// empty line, written as two line breaks, parts the paragraphs. The text contains percent signs,
// in the Windows folder name, so it may be printed only as data and never used as a printf format.
// The doubled backslash there prints as one.
const char kNotes[] =
    "Most commands work on one token: --slot N (default 0) or --device ID, the DeviceId that 'qkey connect' and "
    "'qkey list' print. Numbers are decimal or 0x hexadecimal. FileIds are printed in the form they were given "
    "in.\n"
    "\n"
    "PINs are read at the terminal without echo (a new PIN twice), whatever the standard input carries, or for "
    "scripts from --ROLE-env NAME (an environment variable) or --ROLE-fd N (a line of a file descriptor), where "
    "ROLE is pin, so-pin, old-pin, new-pin, old-so-pin or new-so-pin; never from the argument list. Without a "
    "terminal a PIN must come from one of these options. Only the first 8 characters of a user PIN count. Under "
    "Wine started from a Unix shell, only descriptor 0 (the standard input) reaches qkey.exe, and the terminal "
    "only while the standard input is the terminal.\n"
    "\n"
    "--json prints each result as one JSON object on a line of its own (list, connect, serial, size, pin-info, "
    "free, exists, certs, register, unregister, and each change that watch reports); messages and errors go to "
    "the standard error.\n"
    "\n"
    "With the virtual token, its state is in the folder $QK_VTOKEN_DIR (by default ~/.local/share/qk-vtoken, on "
    "Windows %LOCALAPPDATA%\\qk-vtoken).";

// What write, read and delete say about PINs (a macro, so that read's help
// can go on from it as one literal).
#define QKEY_FILE_PIN_DETAILS                                                                                     \
  "Each qkey run is a process of its own, so a file whose access condition asks for a PIN needs that PIN "      \
  "verified in the same run: --with-user-pin (from the terminal, --pin-env or --pin-fd) or --with-so-pin (from " \
  "the terminal, --so-pin-env or --so-pin-fd)."
// The array serves write and delete, which have no more to say. Read cannot build on it, since
// only literals are joined at compile time, not arrays.
const char kFilePinDetails[] = QKEY_FILE_PIN_DETAILS;
// Read's own paragraph comes first, then an empty line, then the shared PIN text. The space
// between the closing quote and the macro name is needed: without it C++11 and later read the name
// as a suffix of the literal and the macro is not expanded.
const char kReadDetails[] =
    "The content is copied byte for byte. A file whose length changes while it is read is reported and not "
    "copied (exit 3).\n"
    "\n" QKEY_FILE_PIN_DETAILS;

}  // namespace

// Returns the one description of the tool, built on the first call and shared from then on. The
// first call has to come after this file's globals are set up, in practice from main or later:
// kDevice, kJson and kFilePins are vectors filled at program start, and a call from another file's
// global initialiser could find them still empty. The help texts are plain character arrays and do
// not depend on that order.
const tool_cli::Tool &QkeyTool() {
  // The options come first, then pairs of options that name two sources for the same thing, such
  // as slot and device, then the commands. A command entry reads: help group, name, argument
  // words, fewest and most arguments, options, summary, details, function. So write, with "FILEID
  // [FILE|-]", has 1 and 2, and create, with "FILEID SIZE", has 2 and 2. These are positional
  // values, so two swapped texts still compile. The commands rely on the limits: --slot ends at 3,
  // which lets ResolveDevice cast it to a signed number.
  static const tool_cli::Tool tool = {
      "qkey",
      QK_TOOLS_VERSION,
      kPurpose,
      {
          Number("slot", "N", 0, 3, "the token in slot N (0 to 3; default 0)"),
          Number("device", "ID", 1, 0xFFFFFFFFu, "the token whose DeviceId is ID, as connect or list prints it"),
          Flag("json", "print the result as one JSON object on a line"),
          Secret(Text("pin-env", "NAME", "the user PIN from the environment variable NAME")),
          Secret(Number("pin-fd", "N", 0, kMaxFd, "the user PIN from a line of file descriptor N")),
          Secret(Text("so-pin-env", "NAME", "the SO PIN from the environment variable NAME")),
          Secret(Number("so-pin-fd", "N", 0, kMaxFd, "the SO PIN from a line of file descriptor N")),
          Secret(Text("old-pin-env", "NAME", "the current user PIN from the environment variable NAME")),
          Secret(Number("old-pin-fd", "N", 0, kMaxFd, "the current user PIN from a line of file descriptor N")),
          Secret(Text("new-pin-env", "NAME", "the new user PIN from the environment variable NAME")),
          Secret(Number("new-pin-fd", "N", 0, kMaxFd, "the new user PIN from a line of file descriptor N")),
          Secret(Text("old-so-pin-env", "NAME", "the current SO PIN from the environment variable NAME")),
          Secret(Number("old-so-pin-fd", "N", 0, kMaxFd, "the current SO PIN from a line of file descriptor N")),
          Secret(Text("new-so-pin-env", "NAME", "the new SO PIN from the environment variable NAME")),
          Secret(Number("new-so-pin-fd", "N", 0, kMaxFd, "the new SO PIN from a line of file descriptor N")),
          Flag("with-user-pin", "verify the user PIN first, in the same run"),
          Flag("with-so-pin", "verify the SO PIN first, in the same run"),
          Text("read", "C", "who may read the file: free, so or user (default free)"),
          Text("write", "C", "who may write it: free, so or user (default free)"),
          Text("delete", "C", "who may delete it: free, so or user (default free)"),
          Flag("yes", "erase without asking (needed where there is no terminal to ask at)"),
          Flag("keep", "go on watching after the first change"),
          Number("timeout", "S", 0, kMaxTimeout,
                 "give up when S seconds pass without a change (at most 86400; 0, the default, waits for ever)"),
          Text("subject", "NAME", "only the certificates whose subject's display name is NAME"),
      },
      {},
      {
          {"slot", "device"},
          {"pin-env", "pin-fd"},
          {"so-pin-env", "so-pin-fd"},
          {"old-pin-env", "old-pin-fd"},
          {"new-pin-env", "new-pin-fd"},
          {"old-so-pin-env", "old-so-pin-fd"},
          {"new-so-pin-env", "new-so-pin-fd"},
      },
      {
          {"Tokens", "list", "", 0, 0, kJson,
           "list the four slots with each token's DeviceId and serial number, and the readers without a token",
           "A token that does not answer is listed with the library's result. The readers without a token are "
           "counted through the reader library (qkreader.dll); without it their number is not known.",
           RunList},
          {"Tokens", "connect", "SLOT", 1, 1, kJson, "print the DeviceId of the token in SLOT (0 to 3)",
           "The library keeps no connection: every command finds the token by its DeviceId again, so --device ID "
           "reaches the token in whatever slot it is now.",
           RunConnect},
          {"Tokens", "serial", "", 0, 0, Join({kDevice, kJson}), "print the token's serial number (8 hex digits)", "",
           RunSerial},
          {"Tokens", "size", "", 0, 0, Join({kDevice, kJson}), "print the size of the token's application directory",
           "", RunSize},
          {"Tokens", "check", "", 0, 0, kDevice, "check that the token carries the expected file structure", "",
           RunCheck},

          {"PINs", "pin-info", "", 0, 0, Join({kDevice, kJson}),
           "print the two PIN information values that personalisation stored on the token",
           "They are data bytes 8 to 11 (kind 0) and 16 to 19 (kind 1) of the token's application information "
           "file, 32-bit numbers that the library passes on without giving them a meaning. On the virtual token "
           "they are the retry limits of the user PIN and of the SO PIN; 'vtoken tries SLOT' shows the tries left.",
           RunPinInfo},
          {"PINs", "verify-pin", "", 0, 0, Join({{"pin-env", "pin-fd"}, kDevice}), "verify the user PIN",
           "A wrong PIN spends one of the card's tries; after the last one the PIN is blocked, and only 'qkey "
           "reset-pin' with the SO PIN unblocks it. The library tells neither a wrong PIN from a blocked one nor "
           "how many tries are left.",
           RunVerifyPin},
          {"PINs", "change-pin", "", 0, 0, Join({{"old-pin-env", "old-pin-fd", "new-pin-env", "new-pin-fd"}, kDevice}),
           "change the user PIN: asks for the current one, then twice for the new one",
           "A user PIN has 2 to 16 characters, of which only the first 8 count: a longer new PIN is set with a "
           "warning, and any PIN that starts with the same 8 characters verifies.",
           RunChangePin},
          {"PINs", "reset-pin", "", 0, 0, Join({{"so-pin-env", "so-pin-fd", "new-pin-env", "new-pin-fd"}, kDevice}),
           "set a new user PIN with the SO PIN, which also unblocks a blocked user PIN",
           "Only the first 8 characters of the new user PIN count: a longer one is set with a warning.",
           RunResetPin},
          {"PINs", "verify-so", "", 0, 0, Join({{"so-pin-env", "so-pin-fd"}, kDevice}), "verify the SO PIN",
           "A wrong SO PIN spends one of the card's tries; nothing in QK_KeyDev unblocks a blocked SO PIN.",
           RunVerifySo},
          {"PINs", "change-so", "", 0, 0,
           Join({{"old-so-pin-env", "old-so-pin-fd", "new-so-pin-env", "new-so-pin-fd"}, kDevice}),
           "change the SO PIN: asks for the current one, then twice for the new one",
           "An SO PIN has 1 to 16 characters.", RunChangeSo},

          {"File store", "create", "FILEID SIZE", 2, 2, Join({{"read", "write", "delete"}, kDevice}),
           "create a file of SIZE bytes, FILEID 0 to 0xFFFF",
           "The access conditions are free, so (the SO PIN) or user (the user PIN). A FileId that exists already "
           "keeps its file as it is, size and conditions too, and qkey says so. The store holds 30 files of at "
           "most 65405 bytes each. A new file takes SIZE + 130 bytes of the store and holds SIZE + 128 bytes of "
           "content (2 bytes keep its length); one that reuses a deleted file's space holds what that held. qkey "
           "says what the file holds, and why a create is refused: too large, no room (with the largest that "
           "fits, as 'qkey free' tells it), or no empty entry.",
           RunCreate},
          {"File store", "write", "FILEID [FILE|-]", 1, 2, Join({kFilePins, kDevice}),
           "replace a file's content with FILE, or with standard input ('-', the default)",
           kFilePinDetails, RunWrite},
          {"File store", "read", "FILEID [FILE|-]", 1, 2, Join({kFilePins, kDevice}),
           "copy a file's content to FILE, or to standard output ('-', the default)",
           kReadDetails, RunRead},
          {"File store", "delete", "FILEID", 1, 1, Join({kFilePins, kDevice}), "delete a file", kFilePinDetails,
           RunDelete},
          {"File store", "exists", "FILEID", 1, 1, Join({kDevice, kJson}),
           "tell whether a file exists (exit code 1 if not)",
           "Exit codes: 0 the file exists; 1 it does not, or the store could not be read (the library answers "
           "both alike); 4 the token could not be asked (no token in the slot or with that DeviceId, or another "
           "refusal, told in words); 2 and 3 as for every command.",
           RunExists},
          {"File store", "free", "", 0, 0, Join({kDevice, kJson}),
           "print the largest file create accepts now, and the free space as the library counts it",
           "The largest file comes from the store's own rule, the one TK_CreateFile follows: a new file takes its "
           "size plus 130 bytes of the store's free space (and holds its size plus 128 bytes of content), a deleted "
           "file's space is reused when it holds the new one, and 256 bytes are kept back before a new data file "
           "wins over reuse. The library's own figure (TK_GetFreeSize) counts none of that.",
           RunFree},
          {"File store", "erase", "", 0, 0, Join({{"yes"}, kDevice}),
           "erase every file of the file store (asks first unless --yes)",
           "The library erases the whole store, the files that ask for a PIN too, without asking for any PIN. It "
           "cannot be undone. The question is asked and answered at the terminal, never on the standard input; "
           "without a terminal, --yes is needed (exit 2 without it).",
           RunErase},

          {"Readers", "watch", "", 0, 0, Join({{"keep", "timeout"}, kJson}),
           "wait for a reader to be plugged in or pulled out, and say which slot changed",
           "Ends with exit 0 after the first change. With --keep it goes on until it is interrupted or until "
           "--timeout seconds pass without a change, and ends with 0 if it reported a change. A timeout before any "
           "change ends with 1. The reader library (qkreader.dll) must be installed.",
           RunWatch},

          {"Certificates", "certs", "", 0, 0, Join({kDevice, kJson}),
           "list the token's key containers and their certificates, with subjects", "", RunCerts},
          {"Certificates", "register", "", 0, 0, Join({{"subject"}, kDevice, kJson}),
           "publish the token's certificates to the current user's store \"MY\"",
           "Then says how many of the token's certificates (with --subject, of that subject) the store holds, or "
           "that nothing matched. The native qkey keeps its registry and store in the process only: what it "
           "publishes is gone when it ends.",
           RunRegister},
          {"Certificates", "unregister", "", 0, 0, Join({{"subject"}, kDevice, kJson}),
           "withdraw the token's published certificates from \"MY\"",
           "Then says how many were withdrawn, or that nothing matched. The library finds them through the "
           "registry records that register wrote for the token's reader.",
           RunUnregister},
          {"Certificates", "clear-ssl", "", 0, 0, {}, "clear the machine's cached secure-channel (SSL/TLS) state", "",
           RunClearSsl},
      },
      kNotes,
  };
  // The reference stays valid until the program ends, as the object is static and const. Callers
  // can keep pointers into it, as Prefix does with the command's name through args.command.
  return tool;
}

}  // namespace qkey

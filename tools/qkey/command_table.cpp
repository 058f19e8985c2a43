#include "command.h"
#include "commands.h"

namespace qkey {

const std::vector<Command> &Commands() {
  static const std::vector<Command> table = {
      {"list", "", "list the slots that hold a token, with their DeviceIds", RunList},
      {"connect", "SLOT", "print the DeviceId of the token in SLOT (0 to 3)", RunConnect},
      {"serial", "", "print the token's serial number", RunSerial},
      {"size", "", "print the size of the token's application directory", RunSize},
      {"pin-info", "", "print the two PIN information values stored on the token", RunPinInfo},
      {"verify-pin", "[--pin-env V|--pin-fd N]", "verify the user PIN", RunVerifyPin},
      {"change-pin", "", "change the user PIN (asks for the current and the new one)", RunChangePin},
      {"reset-pin", "", "set a new user PIN with the SO PIN", RunResetPin},
      {"verify-so", "[--so-pin-env V|--so-pin-fd N]", "verify the SO PIN", RunVerifySo},
      {"change-so", "", "change the SO PIN (asks for the current and the new one)", RunChangeSo},
      {"create", "FILEID SIZE [--read C] [--write C] [--delete C]",
       "create a file; C is free, so or user (default free)", RunCreate},
      {"write", "FILEID [FILE|-]", "replace a file's content with FILE or standard input", RunWrite},
      {"read", "FILEID [FILE|-]", "copy a file's content to FILE or standard output", RunRead},
      {"delete", "FILEID", "delete a file", RunDelete},
      {"exists", "FILEID", "tell whether a file exists (exit code 1 if not)", RunExists},
      {"free", "", "print the free space of the file store", RunFree},
      {"erase", "[--yes]", "erase the whole file store (asks first unless --yes)", RunErase},
      {"check", "", "check that the token carries the expected file structure", RunCheck},
      {"watch", "[--keep] [--timeout S]", "wait for a reader to be plugged in or pulled out and say which; --keep goes on watching", RunWatch},
      {"certs", "", "list the token's key containers and their certificates, with subjects", RunCerts},
      {"register", "[--subject NAME]", "publish the token's certificates (or those of subject NAME) to the user's store", RunRegister},
      {"unregister", "[--subject NAME]", "withdraw the published certificates (or those of subject NAME)", RunUnregister},
      {"clear-ssl", "", "clear the machine's cached secure-channel (SSL/TLS) state", RunClearSsl},
  };
  return table;
}

}  // namespace qkey

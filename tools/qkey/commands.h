// The run functions of all commands, by area.
#ifndef QKEY_COMMANDS_H
#define QKEY_COMMANDS_H

#include "command.h"

namespace qkey {

// Each function shares the one signature that main.cpp calls through line.command->run: it gets
// the parsed command line and returns the process's exit status, and it runs only after the vendor
// libraries and QK_KeyDev.dll have been loaded.
int RunList(const Args &args);
int RunConnect(const Args &args);

int RunSerial(const Args &args);
int RunSize(const Args &args);
int RunPinInfo(const Args &args);
int RunVerifyPin(const Args &args);
int RunChangePin(const Args &args);
int RunResetPin(const Args &args);
int RunVerifySo(const Args &args);
int RunChangeSo(const Args &args);

int RunCreate(const Args &args);
int RunWrite(const Args &args);
int RunRead(const Args &args);
int RunDelete(const Args &args);
int RunExists(const Args &args);
int RunFree(const Args &args);
int RunErase(const Args &args);
int RunCheck(const Args &args);
int RunWatch(const Args &args);

int RunCerts(const Args &args);
int RunRegister(const Args &args);
int RunUnregister(const Args &args);
int RunClearSsl(const Args &args);

}  // namespace qkey

#endif

// The 25 functions of the library as one table, so that a test can run
// against the real QK_KeyDev.dll (bound by export number, keydev_dll.h) or
// against the native library (linked, LinkedKeyDev) with the same code.
#ifndef QK_TESTS_SUPPORT_KEYDEV_FUNCTIONS_H
#define QK_TESTS_SUPPORT_KEYDEV_FUNCTIONS_H

#if defined(_WIN32)
// windows.h names CreateFile and DeleteFile as macros: every file sees it
// before the table, so that the members have one name everywhere.
#include <windows.h>
#endif

#include "qk_keydev.h"

struct KeyDevFunctions {
  decltype(&TK_ConnectDev) ConnectDev = nullptr;                  // 1
  decltype(&TK_DisconnectDev) DisconnectDev = nullptr;            // 2
  decltype(&TK_CreateFile) CreateFile = nullptr;                  // 3
  decltype(&TK_WriteFile) WriteFile = nullptr;                    // 4
  decltype(&TK_ReadFile) ReadFile = nullptr;                      // 5
  decltype(&TK_DeleteFile) DeleteFile = nullptr;                  // 6
  decltype(&TK_HasFileExist) HasFileExist = nullptr;              // 7
  decltype(&TK_VerifyUserPin) VerifyUserPin = nullptr;            // 8
  decltype(&TK_ChangeUserPin) ChangeUserPin = nullptr;            // 9
  decltype(&TK_ReWriteUserPin) ReWriteUserPin = nullptr;          // 10
  decltype(&TK_VerifySOPin) VerifySOPin = nullptr;                // 11
  decltype(&TK_ChangeSOPin) ChangeSOPin = nullptr;                // 12
  decltype(&TK_GetSerial) GetSerial = nullptr;                    // 13
  decltype(&TK_GetTotalSize) GetTotalSize = nullptr;              // 14
  decltype(&TK_GetFreeSize) GetFreeSize = nullptr;                // 15
  decltype(&TK_Erase) Erase = nullptr;                            // 16
  decltype(&TK_CheckStructure) CheckStructure = nullptr;          // 17
  decltype(&TK_RegAllCertToIE) RegAllCertToIE = nullptr;          // 18
  decltype(&TK_RegCertToIE) RegCertToIE = nullptr;                // 19
  decltype(&TK_UnRegAllCertFromIE) UnRegAllCertFromIE = nullptr;  // 20
  decltype(&TK_UnRegCertFromIE) UnRegCertFromIE = nullptr;        // 21
  decltype(&TK_EnumDevice) EnumDevice = nullptr;                  // 22
  decltype(&TK_GetPinInfo) GetPinInfo = nullptr;                  // 23
  decltype(&TK_WaiteForChange) WaiteForChange = nullptr;          // 24
  decltype(&TK_ClearSecureState) ClearSecureState = nullptr;      // 25
};

#if !defined(_WIN32)
// The native library's functions, linked in.
inline KeyDevFunctions LinkedKeyDev() {
  KeyDevFunctions f;
  f.ConnectDev = &TK_ConnectDev;
  f.DisconnectDev = &TK_DisconnectDev;
  f.CreateFile = &TK_CreateFile;
  f.WriteFile = &TK_WriteFile;
  f.ReadFile = &TK_ReadFile;
  f.DeleteFile = &TK_DeleteFile;
  f.HasFileExist = &TK_HasFileExist;
  f.VerifyUserPin = &TK_VerifyUserPin;
  f.ChangeUserPin = &TK_ChangeUserPin;
  f.ReWriteUserPin = &TK_ReWriteUserPin;
  f.VerifySOPin = &TK_VerifySOPin;
  f.ChangeSOPin = &TK_ChangeSOPin;
  f.GetSerial = &TK_GetSerial;
  f.GetTotalSize = &TK_GetTotalSize;
  f.GetFreeSize = &TK_GetFreeSize;
  f.Erase = &TK_Erase;
  f.CheckStructure = &TK_CheckStructure;
  f.RegAllCertToIE = &TK_RegAllCertToIE;
  f.RegCertToIE = &TK_RegCertToIE;
  f.UnRegAllCertFromIE = &TK_UnRegAllCertFromIE;
  f.UnRegCertFromIE = &TK_UnRegCertFromIE;
  f.EnumDevice = &TK_EnumDevice;
  f.GetPinInfo = &TK_GetPinInfo;
  f.WaiteForChange = &TK_WaiteForChange;
  f.ClearSecureState = &TK_ClearSecureState;
  return f;
}
#endif

#endif

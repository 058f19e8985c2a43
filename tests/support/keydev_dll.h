// QK_KeyDev.dll as an application sees it: loaded at run time and every
// function taken by its export number, never by name.
#ifndef QK_TESTS_SUPPORT_KEYDEV_DLL_H
#define QK_TESTS_SUPPORT_KEYDEV_DLL_H

#include <windows.h>

#include <cstdint>

#include "qk_keydev.h"

struct KeyDevDll {
  HMODULE module = nullptr;
  decltype(&TK_ConnectDev) ConnectDev = nullptr;           // 1
  decltype(&TK_DisconnectDev) DisconnectDev = nullptr;     // 2
  decltype(&TK_CreateFile) CreateFile = nullptr;           // 3
  decltype(&TK_WriteFile) WriteFile = nullptr;             // 4
  decltype(&TK_ReadFile) ReadFile = nullptr;               // 5
  decltype(&TK_DeleteFile) DeleteFile = nullptr;           // 6
  decltype(&TK_HasFileExist) HasFileExist = nullptr;       // 7
  decltype(&TK_VerifyUserPin) VerifyUserPin = nullptr;     // 8
  decltype(&TK_ChangeUserPin) ChangeUserPin = nullptr;     // 9
  decltype(&TK_ReWriteUserPin) ReWriteUserPin = nullptr;   // 10
  decltype(&TK_VerifySOPin) VerifySOPin = nullptr;         // 11
  decltype(&TK_ChangeSOPin) ChangeSOPin = nullptr;         // 12
  decltype(&TK_GetSerial) GetSerial = nullptr;             // 13
  decltype(&TK_GetTotalSize) GetTotalSize = nullptr;       // 14
  decltype(&TK_GetFreeSize) GetFreeSize = nullptr;         // 15
  decltype(&TK_Erase) Erase = nullptr;                     // 16
  decltype(&TK_CheckStructure) CheckStructure = nullptr;   // 17
  decltype(&TK_RegAllCertToIE) RegAllCertToIE = nullptr;   // 18
  decltype(&TK_RegCertToIE) RegCertToIE = nullptr;         // 19
  decltype(&TK_UnRegAllCertFromIE) UnRegAllCertFromIE = nullptr;  // 20
  decltype(&TK_UnRegCertFromIE) UnRegCertFromIE = nullptr;        // 21
  decltype(&TK_EnumDevice) EnumDevice = nullptr;           // 22
  decltype(&TK_GetPinInfo) GetPinInfo = nullptr;           // 23
  decltype(&TK_WaiteForChange) WaiteForChange = nullptr;   // 24
  decltype(&TK_ClearSecureState) ClearSecureState = nullptr;  // 25

  // Loads the DLL (from the program's folder) and binds every export that is
  // there; a function not yet exported stays null.
  bool Load(const char *path = "QK_KeyDev.dll") {
    module = LoadLibraryA(path);
    if (module == nullptr) return false;
    Bind(ConnectDev, 1);
    Bind(DisconnectDev, 2);
    Bind(CreateFile, 3);
    Bind(WriteFile, 4);
    Bind(ReadFile, 5);
    Bind(DeleteFile, 6);
    Bind(HasFileExist, 7);
    Bind(VerifyUserPin, 8);
    Bind(ChangeUserPin, 9);
    Bind(ReWriteUserPin, 10);
    Bind(VerifySOPin, 11);
    Bind(ChangeSOPin, 12);
    Bind(GetSerial, 13);
    Bind(GetTotalSize, 14);
    Bind(GetFreeSize, 15);
    Bind(Erase, 16);
    Bind(CheckStructure, 17);
    Bind(RegAllCertToIE, 18);
    Bind(RegCertToIE, 19);
    Bind(UnRegAllCertFromIE, 20);
    Bind(UnRegCertFromIE, 21);
    Bind(EnumDevice, 22);
    Bind(GetPinInfo, 23);
    Bind(WaiteForChange, 24);
    Bind(ClearSecureState, 25);
    return true;
  }

  void Unload() {
    if (module != nullptr) FreeLibrary(module);
    *this = KeyDevDll();
  }

 private:
  template <typename Fn>
  void Bind(Fn &fn, int ordinal) {
    fn = reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal))));
  }
};

#endif

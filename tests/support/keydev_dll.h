// QK_KeyDev.dll as an application sees it: loaded at run time and every
// function taken by its export number, never by name.
#ifndef QK_TESTS_SUPPORT_KEYDEV_DLL_H
#define QK_TESTS_SUPPORT_KEYDEV_DLL_H

#include <windows.h>

#include <cstdint>

#include "qk_keydev.h"
#include "support/keydev_functions.h"

struct KeyDevDll : KeyDevFunctions {
  HMODULE module = nullptr;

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

/*
 * QK_KeyDev: host library for the QK USB security token.
 *
 * Every function returns a ResultCode: 0 for success, or one of the QK_E_*
 * codes below, which names the operation that failed. Functions use the
 * Windows standard calling convention and are exported from QK_KeyDev.dll
 * under their undecorated names at the export numbers given beside them.
 *
 * Nothing is kept between calls except the PIN session values (which PINs
 * were proven in this process), the reader library and the watch callback.
 */

/*
 * Threads.
 *
 * Any function may be called from several threads at once, the
 * TK_WaiteForChange callback included (it runs on the watcher's own thread
 * and may call any function of this library). The PIN session values are
 * read and written under one short lock that is never held while a card
 * command runs, so a call sees each PIN's flag and text as one thread left
 * them: never a flag with a half-written text. A PIN verified, changed or
 * forgotten on one thread counts for every thread from then on, as for
 * every token.
 *
 * Calls are not queued behind each other: two calls on one token send their
 * commands side by side, each on its own card handle. Two calls that change
 * the same token's file store at the same time (TK_CreateFile,
 * TK_DeleteFile, TK_Erase), from this process or another, can overwrite
 * each other's change to its directory, the last writer winning; an
 * application that needs both changes makes them one after the other.
 */
#ifndef QK_KEYDEV_H
#define QK_KEYDEV_H

#include <stdint.h>

#if defined(_WIN32)
#define QK_API __stdcall
#else
#define QK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes: one table, QK_RESULT_CODES(X), gives each code its value,
 * its name and its meaning; the library, the command-line tool and the tests
 * all take their names and texts from it. */
#include "qk_result_codes.h"

enum {
#define QK_RESULT_ENUM(value, name, text) name = value,
  QK_RESULT_CODES(QK_RESULT_ENUM)
#undef QK_RESULT_ENUM
  QK_RESULT_CODES_END
};

/* File access conditions of TK_CreateFile. */
enum {
  QK_ACCESS_FREE = 0,    /* no PIN needed */
  QK_ACCESS_SO_PIN = 1,  /* the SO PIN must have been verified */
  QK_ACCESS_USER_PIN = 2 /* the user PIN must have been verified */
};

/* Arguments of the TK_WaiteForChange callback. */
enum {
  QK_READERS_ADDED = 1,  /* more readers than when the watch began */
  QK_READERS_REMOVED = 2 /* fewer readers */
};

/* Called once, on the watcher's own thread, with QK_READERS_ADDED or
 * QK_READERS_REMOVED. It uses the C calling convention. */
typedef void (*QK_ReaderChangeCallback)(int32_t change);

/* Device sessions */
int32_t QK_API TK_ConnectDev(int32_t slot, uint32_t *deviceId);                 /* 1 */
int32_t QK_API TK_DisconnectDev(uint32_t deviceId);                             /* 2 */
int32_t QK_API TK_EnumDevice(int32_t *slots, int32_t *count);                   /* 22 */

/* File store */
int32_t QK_API TK_CreateFile(uint32_t deviceId, uint32_t fileId, uint32_t deleteCondition,
                             uint32_t readCondition, uint32_t writeCondition, uint32_t size); /* 3 */
int32_t QK_API TK_WriteFile(uint32_t deviceId, uint32_t fileId, const uint8_t *data, int32_t length); /* 4 */
int32_t QK_API TK_ReadFile(uint32_t deviceId, uint32_t fileId, uint8_t *buffer, int32_t *length);    /* 5 */
int32_t QK_API TK_DeleteFile(uint32_t deviceId, uint32_t fileId);                          /* 6 */
int32_t QK_API TK_HasFileExist(uint32_t deviceId, uint32_t fileId, int32_t *exists);       /* 7 */
int32_t QK_API TK_GetFreeSize(uint32_t deviceId, uint32_t *size);                         /* 15 */
int32_t QK_API TK_Erase(uint32_t deviceId);                                               /* 16 */
int32_t QK_API TK_CheckStructure(uint32_t deviceId);                                      /* 17 */

/* PINs */
int32_t QK_API TK_VerifyUserPin(uint32_t deviceId, const char *pin);                       /* 8 */
int32_t QK_API TK_ChangeUserPin(uint32_t deviceId, const char *oldPin, const char *newPin); /* 9 */
int32_t QK_API TK_ReWriteUserPin(uint32_t deviceId, const char *soPin, const char *newUserPin); /* 10 */
int32_t QK_API TK_VerifySOPin(uint32_t deviceId, const char *soPin);                       /* 11 */
int32_t QK_API TK_ChangeSOPin(uint32_t deviceId, const char *oldSoPin, const char *newSoPin); /* 12 */
int32_t QK_API TK_GetPinInfo(uint32_t deviceId, int32_t kind, int32_t *value);             /* 23 */

/* Device information */
int32_t QK_API TK_GetSerial(uint32_t deviceId, char *serialText /* 9 bytes or more */);    /* 13 */
int32_t QK_API TK_GetTotalSize(uint32_t deviceId, uint32_t *size);                         /* 14 */

/* Certificates */
int32_t QK_API TK_RegAllCertToIE(uint32_t deviceId);                                       /* 18 */
int32_t QK_API TK_RegCertToIE(uint32_t deviceId, const char *subjectName);                 /* 19 */
int32_t QK_API TK_UnRegAllCertFromIE(uint32_t deviceId);                                   /* 20 */
int32_t QK_API TK_UnRegCertFromIE(uint32_t deviceId, const char *subjectName);             /* 21 */
int32_t QK_API TK_ClearSecureState(void);                                                  /* 25 */

/* Reader change watch */
int32_t QK_API TK_WaiteForChange(QK_ReaderChangeCallback callback);                        /* 24 */

#ifdef __cplusplus
}
#endif

#endif /* QK_KEYDEV_H */

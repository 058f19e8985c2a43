/*
 * The token's vendor libraries as QK_KeyDev calls them:
 *   QK_CardCmd.dll  card commands, bound by export number (beside each line)
 *   Pemoex.dll      export 7, PemoAuthenticate
 *   qkreader.dll    QK_GetDeviceName, QK_GetReaderList, QK_DestroyReaderList,
 *                   loaded by name and optional
 *
 * All use the Windows standard calling convention and 32-bit integers (x64:
 * its one calling convention, and 64-bit pointers and handles).
 * Where a status word pointer is passed, a negative result means the command
 * did not complete and the status word is not looked at; otherwise 0x9000 is
 * success. FIDs travel as two bytes, high byte first.
 *
 * The virtual token (vtoken/) implements exactly these declarations.
 */
#ifndef QK_VENDOR_H
#define QK_VENDOR_H

#include <stdint.h>

#if defined(_WIN32)
#define QK_VENDOR_API __stdcall
#else
#define QK_VENDOR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void *CardHandle;
typedef uint16_t StatusWord;

/* QK_CardCmd.dll */
int32_t QK_VENDOR_API CosTransmit(CardHandle h, int32_t length, const uint8_t *command,
                                  uint8_t *response /* 112 bytes or more */, StatusWord *sw); /* 1 */
int32_t QK_VENDOR_API CosReset(CardHandle h, uint8_t *answer /* 64 bytes */);               /* 2 */
CardHandle QK_VENDOR_API CosOpen(int32_t slot);                                             /* 3 */
int32_t QK_VENDOR_API CosClose(CardHandle h);                                               /* 4 */
int32_t QK_VENDOR_API CosChangePin(CardHandle h, int32_t pinReference, int32_t length,
                                   const uint8_t *data, StatusWord *sw);                     /* 10 */
int32_t QK_VENDOR_API CosCreateFile(CardHandle h, int32_t kind, int32_t length,
                                    const uint8_t *data /* 13 bytes */, StatusWord *sw);     /* 11 */
int32_t QK_VENDOR_API CosGetFileInfo(CardHandle h, uint8_t *info /* 64 bytes */, StatusWord *sw); /* 18 */
int32_t QK_VENDOR_API CosGetChallenge(CardHandle h, int32_t length, uint8_t *challenge,
                                      StatusWord *sw);                                       /* 19 */
int32_t QK_VENDOR_API CosReadBinary(CardHandle h, int32_t reserved1, int32_t offsetHigh,
                                    int32_t offsetLow, int32_t reserved2, int32_t count,
                                    uint8_t *buffer, StatusWord *sw);                        /* 32 */
int32_t QK_VENDOR_API CosSelectFile(CardHandle h, int32_t p1, int32_t p2, int32_t lc,
                                    const uint8_t *data, StatusWord *sw);                    /* 35 */
int32_t QK_VENDOR_API CosUpdateBinary(CardHandle h, int32_t reserved, int32_t offsetHigh,
                                      int32_t offsetLow, int32_t count, const uint8_t *data,
                                      StatusWord *sw);                                       /* 38 */
int32_t QK_VENDOR_API CosVerifyPin(CardHandle h, int32_t pinReference, int32_t length,
                                   const uint8_t *pin, StatusWord *sw);                      /* 39 */
int32_t QK_VENDOR_API CosGetDeviceInfo(CardHandle h, uint8_t *info /* 64 bytes */);         /* 43 */
int32_t QK_VENDOR_API CosEraseDf(CardHandle h, StatusWord *sw);                             /* 45 */
int32_t QK_VENDOR_API CosGetSerial(CardHandle h, uint8_t *serial /* 64 bytes */);           /* 53 */

/* Pemoex.dll, export 7: 0 = the card lets this handle create files in, or
 * erase, the current DF (and DFs made inside it) until the handle closes. */
int32_t QK_VENDOR_API PemoAuthenticate(CardHandle h);

/* qkreader.dll */
int32_t QK_VENDOR_API QK_GetDeviceName(CardHandle h, char *name, int32_t capacity); /* low 16 bits 0x9000 = ok */
void *QK_VENDOR_API QK_GetReaderList(int32_t *readerCount, int32_t reserved);
void QK_VENDOR_API QK_DestroyReaderList(void *list);

#ifdef __cplusplus
}
#endif

#endif /* QK_VENDOR_H */

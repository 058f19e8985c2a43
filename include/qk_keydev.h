/**
 * \file qk_keydev.h
 * QK_KeyDev: host library for the QK USB security token.
 *
 * Every function returns a ResultCode: 0 (QK_OK) for success, or one of the
 * QK_E_* codes of qk_result_codes.h, which names the operation that failed
 * (\ref result_codes). Functions use the Windows standard calling convention
 * and are exported from QK_KeyDev.dll under their undecorated names at the
 * export numbers given beside them, in the 32-bit (x86) and in the 64-bit
 * (x64) library alike.
 *
 * Nothing is kept between calls except the PIN session values (which PINs
 * were proven in this process), the reader library and the watch callback.
 * Every call that takes a DeviceId finds the token again, opens and resets
 * it, and closes it before it returns; a reset makes the card forget earlier
 * PIN proofs, so the library presents the PINs it keeps again when a file
 * asks for one (\ref api_sessions).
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
/*
 * Widths.
 *
 * The library is built for 32-bit (x86) and for 64-bit (x64) processes from
 * the same sources, with this one header: the same functions at the same
 * export numbers and undecorated names, the same results and outputs, the
 * same card commands, the same registry records and certificates (one
 * published by a process of one width is found and withdrawn by a process of
 * the other). What differs on x64:
 *   - Windows has one calling convention there; QK_API and QK_CALLBACK name
 *     it and change nothing, so that one declaration serves both widths.
 *   - Pointer arguments are 64 bits wide; every integer argument, output and
 *     result keeps its fixed width (int32_t, uint32_t).
 *   - The import libraries name the functions as exported (TK_ConnectDev);
 *     the 32-bit ones by their stdcall names (_TK_ConnectDev@8).
 *   - QK_KeyDev.dll loads the vendor libraries (QK_CardCmd.dll, Pemoex.dll,
 *     qkreader.dll) when the first function needs them, not when it is
 *     loaded, and keeps what it found until it is unloaded: it loads without
 *     them, and every function then answers as it does without a token. The
 *     32-bit DLL needs QK_CardCmd.dll and Pemoex.dll to load at all.
 *   - Without 64-bit vendor libraries it takes the 32-bit ones through
 *     qkbridge32.exe beside it, a process it starts at that first call; the
 *     threading contract above holds the same. A vendor call that the bridge
 *     does not answer within 30 seconds, or a bridge that ends, fails as
 *     with a pulled token, and the next call starts a new bridge.
 */
#ifndef QK_KEYDEV_H
#define QK_KEYDEV_H

#include <stdint.h>

#if defined(_WIN32)
/** The calling convention of every exported function: __stdcall on Windows,
 *  stated in every declaration so that no compiler default can change it
 *  (x64 has only one convention, which this then names). */
#define QK_API __stdcall
/** The calling convention in which the library calls the reader-change
 *  callback: __cdecl, stated so that a build whose default is __stdcall
 *  (/Gz, -mrtd) still declares a matching callback (on x64 the one
 *  convention). */
#define QK_CALLBACK __cdecl
#else
#define QK_API
#define QK_CALLBACK
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes: one table, QK_RESULT_CODES(X), gives each code its value,
 * its name and its meaning; the library, the command-line tool and the tests
 * all take their names and texts from it. */
#include "qk_result_codes.h"

/** \cond QK_RESULT_ENUM
 * The codes as enumerators, one per row of QK_RESULT_CODES; their values and
 * meanings are listed on the result-code page. */
enum {
#define QK_RESULT_ENUM(value, name, text) name = value,
  QK_RESULT_CODES(QK_RESULT_ENUM)
#undef QK_RESULT_ENUM
  QK_RESULT_CODES_END
};
/** \endcond */

/** File access conditions of TK_CreateFile: what a file asks for before it
 *  is read, written or deleted. */
enum {
  QK_ACCESS_FREE = 0,    /**< no PIN needed */
  QK_ACCESS_SO_PIN = 1,  /**< the SO PIN must have been verified in this process (TK_VerifySOPin) */
  QK_ACCESS_USER_PIN = 2 /**< the user PIN must have been verified in this process (TK_VerifyUserPin) */
};

/** Arguments of the TK_WaiteForChange callback. */
enum {
  QK_READERS_ADDED = 1,  /**< more readers than when the watch began */
  QK_READERS_REMOVED = 2 /**< fewer readers than when the watch began */
};

/**
 * The reader-change callback of TK_WaiteForChange.
 *
 * Called once per watch, on the watcher's own thread, with QK_READERS_ADDED
 * or QK_READERS_REMOVED. The library calls it with the C calling convention
 * (the caller removes the argument), whatever the application's default
 * convention is. It may call the library's functions.
 *
 * \param change QK_READERS_ADDED or QK_READERS_REMOVED.
 */
typedef void(QK_CALLBACK *QK_ReaderChangeCallback)(int32_t change);

/** \name Device sessions
 *  \{ */

/**
 * Reads the DeviceId of the token in a slot: the number by which every other
 * function names that token.
 *
 * The token is opened, reset, asked for its device information and closed;
 * nothing is recorded, so no TK_DisconnectDev is needed to end anything but
 * the PIN proofs. The DeviceId stays the same while the token moves between
 * slots; the library finds it again on every call.
 *
 * \param slot     the slot, 0 to 3 (as TK_EnumDevice lists them); passed to
 *                 the card library without a range test, so another value
 *                 simply finds no token.
 * \param deviceId receives the DeviceId; set to 0 first, and left 0 on
 *                 every failure.
 * \retval QK_OK          (0) the DeviceId is in *deviceId.
 * \retval QK_E_CONNECT   (102) no token in that slot, its reset or its device
 *                        information failed, it reports DeviceId 0, or
 *                        deviceId is null (nothing is written then).
 * \par PIN and session values
 * None.
 */
int32_t QK_API TK_ConnectDev(int32_t slot, uint32_t *deviceId); /* 1 */

/**
 * Forgets the PINs proven in this process: both PIN flags and both cached
 * PIN texts (\ref api_sessions), for every token, not only this one.
 *
 * The token is not contacted and the DeviceId is not looked up: any non-zero
 * value works, also one of a token that has been pulled out.
 *
 * \param deviceId any non-zero DeviceId.
 * \retval QK_OK          (0) the session values are cleared.
 * \retval QK_E_NO_DEVICE (103) deviceId is 0; the session values are left
 *                        as they were.
 * \par PIN and session values
 * Clears the user PIN flag and text and the SO PIN flag and text.
 */
int32_t QK_API TK_DisconnectDev(uint32_t deviceId); /* 2 */

/**
 * Lists the slots that hold a token.
 *
 * Each of the slots 0 to 3 is opened and closed again; no reset is sent and
 * nothing is read from the tokens.
 *
 * \param slots an array of 4 int32_t, or null for the count alone; receives
 *              the slot numbers in ascending order from element 0. Elements
 *              past the count are left alone.
 * \param count receives the number of slots found, 0 to 4. When it is null
 *              nothing is written.
 * \retval QK_OK (0) always.
 * \par PIN and session values
 * None.
 */
int32_t QK_API TK_EnumDevice(int32_t *slots, int32_t *count); /* 22 */

/** \} */

/** \name File store
 *  The token keeps up to 30 files, each named by a FileId of 0 to 65535,
 *  in a store that the library makes on first use (\ref api_file_store).
 *  \{ */

/**
 * Creates a file in the token's file store, with its three access conditions
 * and its size, and makes the store itself on the first call for a token.
 *
 * A FileId that is in use already is left as it is: the call returns QK_OK
 * and keeps that file's size and conditions, even if others are asked for.
 * A new file gets a data file of size + 130 bytes and so holds up to
 * size + 128 bytes of content. A deleted file's data file of at least size
 * bytes is reused when it wastes less than 2048 bytes, or when the token has
 * no room for a new one; it may then hold more. A reused data file is
 * emptied first, so the new file never shows the deleted one's content.
 * No PIN is needed, whatever the conditions ask for.
 *
 * \param deviceId        the token (TK_ConnectDev).
 * \param fileId          0 to 65535.
 * \param deleteCondition QK_ACCESS_FREE, QK_ACCESS_SO_PIN or QK_ACCESS_USER_PIN,
 *                        asked for by TK_DeleteFile.
 * \param readCondition   the same, asked for by TK_ReadFile.
 * \param writeCondition  the same, asked for by TK_WriteFile.
 * \param size            the content the file must hold, 0 to 65405 bytes
 *                        (the data file's size field holds 16 bits).
 * \retval QK_OK                 (0) created, or the FileId exists already.
 * \retval QK_E_FILE_ID          (124) fileId above 65535 (tested first).
 * \retval QK_E_ACCESS_CONDITION (125) a condition above 2 (delete, read,
 *                               write, in this order).
 * \retval QK_E_CREATE_FILE      (123) size above 65405 (before the token is
 *                               looked up); no room on the token; 30 files
 *                               in use (or no unused entry left when a new
 *                               data file is needed); the token has no
 *                               application directory; the card refused the
 *                               authorisation or a command.
 * \retval QK_E_NO_DEVICE        (103) no token reports deviceId, or it is 0.
 * \par PIN and session values
 * None; the conditions are only stored.
 */
int32_t QK_API TK_CreateFile(uint32_t deviceId, uint32_t fileId, uint32_t deleteCondition,
                             uint32_t readCondition, uint32_t writeCondition, uint32_t size); /* 3 */

/**
 * Replaces the whole content of a file.
 *
 * The content is checked against the file's capacity (size + 128 bytes for
 * a file created for size bytes; more for one that reuses a larger deleted
 * data file) before anything is written or any PIN is presented. A write cut
 * short by a pulled token leaves the file's content undefined: write it
 * again.
 *
 * \param deviceId the token (TK_ConnectDev).
 * \param fileId   0 to 65535.
 * \param data     length bytes of content; may be null when length is 0.
 * \param length   0 to the file's capacity (at most 65535).
 * \retval QK_OK              (0) written.
 * \retval QK_E_FILE_ID       (124) fileId above 65535 (tested first).
 * \retval QK_E_WRITE_FILE    (126) length negative or above 65535, or data
 *                            null with a non-zero length (before the token
 *                            is looked up); content longer than the file
 *                            holds; the store cannot be read; the card
 *                            refused the cached PIN (which is then
 *                            forgotten, so the next call answers
 *                            QK_E_PIN_REQUIRED) or a command.
 * \retval QK_E_NO_DEVICE     (103) no token reports deviceId, or it is 0.
 * \retval QK_E_FILE_NOT_FOUND (127) no file has this FileId.
 * \retval QK_E_PIN_REQUIRED  (128) the write condition asks for a PIN that
 *                            was not verified in this process; nothing is
 *                            sent to the card.
 * \par PIN and session values
 * The file's write condition: QK_ACCESS_SO_PIN needs a TK_VerifySOPin,
 * QK_ACCESS_USER_PIN a TK_VerifyUserPin, earlier in this process. The cached
 * PIN text is presented to the card again in this call; a refused one is
 * forgotten (flag and text).
 */
int32_t QK_API TK_WriteFile(uint32_t deviceId, uint32_t fileId, const uint8_t *data, int32_t length); /* 4 */

/**
 * Reads the whole content of a file, or only its length.
 *
 * The function is not told the buffer's size: the buffer must hold the whole
 * content. Ask for the length first with a null buffer, then read into a
 * buffer of that length; if another program may write the file between the
 * two calls, use a buffer of the file's capacity instead. A buffer of 65535
 * bytes is always enough: a stored length above the file's capacity is
 * refused before any content is read.
 *
 * \param deviceId the token (TK_ConnectDev).
 * \param fileId   0 to 65535.
 * \param buffer   receives the content; null to ask for the length alone
 *                 (then only the length is read from the token).
 * \param length   receives the content's length in bytes; written only on
 *                 success.
 * \retval QK_OK               (0) *length (and the buffer, unless null)
 *                             hold the content.
 * \retval QK_E_FILE_ID        (124) fileId above 65535 (tested first).
 * \retval QK_E_READ_FILE      (129) length is null (before the token is
 *                             looked up); the stored length is above the
 *                             file's capacity (buffer and length untouched);
 *                             the store cannot be read; the card refused the
 *                             cached PIN (which is then forgotten) or a
 *                             command.
 * \retval QK_E_NO_DEVICE      (103) no token reports deviceId, or it is 0.
 * \retval QK_E_FILE_NOT_FOUND (127) no file has this FileId.
 * \retval QK_E_PIN_REQUIRED   (128) the read condition asks for a PIN that
 *                             was not verified in this process; nothing is
 *                             sent to the card.
 * \par PIN and session values
 * The file's read condition, as for TK_WriteFile: the cached PIN is
 * presented again, and a refused one is forgotten.
 */
int32_t QK_API TK_ReadFile(uint32_t deviceId, uint32_t fileId, uint8_t *buffer, int32_t *length); /* 5 */

/**
 * Deletes a file: its entry is marked deleted and its data file's size goes
 * back to the free size. The data file stays on the token for a later
 * TK_CreateFile to reuse (emptied then).
 *
 * \param deviceId the token (TK_ConnectDev).
 * \param fileId   0 to 65535.
 * \retval QK_OK               (0) deleted.
 * \retval QK_E_FILE_ID        (124) fileId above 65535 (tested first).
 * \retval QK_E_NO_DEVICE      (103) no token reports deviceId, or it is 0.
 * \retval QK_E_FILE_NOT_FOUND (127) no file has this FileId.
 * \retval QK_E_PIN_REQUIRED   (128) the delete condition asks for a PIN that
 *                             was not verified in this process; nothing is
 *                             changed.
 * \retval QK_E_DELETE_FILE    (130) the store cannot be read (also after
 *                             TK_Erase), the card refused the cached PIN
 *                             (which is then forgotten) or a command.
 * \par PIN and session values
 * The file's delete condition: the PIN it names must have been verified in
 * this process, and the cached text is presented to the card again before
 * the directory changes, so a PIN proven for one token never deletes a
 * protected file on another.
 */
int32_t QK_API TK_DeleteFile(uint32_t deviceId, uint32_t fileId); /* 6 */

/**
 * Tells whether a file exists. Any caller may ask; no access condition is
 * looked at.
 *
 * \param deviceId the token (TK_ConnectDev).
 * \param fileId   0 to 65535.
 * \param exists   receives 1 when the file exists, else 0; set to 0 first,
 *                 so it holds 0 after every failure.
 * \retval QK_OK               (0) the file exists, *exists is 1.
 * \retval QK_E_FILE_ID        (124) fileId above 65535 (tested first).
 * \retval QK_E_FILE_NOT_FOUND (127) the file does not exist, exists is null,
 *                             or anything failed (absence and failure are
 *                             not told apart).
 * \retval QK_E_NO_DEVICE      (103) no token reports deviceId, or it is 0.
 * \par PIN and session values
 * None.
 */
int32_t QK_API TK_HasFileExist(uint32_t deviceId, uint32_t fileId, int32_t *exists); /* 7 */

/**
 * Reports the room left in the file store, in bytes.
 *
 * Before the first TK_CreateFile it is the free space of the token's
 * application directory; after TK_Erase, the card's free space of the empty
 * store; otherwise the store's own count (its starting room less the data
 * files of the files in use). None of them subtracts what a new file costs
 * beyond its size: TK_CreateFile needs size + 130 bytes and keeps 256 bytes
 * of the card's room back.
 *
 * \param deviceId the token (TK_ConnectDev).
 * \param size     receives the free size; set to 0 first, so it holds 0
 *                 after every failure.
 * \retval QK_OK               (0) *size holds the free size.
 * \retval QK_E_FREE_SIZE      (122) size is null (before the token is looked
 *                             up); open, reset, selection or the directory
 *                             information failed.
 * \retval QK_E_FILE_NOT_FOUND (127) the store's directory file exists but
 *                             cannot be read.
 * \retval QK_E_NO_DEVICE      (103) no token reports deviceId, or it is 0.
 * \par PIN and session values
 * None.
 */
int32_t QK_API TK_GetFreeSize(uint32_t deviceId, uint32_t *size); /* 15 */

/**
 * Erases the file store: every file, protected ones included, and the
 * store's directory file. No PIN is asked for. The next TK_CreateFile makes
 * a new, empty directory.
 *
 * \param deviceId the token (TK_ConnectDev).
 * \retval QK_OK          (0) erased, or the token has no store (then no
 *                        authorisation is asked for and nothing changes).
 * \retval QK_E_ERASE     (111) open, reset or a selection failed (only an
 *                        answer that the store does not exist counts as "no
 *                        store"), or the card refused the authorisation or
 *                        the erase; nothing is erased then.
 * \retval QK_E_NO_DEVICE (103) no token reports deviceId, or it is 0.
 * \par PIN and session values
 * None; the session values are not touched.
 */
int32_t QK_API TK_Erase(uint32_t deviceId); /* 16 */

/**
 * Tells whether the token carries the file structure the library expects:
 * its application list file under the master file. The file is not read.
 *
 * \param deviceId the token (TK_ConnectDev).
 * \retval QK_OK          (0) the structure is there.
 * \retval QK_E_STRUCTURE (131) the file is missing, or open, reset or the
 *                        selection failed.
 * \retval QK_E_NO_DEVICE (103) no token reports deviceId, or it is 0.
 * \par PIN and session values
 * None.
 */
int32_t QK_API TK_CheckStructure(uint32_t deviceId); /* 17 */

/** \} */

/** \name PINs
 *  PIN texts are NUL-terminated byte strings, any byte values. A user PIN
 *  has 2 to 16 bytes, of which only the first 8 count: two texts that agree
 *  in their first 8 bytes are the same PIN. An SO PIN has 1 to 16 bytes.
 *  The card counts wrong tries; the library does not report how many are
 *  left.
 *  \{ */

/**
 * Verifies the user PIN on the token and, on success, keeps it for this
 * process, so that files whose conditions ask for the user PIN can be used.
 *
 * \param deviceId the token (TK_ConnectDev).
 * \param pin      the user PIN text, 2 to 16 bytes.
 * \retval QK_OK                (0) verified and kept.
 * \retval QK_E_USER_PIN_LENGTH (105) pin is null, shorter than 2 or longer
 *                              than 16 bytes; nothing is sent to the card.
 * \retval QK_E_NO_DEVICE       (103) no token reports deviceId, or it is 0.
 * \retval QK_E_VERIFY_USER_PIN (112) wrong or blocked PIN, or a card error
 *                              (not told apart); a wrong PIN spends one of
 *                              the card's tries.
 * \par PIN and session values
 * Clears the user PIN flag and text at once, whatever the outcome (also for
 * a length error); on success sets the flag and keeps the text (masked in
 * memory). The proof holds for this process and every token until
 * TK_DisconnectDev, the next TK_VerifyUserPin or TK_ChangeUserPin, or a file
 * operation whose card refuses it.
 */
int32_t QK_API TK_VerifyUserPin(uint32_t deviceId, const char *pin); /* 8 */

/**
 * Changes the user PIN, proving the old one in the same card command.
 *
 * \param deviceId the token (TK_ConnectDev).
 * \param oldPin   the current user PIN, 2 to 16 bytes.
 * \param newPin   the new user PIN, 2 to 16 bytes (only 8 count).
 * \retval QK_OK                (0) changed.
 * \retval QK_E_USER_PIN_LENGTH (105) oldPin or newPin (tested in this order)
 *                              is null, shorter than 2 or longer than 16
 *                              bytes; nothing is sent to the card.
 * \retval QK_E_NO_DEVICE       (103) no token reports deviceId, or it is 0.
 * \retval QK_E_CHANGE_USER_PIN (114) wrong or blocked old PIN, or a card
 *                              error; a wrong old PIN spends a try.
 * \par PIN and session values
 * Clears the user PIN flag at once, whatever the outcome: verify again, with
 * the new PIN, before using files that ask for it.
 */
int32_t QK_API TK_ChangeUserPin(uint32_t deviceId, const char *oldPin, const char *newPin); /* 9 */

/**
 * Sets a new user PIN with the SO PIN, without the old user PIN: what
 * unblocks a blocked user PIN. No TK_VerifySOPin is needed first; the SO PIN
 * is proven in the same card command.
 *
 * \param deviceId   the token (TK_ConnectDev).
 * \param soPin      the SO PIN, 1 to 16 bytes.
 * \param newUserPin the new user PIN, 2 to 16 bytes (only 8 count).
 * \retval QK_OK                 (0) the user PIN is set.
 * \retval QK_E_SO_PIN_LENGTH    (106) soPin is null, empty or longer than 16
 *                               bytes (tested first).
 * \retval QK_E_USER_PIN_LENGTH  (105) newUserPin is null, shorter than 2 or
 *                               longer than 16 bytes.
 * \retval QK_E_NO_DEVICE        (103) no token reports deviceId, or it is 0.
 * \retval QK_E_REWRITE_USER_PIN (118) wrong or blocked SO PIN, or a card
 *                               error; a wrong SO PIN spends a try.
 * \par PIN and session values
 * On success the kept user PIN text becomes the new one and the user PIN
 * flag is left as it was, so an earlier TK_VerifyUserPin stays in force with
 * the new PIN. The SO PIN values are not touched.
 */
int32_t QK_API TK_ReWriteUserPin(uint32_t deviceId, const char *soPin, const char *newUserPin); /* 10 */

/**
 * Verifies the SO PIN on the token and, on success, keeps it for this
 * process, so that files whose conditions ask for the SO PIN can be used.
 * The card proves it by rewriting its SO key with the value it already has.
 *
 * \param deviceId the token (TK_ConnectDev).
 * \param soPin    the SO PIN text, 1 to 16 bytes.
 * \retval QK_OK              (0) verified and kept.
 * \retval QK_E_SO_PIN_LENGTH (106) soPin is null, empty or longer than 16
 *                            bytes; nothing is sent to the card.
 * \retval QK_E_NO_DEVICE     (103) no token reports deviceId, or it is 0.
 * \retval QK_E_VERIFY_SO_PIN (115) wrong or blocked SO PIN, or a card error;
 *                            a wrong SO PIN spends a try.
 * \par PIN and session values
 * Clears the SO PIN flag and text at once, whatever the outcome; on success
 * sets the flag and keeps the text (masked in memory), for this process and
 * every token, until TK_DisconnectDev, the next TK_VerifySOPin or
 * TK_ChangeSOPin, or a file operation whose card refuses it.
 */
int32_t QK_API TK_VerifySOPin(uint32_t deviceId, const char *soPin); /* 11 */

/**
 * Changes the SO PIN, proving the old one in the same card command.
 *
 * \param deviceId the token (TK_ConnectDev).
 * \param oldSoPin the current SO PIN, 1 to 16 bytes.
 * \param newSoPin the new SO PIN, 1 to 16 bytes.
 * \retval QK_OK              (0) changed.
 * \retval QK_E_SO_PIN_LENGTH (106) oldSoPin or newSoPin (tested in this
 *                            order) is null, empty or longer than 16 bytes.
 * \retval QK_E_NO_DEVICE     (103) no token reports deviceId, or it is 0.
 * \retval QK_E_CHANGE_SO_PIN (117) wrong or blocked old SO PIN, or a card
 *                            error; a wrong old SO PIN spends a try.
 * \par PIN and session values
 * Clears the SO PIN flag at once, whatever the outcome: verify again, with
 * the new PIN, before using files that ask for it.
 */
int32_t QK_API TK_ChangeSOPin(uint32_t deviceId, const char *oldSoPin, const char *newSoPin); /* 12 */

/**
 * Reads one of the two PIN values that the token's personalisation stored in
 * its application information. The library gives them no meaning of its own
 * and passes them on as stored.
 *
 * \param deviceId the token (TK_ConnectDev).
 * \param kind     0 for the first value; any other number for the second.
 * \param value    receives the value; left alone on failure.
 * \retval QK_OK          (0) *value holds the value.
 * \retval QK_E_PIN_INFO  (134) value is null (before the token is looked
 *                        up); open, reset, selection or the read failed,
 *                        or the stored information is longer than 324 bytes.
 * \retval QK_E_NO_DEVICE (103) no token reports deviceId, or it is 0.
 * \par PIN and session values
 * None.
 */
int32_t QK_API TK_GetPinInfo(uint32_t deviceId, int32_t kind, int32_t *value); /* 23 */

/** \} */

/** \name Device information
 *  \{ */

/**
 * Reads the token's serial number as text: 8 upper-case hexadecimal digits
 * and a NUL, the text that also names the token in its certificates'
 * container names.
 *
 * \param deviceId   the token (TK_ConnectDev).
 * \param serialText a buffer of at least 9 bytes; written only on success.
 * \retval QK_OK             (0) serialText holds the serial number.
 * \retval QK_E_SERIAL_OUTPUT (119) serialText is null (before the token is
 *                           looked up).
 * \retval QK_E_NO_DEVICE    (103) no token reports deviceId, or it is 0.
 * \retval QK_E_GET_SERIAL   (120) open, reset, selection or the serial read
 *                           failed.
 * \par PIN and session values
 * None.
 */
int32_t QK_API TK_GetSerial(uint32_t deviceId, char *serialText /* 9 bytes or more */); /* 13 */

/**
 * Reads the total size of the token's application directory, in bytes
 * (0 to 65535).
 *
 * \param deviceId the token (TK_ConnectDev).
 * \param size     receives the size; set to 0 first, so it holds 0 after
 *                 every failure.
 * \retval QK_OK          (0) *size holds the size.
 * \retval QK_E_TOTAL_SIZE (121) size is null (before the token is looked
 *                        up); open, reset, selection or the directory
 *                        information failed.
 * \retval QK_E_NO_DEVICE (103) no token reports deviceId, or it is 0.
 * \par PIN and session values
 * None.
 */
int32_t QK_API TK_GetTotalSize(uint32_t deviceId, uint32_t *size); /* 14 */

/** \} */

/** \name Certificates
 *  Publication into the current user's "MY" store, bound to the token's
 *  provider "LUMAQ SKF CSP For QK Provider" and to the container's name, and
 *  withdrawal again (\ref api_certificates). The token is found through the
 *  reader it sits in: without qkreader.dll these functions fail.
 *  \{ */

/**
 * Publishes every certificate of the token's key containers into "MY" and
 * records the reader and the containers under
 * HKEY_CURRENT_USER\\SOFTWARE\\ZEDEDEVI\\\<reader\>. Publishing again replaces
 * a certificate with its new key-provider information. A certificate, file
 * or store that fails is skipped silently.
 *
 * \param deviceId the token (TK_ConnectDev).
 * \retval QK_OK               (0) the token was walked, whatever number of
 *                             certificates was published (none included).
 *                             A reader whose registry key path would pass
 *                             255 characters gets no records and nothing
 *                             published.
 * \retval QK_E_NO_DEVICE      (103) no token reports deviceId, or it is 0;
 *                             nothing is changed.
 * \retval QK_E_REGISTER_CERTS (132) open or reset failed, or the reader's
 *                             device name (qkreader.dll) or the serial
 *                             number could not be read.
 * \par PIN and session values
 * None.
 */
int32_t QK_API TK_RegAllCertToIE(uint32_t deviceId); /* 18 */

/**
 * Publishes the token's certificates whose subject's simple display name
 * equals subjectName, byte for byte, as TK_RegAllCertToIE does for all. The
 * records are written for every container, also when nothing matches. A
 * container whose exchange certificate is named otherwise publishes neither
 * of its certificates.
 *
 * \param deviceId    the token (TK_ConnectDev).
 * \param subjectName NUL-terminated text; case-sensitive.
 * \retval QK_OK               (0) the token was walked (none matching
 *                             included).
 * \retval QK_E_REGISTER_CERTS (132) subjectName is null (before the token is
 *                             looked up); open, reset, the reader's device
 *                             name or the serial number failed.
 * \retval QK_E_NO_DEVICE      (103) no token reports deviceId, or it is 0.
 * \par PIN and session values
 * None.
 */
int32_t QK_API TK_RegCertToIE(uint32_t deviceId, const char *subjectName); /* 19 */

/**
 * Withdraws from "MY" every certificate that was published for the reader
 * the token sits in (each one bound to a recorded container and to the
 * token's provider), then deletes that reader's records. The token itself is
 * only asked for the reader's name; its files are not read.
 *
 * \param deviceId the token (TK_ConnectDev).
 * \retval QK_OK                 (0) the records were walked and deleted,
 *                               whatever number of certificates went.
 * \retval QK_E_NO_DEVICE        (103) no token reports deviceId, or it is
 *                               0; nothing is changed.
 * \retval QK_E_UNREGISTER_CERTS (133) open, reset or the reader's device
 *                               name failed, or the reader has no records
 *                               (nothing registered, or withdrawn already).
 * \par PIN and session values
 * None.
 */
int32_t QK_API TK_UnRegAllCertFromIE(uint32_t deviceId); /* 20 */

/**
 * Withdraws the certificates of TK_UnRegAllCertFromIE whose subject's simple
 * display name equals subjectName, byte for byte. The reader's records stay,
 * so the other certificates can still be withdrawn later.
 *
 * \param deviceId    the token (TK_ConnectDev).
 * \param subjectName NUL-terminated text; case-sensitive.
 * \retval QK_OK                 (0) the records were walked.
 * \retval QK_E_UNREGISTER_CERTS (133) subjectName is null (before the token
 *                               is looked up); open, reset or the reader's
 *                               device name failed, or the reader has no
 *                               records.
 * \retval QK_E_NO_DEVICE        (103) no token reports deviceId, or it is 0.
 * \par PIN and session values
 * None.
 */
int32_t QK_API TK_UnRegCertFromIE(uint32_t deviceId, const char *subjectName); /* 21 */

/**
 * Makes Windows forget its cached secure-channel (SSL/TLS) state, so that
 * the next secure connection negotiates afresh and chooses a client
 * certificate again from what the store now holds. The token is not used;
 * the system functions are looked up at run time and skipped when missing.
 *
 * \retval QK_OK (0) always.
 * \par PIN and session values
 * None.
 */
int32_t QK_API TK_ClearSecureState(void); /* 25 */

/** \} */

/** \name Reader change watch
 *  \{ */

/**
 * Starts a watcher that calls callback once when a reader is plugged in or
 * pulled out, and returns at once.
 *
 * The watcher takes the number of readers before this call returns, then
 * looks again every 500 milliseconds; at the first difference it calls the
 * callback on its own thread with QK_READERS_ADDED or QK_READERS_REMOVED and
 * ends. A change undone within one interval is not seen. Watching again
 * takes another call. Several calls start several watchers, and every
 * watcher still running calls the callback given last. Without qkreader.dll
 * no callback ever comes.
 *
 * A watcher keeps QK_KeyDev.dll loaded until it ends, so the callback must
 * stay callable for as long as a watcher may run, also after the
 * application's FreeLibrary.
 *
 * \param callback the function to call, with the C calling convention
 *                 (QK_ReaderChangeCallback). Null is ignored: nothing is
 *                 started and the running watchers keep the last callback.
 * \retval QK_OK (0) always, also when no thread could be started.
 * \par PIN and session values
 * None.
 */
int32_t QK_API TK_WaiteForChange(QK_ReaderChangeCallback callback); /* 24 */

/** \} */

#ifdef __cplusplus
}
#endif

#endif /* QK_KEYDEV_H */

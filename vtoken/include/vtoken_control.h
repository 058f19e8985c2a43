/**
 * \file vtoken_control.h
 * The virtual token's control interface: what a test reaches behind the
 * card.
 *
 * The virtual token (QK_CardCmd.dll, Pemoex.dll and qkreader.dll in the
 * bundle's vtoken/ folder, or the native libvtoken.so) behaves like the real
 * token. These functions reach behind it, for tests and tooling: they choose
 * the image folder that holds the tokens, plug and pull tokens and readers,
 * give a folder's tokens identities of their own, personalise a token, read
 * and write its files without any security check, inject faults into the
 * card commands of this process, keep a log of every call and count what is
 * left open (\ref vt_control).
 *
 * Plain C functions with the C calling convention (VT_API), exported by
 * name from QK_CardCmd.dll (link lib/libvtoken_control.dll.a or
 * lib/vtoken_control.lib) and from the native libvtoken.so. A test program
 * uses the same virtual token as QK_KeyDev in its process: put the three
 * DLLs beside it (or on its PATH).
 *
 * Token state lives in image files in the image folder (\ref vt_folder).
 * A function that takes a slot works on the token plugged into that slot,
 * 0 to 3. Every function that returns int returns VT_OK (0) or a negative
 * result of the table VT_RESULTS (\ref vt_results), unless its description
 * says it returns a count. Paths name a file from the master file down, as
 * FIDs of four hexadecimal digits separated by '/': "AD01/DDFA/0001"; the
 * empty path "" is the master file itself.
 */
#ifndef VTOKEN_CONTROL_H
#define VTOKEN_CONTROL_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
/** The calling convention of every function: __cdecl on Windows, stated in
 *  every declaration so that no compiler default (/Gz, -mrtd) changes it. */
#define VT_API __cdecl
#else
#define VT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** \name Results
 *  \{ */

/**
 * Every result of the control functions as X(value, name, text): the value
 * returned, the name of its constant and a sentence for a person
 * (\ref vt_results lists the rows). For instance
 * \code
 * #define VT_NAME_CASE(value, name, text) case value: return #name;
 * switch (result) { VT_RESULTS(VT_NAME_CASE) }
 * \endcode
 * VtResultName and VtResultText do the same.
 */
#define VT_RESULTS(X) \
  X(0,   VT_OK,            "done") \
  X(-1,  VT_ERR_ARGUMENT,  "bad argument")                               /* a null pointer, a slot outside 0..3, a malformed path */ \
  X(-2,  VT_ERR_NO_TOKEN,  "no token in that slot")                      /* (or none kept aside) */ \
  X(-3,  VT_ERR_NOT_FOUND, "no such file")                               /* no file at that path */ \
  X(-4,  VT_ERR_EXISTS,    "exists already")                             /* a file with that FID exists already */ \
  X(-5,  VT_ERR_NO_SPACE,  "not enough space")                           /* the parent DF has too little free space */ \
  X(-6,  VT_ERR_CAPACITY,  "too large")                                  /* the caller's buffer is too small */ \
  X(-7,  VT_ERR_KIND,      "wrong kind of file")                         /* a DF where an EF is needed, or the reverse */ \
  X(-8,  VT_ERR_OCCUPIED,  "the slot holds a token already") \
  X(-9,  VT_ERR_IMAGE,     "the token image is malformed")               /* and was refused */ \
  X(-10, VT_ERR_IO,        "the image folder cannot be read or written") \
  X(-11, VT_ERR_RANGE,     "outside the file")                           /* an offset or length outside the file */ \
  X(-12, VT_ERR_NO_RECORD, "the DF holds no such PIN record")            /* no such PIN or key record */ \
  X(-13, VT_ERR_BUSY,      "the token stayed in use by another handle")  /* of another thread or process, for longer than QK_VTOKEN_WAIT_MS */ \
  X(-14, VT_ERR_DUPLICATE_ID, "another token has that DeviceId")        /* plugged or kept aside in the folder */

/** \cond VT_RESULT_CONSTANTS
 * The results are plain int constants, as the functions return int: in C
 * enumerators, in C++ constexpr ints (an enumerator would have a type of its
 * own there and not mix with int results). Their values and meanings are
 * listed on the results page. */
#ifdef __cplusplus
#define VT_RESULT_CONSTANT(value, name, text) constexpr int name = value;
#else
#define VT_RESULT_CONSTANT(value, name, text) enum { name = value };
#endif
VT_RESULTS(VT_RESULT_CONSTANT)
#undef VT_RESULT_CONSTANT
/** \endcond */

/**
 * The name of a result.
 *
 * \param result a result of a control function.
 * \return "VT_ERR_NO_TOKEN", say; "unknown" for a value outside the table.
 *         The text is static.
 */
const char *VT_API VtResultName(int result);

/**
 * The sentence of a result, as the vtoken tool prints it.
 *
 * \param result a result of a control function.
 * \return "no token in that slot", say; "failed" for a value outside the
 *         table. The text is static.
 */
const char *VT_API VtResultText(int result);

/** \} */

/** \name Image folder
 *  Which folder holds this process's tokens, making, emptying and checking
 *  it, and the last problem met (\ref vt_folder). The default folder is
 *  `$QK_VTOKEN_DIR`, else the user's own: `$XDG_DATA_HOME/qk-vtoken` or
 *  `$HOME/.local/share/qk-vtoken`, on Windows \%LOCALAPPDATA\%\\qk-vtoken.
 *  \{ */

/**
 * The image folder in use.
 *
 * \return its path; the text stays valid until the next VtImageDir,
 *         VtSetImageDir, VtUseImageDir or VtInitFolder of the process.
 */
const char *VT_API VtImageDir(void);

/**
 * Uses another image folder for the rest of this process, made (with its
 * parents) when first used if it does not exist.
 *
 * Changes this process holds in the old folder are written first; handles
 * opened before belong to the old folder's tokens and fail afterwards
 * (-3).
 *
 * \param dir the folder; NULL or "" for the default one.
 * \retval VT_OK always (a folder that cannot be used is told by the next
 *         call that needs it).
 */
int VT_API VtSetImageDir(const char *dir);

/**
 * As VtSetImageDir, for a folder that must exist already, as one named by
 * $QK_VTOKEN_DIR: a missing folder is never made silently, since a mistyped
 * name would give a fresh default token that nobody meant.
 *
 * \param dir the folder, not empty.
 * \retval VT_OK           the folder is in use and ready.
 * \retval VT_ERR_ARGUMENT dir is NULL or "".
 * \retval VT_ERR_IO       it does not exist or cannot be used
 *                         (VtLastProblem says why); it is still the folder
 *                         in use, and every call on it is refused.
 */
int VT_API VtUseImageDir(const char *dir);

/**
 * Makes a folder (and its parents) for the current user only and prepares
 * it as its first use does: the folder file and, when it holds no token
 * image, the default token in slot 0 (`vtoken init DIR`). A folder that
 * exists and was used is left as it is.
 *
 * \param dir the folder; it becomes the folder in use, as by VtSetImageDir.
 *            NULL or "" for the folder in use.
 * \retval VT_OK     ready.
 * \retval VT_ERR_IO it cannot be made or prepared (VtLastProblem says why).
 */
int VT_API VtInitFolder(const char *dir);

/**
 * Reads every image of the folder, plugged or kept aside, and the folder
 * file, and writes one line for each into report: "<file>: ok, DeviceId
 * 0x20250001" or what is wrong ("<file>: line 12: bad data line").
 *
 * \param report   receives the lines; text longer than capacity - 1 is cut.
 *                 May be NULL with capacity 0.
 * \param capacity the size of report in bytes.
 * \retval VT_OK           every image and the folder file are good.
 * \retval VT_ERR_IMAGE    at least one is not.
 * \retval VT_ERR_IO       the folder does not exist.
 * \retval VT_ERR_ARGUMENT report is NULL with a capacity.
 */
int VT_API VtCheckFolder(char *report, uint32_t capacity);

/**
 * The last problem this process met with the image folder or a token in it,
 * in words a person can act on: the file, the line and what is wrong, or the
 * folder and the system's reason. With QK_VTOKEN_LOG=1 each different problem
 * also goes to the standard error, once per process.
 *
 * \param text     receives the problem, "" when there was none; text longer
 *                 than capacity - 1 is cut.
 * \param capacity the size of text in bytes, at least 1.
 * \retval VT_OK           text holds the problem.
 * \retval VT_ERR_ARGUMENT text is NULL or capacity is 0.
 */
int VT_API VtLastProblem(char *text, uint32_t capacity);

/**
 * The full path of the image file of the token in a slot, or of the one kept
 * aside from it, whether or not the file exists.
 *
 * \param slot     0 to 3.
 * \param aside    0 for the plugged token, non-zero for the one kept aside.
 * \param path     receives the path with its NUL.
 * \param capacity the size of path in bytes.
 * \retval VT_OK           path holds it.
 * \retval VT_ERR_ARGUMENT a slot outside 0 to 3, or path is NULL.
 * \retval VT_ERR_CAPACITY the path and its NUL do not fit.
 */
int VT_API VtImagePath(int slot, int aside, char *path, uint32_t capacity);

/**
 * Empties the folder: every token image (plugged or aside), the folder file
 * (readers without a token back to 0) and stale temporary files; then plugs
 * the default token into slot 0 if asked. Every slot is held meanwhile, so
 * no handle of any process is in the middle of its token. A folder whose
 * tokens get identities of their own (VtSetUniqueIdentities) keeps that,
 * and its default token gets one.
 *
 * \param withDefaultToken non-zero: the default token in slot 0 afterwards.
 * \return VT_OK; VT_ERR_BUSY, VT_ERR_IO (\ref vt_common_results).
 */
int VT_API VtResetFolder(int withDefaultToken);

/** \} */

/** \name Tokens and readers
 *  Plugging, pulling and removing tokens, their identities (DeviceId, serial
 *  number, device name) and device information, and the readers without a
 *  token. A call that changes a token holds it as a handle does, waiting
 *  for another holder (\ref vt_common_results).
 *  \{ */

/** Flag of VtPlugNewToken: accept a DeviceId that another token of the
 *  folder has already (for tests of that case); the plug then draws a
 *  warning. */
#define VT_PLUG_ALLOW_DUPLICATE_ID 1u

/**
 * Plugs a new token with the default contents and this DeviceId into an
 * empty slot, taking the DeviceId as meant.
 *
 * The serial number and the device name follow the DeviceId (serial 51 4B
 * and its low 16 bits; "QKVT\Virtual Reader <slot>\QKVT<low 16 bits>"), or
 * are drawn in a folder whose tokens get identities of their own. A DeviceId
 * that another token of the folder has already is plugged all the same, with
 * a warning in VtLastProblem (on the standard error with QK_VTOKEN_LOG=1).
 *
 * \param slot     0 to 3, empty.
 * \param deviceId the DeviceId.
 * \return VT_OK; VT_ERR_OCCUPIED when the slot holds a token; the common
 *         results (\ref vt_common_results).
 */
int VT_API VtPlugToken(int slot, uint32_t deviceId);

/**
 * As VtPlugToken, with a given serial number and device name.
 *
 * \param slot       0 to 3, empty.
 * \param deviceId   the DeviceId.
 * \param serial4    the 4 serial bytes (what CosGetSerial returns first,
 *                   and TK_GetSerial as text); NULL to have them derived,
 *                   or drawn, as by VtPlugToken.
 * \param deviceName the device name, printable ASCII, at most 255
 *                   characters; NULL to have it derived or drawn.
 * \return VT_OK; VT_ERR_ARGUMENT for a device name that is not printable
 *         ASCII or too long; VT_ERR_OCCUPIED; the common results.
 */
int VT_API VtPlugTokenEx(int slot, uint32_t deviceId, const uint8_t *serial4, const char *deviceName);

/**
 * Plugs a new default token whose DeviceId no other token of the folder
 * (plugged or kept aside) has, unless asked otherwise (`vtoken plug`).
 *
 * \param slot         0 to 3, empty.
 * \param deviceId     0 for the first free DeviceId from 0x20250001 + slot
 *                     upward (one drawn at random in a folder whose tokens
 *                     get identities of their own); another value is taken
 *                     if no other token has it.
 * \param serial4      the 4 serial bytes, or NULL (derived, or drawn).
 * \param deviceName   the device name, or NULL (derived, or drawn).
 * \param flags        0, or VT_PLUG_ALLOW_DUPLICATE_ID.
 * \param deviceIdUsed receives the token's DeviceId; may be NULL.
 * \retval VT_OK               plugged.
 * \retval 1                   plugged with a DeviceId that another token has
 *                             (VT_PLUG_ALLOW_DUPLICATE_ID); VtLastProblem
 *                             holds the warning.
 * \retval VT_ERR_DUPLICATE_ID another token has deviceId, and flags did not
 *                             allow it; nothing was plugged, VtLastProblem
 *                             names the other token.
 * \retval VT_ERR_OCCUPIED     the slot holds a token.
 * \retval VT_ERR_ARGUMENT     an unknown flag, or a bad device name.
 * \return otherwise the common results (\ref vt_common_results).
 */
int VT_API VtPlugNewToken(int slot, uint32_t deviceId, const uint8_t *serial4, const char *deviceName, uint32_t flags,
                          uint32_t *deviceIdUsed);

/**
 * Gives every token of the folder, plugged or kept aside, an identity of its
 * own, and marks the folder so that every token it makes later gets one too
 * (`vtoken init DIR --unique-identities`): the isolation of tests that run at
 * the same time, each on a folder of its own, in one registry and one
 * certificate store (one Windows user, one Wine prefix).
 *
 * QK_KeyDev names a reader's registry records by the last part of the
 * token's device name and the key containers of the certificates it
 * publishes to "MY" by the token's serial number. Tokens with the default
 * identities therefore share records and containers with the same tokens of
 * every other folder, and tests of different folders withdraw or replace
 * each other's certificates. An identity of its own is a DeviceId, a serial
 * number and a device name drawn from the system's random generator: each
 * differs from every other token's of the folder, no serial begins with
 * 51 4B (so none meets a token with the default identity), and the name
 * follows the serial, "QKVT\Virtual Reader <slot>\QKVT<serial, 8 hex
 * digits>". Two folders share one only by chance: about n * n in 2^33 for n
 * tokens in use at once.
 *
 * The mark (the file identities.txt of the folder) stays when the folder is
 * emptied: the default token of VtResetFolder and a plug without a DeviceId
 * (VtPlugNewToken, `vtoken plug`) get drawn identities; what a caller names
 * (a DeviceId, serial or name given to a plug) is kept. Each call draws
 * anew; the files and PINs of the tokens stay as they were. Call it before a
 * test publishes anything: what was published under the old identities is
 * found only through them (\ref vt_teardown tells how a test withdraws what
 * it published).
 *
 * \param on non-zero: mark the folder and draw new identities for its
 *           tokens; 0: remove the mark (tokens keep their identities, and
 *           tokens made later have the default ones again).
 * \retval VT_OK        done.
 * \retval VT_ERR_IMAGE an image is malformed: nothing was changed.
 * \retval VT_ERR_IO    the folder cannot be used, the system's generator
 *                      gave nothing, or a file could not be written
 *                      (VtLastProblem says which). The tokens written
 *                      before have their new identities, the others their
 *                      old ones; a later call finishes the job.
 * \retval VT_ERR_BUSY  a token stayed held by another thread or process;
 *                      nothing was changed.
 */
int VT_API VtSetUniqueIdentities(int on);

/**
 * Pulls the token out of its slot and keeps it aside with all its state,
 * one per slot (pulling again from the same slot replaces the one kept).
 * Open handles on it fail from then on (-3), also after it is plugged back.
 *
 * \param slot 0 to 3.
 * \return VT_OK; the common results (\ref vt_common_results).
 */
int VT_API VtPullToken(int slot);

/**
 * Plugs the token pulled from a slot back: a new insertion.
 *
 * \param fromSlot the slot it was pulled from, 0 to 3.
 * \param toSlot   the empty slot to plug it into, 0 to 3.
 * \return VT_OK; VT_ERR_NO_TOKEN when none is kept aside from fromSlot;
 *         VT_ERR_OCCUPIED when toSlot holds a token; the common results.
 */
int VT_API VtPlugBackToken(int fromSlot, int toSlot);

/**
 * Removes the token of a slot for good.
 *
 * \param slot 0 to 3.
 * \return VT_OK; the common results (\ref vt_common_results).
 */
int VT_API VtRemoveToken(int slot);

/**
 * Whether a token is plugged into a slot.
 *
 * \param slot 0 to 3.
 * \return 1 plugged, 0 not; VT_ERR_ARGUMENT or VT_ERR_IO.
 */
int VT_API VtTokenPresent(int slot);

/**
 * The slots that hold a token.
 *
 * \return bit s set for a token in slot s (0 to 15); VT_ERR_IO on a folder
 *         error.
 */
int VT_API VtSlotMask(void);

/**
 * Replaces the token's 64-byte device-information record, which holds its
 * DeviceId in bytes 9-12 (little-endian): TK_ConnectDev reads it there.
 *
 * \param slot 0 to 3.
 * \param info the 64 bytes.
 * \return VT_OK; VT_ERR_ARGUMENT for a NULL info; the common results.
 */
int VT_API VtSetDeviceInfo(int slot, const uint8_t info[64]);

/**
 * Reads the token's 64-byte device-information record.
 *
 * \param slot 0 to 3.
 * \param info receives the 64 bytes.
 * \return VT_OK; VT_ERR_ARGUMENT for a NULL info; the common results.
 */
int VT_API VtGetDeviceInfo(int slot, uint8_t info[64]);

/**
 * Sets the serial number that CosGetSerial returns (and TK_GetSerial as
 * text). The copy in the device information (bytes 13-16) is left as it is;
 * VtSetDeviceInfo sets that.
 *
 * \param slot    0 to 3.
 * \param serial4 the 4 bytes.
 * \return VT_OK; VT_ERR_ARGUMENT for a NULL serial4; the common results.
 */
int VT_API VtSetSerial(int slot, const uint8_t serial4[4]);

/**
 * Reads the token's serial number.
 *
 * \param slot    0 to 3.
 * \param serial4 receives the 4 bytes.
 * \return VT_OK; VT_ERR_ARGUMENT for a NULL serial4; the common results.
 */
int VT_API VtGetSerial(int slot, uint8_t serial4[4]);

/**
 * Sets the device name that QK_GetDeviceName reports, whose last part
 * (after the last backslash) names the reader's registry records.
 *
 * \param slot 0 to 3.
 * \param name printable ASCII, at most 255 characters.
 * \return VT_OK; VT_ERR_ARGUMENT for a NULL, too long or not printable
 *         name; the common results.
 */
int VT_API VtSetDeviceName(int slot, const char *name);

/**
 * Reads the token's device name.
 *
 * \param slot     0 to 3.
 * \param name     receives the name with its NUL.
 * \param capacity the size of name in bytes.
 * \return VT_OK; VT_ERR_ARGUMENT for a NULL name; VT_ERR_CAPACITY when the
 *         name and its NUL do not fit; the common results.
 */
int VT_API VtGetDeviceName(int slot, char *name, uint32_t capacity);

/**
 * Sets the readers without a token, kept in the folder file so that other
 * processes (and a person editing the file) see them too; a process sees
 * the change at its next QK_GetReaderList.
 *
 * \param count 0 to 64.
 * \return VT_OK; VT_ERR_ARGUMENT outside 0 to 64; VT_ERR_IO.
 */
int VT_API VtSetExtraReaders(int count);

/**
 * The readers without a token.
 *
 * \return 0 to 64 (0 for a folder file that is not understood); VT_ERR_IO.
 */
int VT_API VtExtraReaders(void);

/**
 * What QK_GetReaderList reports: the tokens plugged and the readers without
 * a token.
 *
 * \return the count; VT_ERR_IO.
 */
int VT_API VtReaderCount(void);

/** \} */

/** \name PINs
 *  The user PIN and the SO PIN of an application DF ("AD01", or "AD02"), by
 *  text as the personalising software stores them, their tries counters,
 *  and their records as the card keeps them. The card never sees a PIN
 *  text: it keeps the derived user PIN and the SO key.
 *  \{ */

/** VtSetPinText and the tries functions: the user PIN record. */
#define VT_PIN_USER 0
/** VtSetPinText and the tries functions: the SO PIN record (the SO key). */
#define VT_PIN_SO 1

/**
 * Sets the user PIN and the SO PIN of AD01 from PIN texts, both with all
 * tries left (`vtoken personalise`).
 *
 * \param slot    0 to 3.
 * \param userPin the user PIN, 2 to 16 bytes.
 * \param soPin   the SO PIN, 1 to 16 bytes.
 * \return VT_OK; VT_ERR_ARGUMENT for a NULL or bad-length PIN;
 *         VT_ERR_NOT_FOUND without AD01; the common results.
 */
int VT_API VtPersonalise(int slot, const char *userPin, const char *soPin);

/**
 * Stores one PIN text of a DF as the personalising software does: the user
 * PIN as its derived value, the SO PIN as the MD5 of the text padded with
 * the filler byte. All tries left; max tries kept (10 for a DF that had no
 * such record).
 *
 * \param slot   0 to 3.
 * \param dfPath the DF, "AD01" or "AD02".
 * \param which  VT_PIN_USER or VT_PIN_SO.
 * \param pin    a user PIN of 2 to 16 bytes, an SO PIN of 1 to 16.
 * \return VT_OK; VT_ERR_ARGUMENT for another which, a NULL or bad-length
 *         PIN; VT_ERR_NOT_FOUND, VT_ERR_KIND for a path that names no DF;
 *         the common results.
 */
int VT_API VtSetPinText(int slot, const char *dfPath, int which, const char *pin);

/**
 * Sets a PIN's max tries; the tries left become the new max. The retry
 * limit that the DF's ApplicationInfoFile reports (data bytes 8 user, 16 SO,
 * read by TK_GetPinInfo) follows when the DF has that file.
 *
 * \param slot     0 to 3.
 * \param dfPath   the DF, "AD01" or "AD02".
 * \param which    VT_PIN_USER or VT_PIN_SO.
 * \param maxTries 1 to 15.
 * \return VT_OK; VT_ERR_ARGUMENT for another which or maxTries;
 *         VT_ERR_NO_RECORD when the DF holds no such record; the common
 *         results.
 */
int VT_API VtSetPinMaxTries(int slot, const char *dfPath, int which, int maxTries);

/**
 * Reads a PIN's tries counter (`vtoken tries`).
 *
 * \param slot      0 to 3.
 * \param dfPath    the DF, "AD01" or "AD02".
 * \param which     VT_PIN_USER or VT_PIN_SO.
 * \param triesLeft receives the tries left (0: blocked); may be NULL.
 * \param maxTries  receives the max tries; may be NULL.
 * \return VT_OK; VT_ERR_ARGUMENT for another which; VT_ERR_NO_RECORD; the
 *         common results.
 */
int VT_API VtGetPinTries(int slot, const char *dfPath, int which, int *triesLeft, int *maxTries);

/**
 * Blocks a PIN: tries left 0, so the card answers 6983 to every proof,
 * right or wrong, until the PIN is reset (the user PIN with the SO PIN,
 * TK_ReWriteUserPin) or unblocked here.
 *
 * \param slot   0 to 3.
 * \param dfPath the DF, "AD01" or "AD02".
 * \param which  VT_PIN_USER or VT_PIN_SO.
 * \return VT_OK; VT_ERR_ARGUMENT for another which; VT_ERR_NO_RECORD; the
 *         common results.
 */
int VT_API VtBlockPin(int slot, const char *dfPath, int which);

/**
 * Gives a PIN all its tries back.
 *
 * \param slot   0 to 3.
 * \param dfPath the DF, "AD01" or "AD02".
 * \param which  VT_PIN_USER or VT_PIN_SO.
 * \return VT_OK; VT_ERR_ARGUMENT for another which; VT_ERR_NO_RECORD; the
 *         common results.
 */
int VT_API VtUnblockPin(int slot, const char *dfPath, int which);

/** A PIN record of a DF as the card keeps it. */
typedef struct VtSecretRecord {
  uint8_t value[16];  /**< the user PIN: its 6-byte derived value (the rest 0); the SO key: 16 bytes */
  uint8_t triesLeft;  /**< 0 = blocked */
  uint8_t maxTries;   /**< 1 to 15 */
  uint8_t present;    /**< 0 = the DF has no such record */
} VtSecretRecord;

/**
 * Reads the user PIN record of a DF as it is kept.
 *
 * \param slot   0 to 3.
 * \param dfPath the DF.
 * \param record receives the record (present 0 when the DF has none).
 * \return VT_OK; VT_ERR_ARGUMENT for a NULL record; VT_ERR_NOT_FOUND,
 *         VT_ERR_KIND; the common results.
 */
int VT_API VtGetUserPin(int slot, const char *dfPath, VtSecretRecord *record);

/**
 * Replaces the user PIN record of a DF.
 *
 * \param slot   0 to 3.
 * \param dfPath the DF.
 * \param record the record; present 0 removes it.
 * \return VT_OK; VT_ERR_ARGUMENT for a NULL record, max tries outside 1 to
 *         15 or tries left above them; VT_ERR_NOT_FOUND, VT_ERR_KIND; the
 *         common results.
 */
int VT_API VtSetUserPin(int slot, const char *dfPath, const VtSecretRecord *record);

/**
 * Reads the SO key record of a DF as it is kept.
 *
 * \param slot   0 to 3.
 * \param dfPath the DF.
 * \param record receives the record (present 0 when the DF has none).
 * \return as VtGetUserPin.
 */
int VT_API VtGetSoKey(int slot, const char *dfPath, VtSecretRecord *record);

/**
 * Replaces the SO key record of a DF.
 *
 * \param slot   0 to 3.
 * \param dfPath the DF.
 * \param record the record; present 0 removes it.
 * \return as VtSetUserPin.
 */
int VT_API VtSetSoKey(int slot, const char *dfPath, const VtSecretRecord *record);

/** \} */

/** \name Files
 *  The token's file tree by path, without any security check, without a
 *  current file and without a log record.
 *  \{ */

/**
 * Copies an EF's content.
 *
 * \param slot     0 to 3.
 * \param path     the EF.
 * \param buffer   receives the content; may be NULL with capacity 0 (to
 *                 ask for the size).
 * \param capacity the size of buffer in bytes.
 * \param size     receives the EF's size, also when it does not fit; may be
 *                 NULL.
 * \return VT_OK; VT_ERR_CAPACITY when the content does not fit (nothing
 *         copied); VT_ERR_NOT_FOUND; VT_ERR_KIND for a DF; VT_ERR_ARGUMENT
 *         for a malformed path or a NULL buffer with a capacity; the common
 *         results.
 */
int VT_API VtReadFile(int slot, const char *path, uint8_t *buffer, uint32_t capacity, uint32_t *size);

/**
 * Overwrites bytes of an EF.
 *
 * \param slot   0 to 3.
 * \param path   the EF.
 * \param offset where the bytes go.
 * \param data   the bytes; may be NULL with length 0.
 * \param length how many; offset + length must lie inside the file.
 * \return VT_OK; VT_ERR_RANGE outside the file (nothing written);
 *         VT_ERR_NOT_FOUND; VT_ERR_KIND for a DF; VT_ERR_ARGUMENT; the
 *         common results.
 */
int VT_API VtWriteFile(int slot, const char *path, uint32_t offset, const uint8_t *data, uint32_t length);

/**
 * Creates an empty DF.
 *
 * \param slot      0 to 3.
 * \param path      the new DF; its parent must exist and have the room.
 * \param totalSize 0 to 65535.
 * \return VT_OK; VT_ERR_EXISTS; VT_ERR_NO_SPACE; VT_ERR_NOT_FOUND for a
 *         missing parent; VT_ERR_KIND for an EF as parent; VT_ERR_ARGUMENT
 *         for the FID 3F00 or FFFF or a size above 65535; the common
 *         results.
 */
int VT_API VtCreateDf(int slot, const char *path, uint32_t totalSize);

/**
 * Creates an EF filled with zero bytes.
 *
 * \param slot 0 to 3.
 * \param path the new EF; its parent must exist and have the room.
 * \param size 0 to 65535.
 * \return as VtCreateDf.
 */
int VT_API VtCreateEf(int slot, const char *path, uint32_t size);

/**
 * Deletes an EF, or a DF with everything in it (the MF stays).
 *
 * \param slot 0 to 3.
 * \param path the file.
 * \return VT_OK; VT_ERR_NOT_FOUND; VT_ERR_ARGUMENT for the MF or a
 *         malformed path; the common results.
 */
int VT_API VtDeleteFile(int slot, const char *path);

/**
 * What is at a path.
 *
 * \param slot 0 to 3.
 * \param path the file.
 * \return 1 an EF, 2 a DF, 0 nothing; VT_ERR_ARGUMENT for a malformed path;
 *         the common results.
 */
int VT_API VtFileExists(int slot, const char *path);

/**
 * A DF's total size and free space as CosGetFileInfo reports them.
 *
 * \param slot      0 to 3.
 * \param path      the DF.
 * \param totalSize receives the total size; may be NULL.
 * \param freeSpace receives the free space; may be NULL.
 * \return VT_OK; VT_ERR_NOT_FOUND; VT_ERR_KIND for an EF; the common
 *         results.
 */
int VT_API VtDfSpace(int slot, const char *path, uint32_t *totalSize, uint32_t *freeSpace);

/**
 * The FIDs of a DF's children, in the order they were made.
 *
 * \param slot     0 to 3.
 * \param dfPath   the DF.
 * \param fids     receives the FIDs; may be NULL with capacity 0.
 * \param capacity how many FIDs fids holds.
 * \param count    receives the number of children, also when they do not
 *                 fit; may be NULL.
 * \return VT_OK; VT_ERR_CAPACITY when they do not fit (nothing copied);
 *         VT_ERR_NOT_FOUND; VT_ERR_KIND; the common results.
 */
int VT_API VtListDf(int slot, const char *dfPath, uint16_t *fids, uint32_t capacity, uint32_t *count);

/** \} */

/** \name Applications, key containers and certificates
 *  The layout the certificate software reads. Application a (0 or 1) is the
 *  DF AD01 + a in the MF; the ApplicationListFile (EF01 in the MF, a sized
 *  file: 2-byte big-endian length, then 340 data bytes) marks it present by
 *  a non-zero 32-bit little-endian value at data offset 68 + 136 a.
 *  Container k (0 or 1) of application a is the DF DF11 + 0x10 a + k in the
 *  application DF, holding the exchange certificate in EF01 and the
 *  signature certificate in EF02, each a sized file of DER bytes. The
 *  application's ApplicationInfoFile (EF01 in its DF, 324 data bytes)
 *  describes container k by a 148-byte record at data offset 28 + 148 k:
 *  record bytes 4-7 the exchange flag, 12-15 the signature flag (1 = the
 *  file is there), 20-147 the name, NUL-terminated (empty = a free
 *  container). TK_RegAllCertToIE publishes what these hold.
 *  \{ */

/** Applications a token may hold (AD01, AD02). */
#define VT_APP_COUNT 2
/** Key containers per application. */
#define VT_CONTAINER_COUNT 2
/** The longest container name, without its NUL. */
#define VT_CONTAINER_NAME_MAX 127

/**
 * Marks an application present or absent in the ApplicationListFile (made
 * if the MF has none). Marking application 1 present creates AD02 when
 * missing: a DF with the MF's free space (at most 0xF000), an
 * ApplicationInfoFile like AD01's and the default PINs ("123456",
 * "12345678").
 *
 * \param slot    0 to 3.
 * \param app     0 or 1.
 * \param present non-zero: present.
 * \return VT_OK; VT_ERR_ARGUMENT for another app; VT_ERR_NO_SPACE when AD02
 *         does not fit; VT_ERR_KIND, VT_ERR_RANGE for an ApplicationListFile
 *         of another kind or size; the common results.
 */
int VT_API VtSetApplicationPresent(int slot, int app, int present);

/**
 * Whether an application is marked present.
 *
 * \param slot 0 to 3.
 * \param app  0 or 1.
 * \return 1 present, 0 not; a negative result on error.
 */
int VT_API VtApplicationPresent(int slot, int app);

/**
 * Puts a key container, replacing what was there: its DF is made anew with a
 * file for each certificate given (flag 1) and none for a certificate not
 * given (flag 0), and its record is rewritten. The application DF and its
 * ApplicationInfoFile must exist (VtSetApplicationPresent makes AD02).
 *
 * \param slot            0 to 3.
 * \param app             0 or 1.
 * \param container       0 or 1.
 * \param name            the container's name, 1 to 127 characters.
 * \param exchangeCert    the exchange certificate's DER bytes; NULL for none.
 * \param exchangeLength  their length; 0 for none.
 * \param signatureCert   the signature certificate's DER bytes; NULL for none.
 * \param signatureLength their length; 0 for none.
 * \return VT_OK; VT_ERR_ARGUMENT for another app or container, a NULL,
 *         empty or long name; VT_ERR_NO_SPACE; VT_ERR_NOT_FOUND without the
 *         application DF or its ApplicationInfoFile; VT_ERR_KIND,
 *         VT_ERR_RANGE for files of another kind or size; the common
 *         results.
 */
int VT_API VtPutContainer(int slot, int app, int container, const char *name, const uint8_t *exchangeCert,
                          uint32_t exchangeLength, const uint8_t *signatureCert, uint32_t signatureLength);

/**
 * Removes a container's DF and clears its record.
 *
 * \param slot      0 to 3.
 * \param app       0 or 1.
 * \param container 0 or 1.
 * \return VT_OK; VT_ERR_NOT_FOUND when there was neither; VT_ERR_ARGUMENT;
 *         the common results.
 */
int VT_API VtRemoveContainer(int slot, int app, int container);

/** What the record and the DF of a key container hold. */
typedef struct VtContainerInfo {
  char name[VT_CONTAINER_NAME_MAX + 1]; /**< "" = a free container */
  uint32_t exchangeFlag;                /**< as stored in the record */
  uint32_t signatureFlag;               /**< as stored in the record */
  uint8_t hasDf;                        /**< 1 = the container DF exists */
  int32_t exchangeLength;               /**< the certificate file's stored length; -1 = no file */
  int32_t signatureLength;              /**< the certificate file's stored length; -1 = no file */
} VtContainerInfo;

/**
 * What a container's record and DF hold, whatever their state.
 *
 * \param slot      0 to 3.
 * \param app       0 or 1.
 * \param container 0 or 1.
 * \param info      receives it.
 * \return VT_OK; VT_ERR_ARGUMENT; VT_ERR_NOT_FOUND without the application
 *         DF; the common results.
 */
int VT_API VtGetContainer(int slot, int app, int container, VtContainerInfo *info);

/** \} */

/** \name Faults (this process)
 *  Faults armed for the card commands of this process. Counted commands are
 *  all calls of QK_CardCmd.dll operations except CosClose (CosOpen counts;
 *  PemoAuthenticate and the reader library do not); k counts from the call
 *  that arms the fault: k = 1 is the next counted command. Each armed fault
 *  fires once; at most 16 are armed at once; two failures armed for the same
 *  command: the first wins. A TK_ function sends a short fixed sequence of
 *  commands, so a test finds the command it wants by counting
 *  (VtCommandCount after one run of the call) or by reading the log.
 *  \{ */

/**
 * Arms the k-th command to do nothing and complete with a status word.
 * An operation without one fails instead: CosOpen gives null; CosReset,
 * CosGetDeviceInfo and CosGetSerial return the status word as a non-zero
 * result.
 *
 * \param k  1 for the next counted command.
 * \param sw the status word, say 0x6581 (memory failure).
 * \retval VT_OK           armed.
 * \retval VT_ERR_ARGUMENT k is 0 or too far, or 16 faults are armed.
 */
int VT_API VtFailCommand(uint32_t k, uint16_t sw);

/**
 * Arms the k-th command to do nothing and return a negative result
 * (CosOpen: null), leaving the status word alone.
 *
 * \param k      1 for the next counted command.
 * \param result negative, say -5 (the image folder cannot be used).
 * \retval VT_OK           armed.
 * \retval VT_ERR_ARGUMENT result is not negative, k is 0 or too far, or 16
 *                         faults are armed.
 */
int VT_API VtFailCommandResult(uint32_t k, int32_t result);

/**
 * Arms a pull: the token that the k-th command addresses is pulled (kept
 * aside, as by VtPullToken, with what it was told so far) just before the
 * command runs, so that command and all later ones on it fail, as when a
 * person pulls the token in the middle of a call. VtPlugBackToken plugs it
 * back.
 *
 * \param k 1 for the next counted command.
 * \retval VT_OK           armed.
 * \retval VT_ERR_ARGUMENT k is 0 or too far, or 16 faults are armed.
 */
int VT_API VtPullCardAtCommand(uint32_t k);

/**
 * While on, PemoAuthenticate refuses (non-zero): no file can be created or
 * erased.
 *
 * \param on non-zero: on.
 */
void VT_API VtRefuseAuthenticate(int on);

/**
 * While on, QK_GetDeviceName answers 0x6F00: the certificate functions
 * cannot name the reader.
 *
 * \param on non-zero: on.
 */
void VT_API VtFailDeviceName(int on);

/** \cond */
#define VT_WRITES_IMAGE 1u
#define VT_WRITES_JOURNAL 2u
/** \endcond */

/**
 * Fails the image folder's writes of this process as on a full disk ("No
 * space left on device"; ENOSPC natively, ERROR_DISK_FULL on Windows), at
 * the platform seam: from the call on, writes of the kinds given succeed
 * `after` more times, then fail, until VtFailWrites or VtClearFaults ends
 * it. So a test sees what the token does when its image folder cannot take
 * a change: with the journal's writes failing, every command that would
 * change the token answers 6581 and changes nothing (a proof is refused
 * unseen); with the image's, the changes stay in the journal, kept, and the
 * image takes them in once it can be written.
 *
 * \param kinds VT_WRITES_IMAGE: every image (or folder file) written in its
 *              place; VT_WRITES_JOURNAL: making and growing a slot's journal
 *              and every change recorded in it; 0 ends it.
 * \param after the writes of those kinds that still succeed.
 * \retval VT_OK           armed (or ended).
 * \retval VT_ERR_ARGUMENT an unknown kind.
 */
int VT_API VtFailWrites(uint32_t kinds, uint32_t after);

/** Disarms every fault, turns both switches and VtFailWrites off and
 *  restarts the command count. */
void VT_API VtClearFaults(void);

/**
 * The counted commands since the last VtClearFaults.
 *
 * \return the count.
 */
uint32_t VT_API VtCommandCount(void);

/** \} */

/** \name Command log (this process)
 *  Every call of the three libraries in this process, CosClose,
 *  PemoAuthenticate and the reader functions included; the last 4096 are
 *  kept.
 *  \{ */

/** The operations of the log (VtLogRecord::op). */
typedef enum VtOp {
  VT_OP_COS_TRANSMIT = 1,        /**< CosTransmit */
  VT_OP_COS_RESET,               /**< CosReset */
  VT_OP_COS_OPEN,                /**< CosOpen */
  VT_OP_COS_CLOSE,               /**< CosClose */
  VT_OP_COS_CHANGE_PIN,          /**< CosChangePin */
  VT_OP_COS_CREATE_FILE,         /**< CosCreateFile */
  VT_OP_COS_GET_FILE_INFO,       /**< CosGetFileInfo */
  VT_OP_COS_GET_CHALLENGE,       /**< CosGetChallenge */
  VT_OP_COS_READ_BINARY,         /**< CosReadBinary */
  VT_OP_COS_SELECT_FILE,         /**< CosSelectFile */
  VT_OP_COS_UPDATE_BINARY,       /**< CosUpdateBinary */
  VT_OP_COS_VERIFY_PIN,          /**< CosVerifyPin */
  VT_OP_COS_GET_DEVICE_INFO,     /**< CosGetDeviceInfo */
  VT_OP_COS_ERASE_DF,            /**< CosEraseDf */
  VT_OP_COS_GET_SERIAL,          /**< CosGetSerial */
  VT_OP_PEMO_AUTHENTICATE,       /**< PemoAuthenticate */
  VT_OP_QK_GET_DEVICE_NAME,      /**< QK_GetDeviceName */
  VT_OP_QK_GET_READER_LIST,      /**< QK_GetReaderList */
  VT_OP_QK_DESTROY_READER_LIST   /**< QK_DestroyReaderList */
} VtOp;

/** The command data and response bytes a log record keeps. */
#define VT_LOG_DATA_MAX 300

/** One call of the log. */
typedef struct VtLogRecord {
  int32_t op;                  /**< a VtOp */
  char name[24];               /**< "CosSelectFile" */
  uint32_t handle;             /**< the handle or list passed (low 32 bits), 0 if none */
  int32_t args[6];             /**< the scalar arguments after the handle, in call order */
  uint32_t argCount;           /**< how many of args */
  uint8_t data[VT_LOG_DATA_MAX]; /**< command data sent to the card (the first 300 bytes) */
  uint32_t dataLength;         /**< bytes in data */
  uint8_t response[VT_LOG_DATA_MAX]; /**< data the card answered: read data, DF information, reset answer, device information, serial, device name */
  uint32_t responseLength;     /**< bytes in response */
  int32_t result;              /**< what the call returned (CosOpen: 1 handle, 0 null) */
  uint16_t sw;                 /**< the status word, when hasSw */
  uint8_t hasSw;               /**< 1 = the call completed and set a status word */
  uint8_t counted;             /**< 1 = a counted command */
  uint32_t number;             /**< its number in the command count (counted only) */
} VtLogRecord;

/** Empties the log. */
void VT_API VtLogClear(void);

/**
 * The records kept.
 *
 * \return their number, at most 4096.
 */
uint32_t VT_API VtLogCount(void);

/**
 * Reads one record.
 *
 * \param index  0 for the oldest record kept.
 * \param record receives it.
 * \return VT_OK; VT_ERR_NOT_FOUND for an index past the last;
 *         VT_ERR_ARGUMENT for a NULL record.
 */
int VT_API VtLogGet(uint32_t index, VtLogRecord *record);

/**
 * One record as a line, e.g. "CosSelectFile p1=01 p2=00 lc=02 data=AD01 ->
 * 9000".
 *
 * \param index    0 for the oldest record kept.
 * \param text     receives the line; text longer than capacity - 1 is cut.
 * \param capacity the size of text in bytes, at least 1.
 * \return VT_OK; VT_ERR_NOT_FOUND for an index past the last (text "");
 *         VT_ERR_ARGUMENT for a NULL text or capacity 0.
 */
int VT_API VtLogText(uint32_t index, char *text, uint32_t capacity);

/** \} */

/** \name Resources (this process)
 *  What the card has open in this process: a call of QK_KeyDev closes every
 *  handle it opens, so a test checks after a fault that none stayed open.
 *  \{ */

/**
 * Card handles opened by CosOpen and not yet closed.
 *
 * \return the count.
 */
int VT_API VtOpenHandleCount(void);

/**
 * Reader lists from QK_GetReaderList not yet destroyed.
 *
 * \return the count.
 */
int VT_API VtOpenReaderListCount(void);

/** \} */

#ifdef __cplusplus
}
#endif

#endif /* VTOKEN_CONTROL_H */

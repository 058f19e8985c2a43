/*
 * Control interface of the virtual token, for tests and tooling.
 *
 * The card side (QK_CardCmd.dll, Pemoex.dll, qkreader.dll, or the native
 * vtoken library) behaves like the real token; these functions reach behind
 * it: they plug and pull tokens and readers, personalise a token, read and
 * write its files without any security check, inject faults into the card
 * commands of this process and record every call in a log.
 *
 * Plain C functions with the C calling convention. In the Win32 build they are
 * exported by name from QK_CardCmd.dll; natively they are linked in.
 *
 * Token state lives in image files in the image folder (vtoken/README.md
 * describes the folder and the image format). Functions that take a slot
 * work on the token plugged into that slot (0 to 3).
 *
 * Every function that returns int returns VT_OK (0) or a negative VT_ERR_*.
 * Paths name a file from the master file down, as FIDs of four hexadecimal
 * digits separated by '/': "AD01/DDFA/0001". The empty path "" is the master
 * file itself.
 */
#ifndef VTOKEN_CONTROL_H
#define VTOKEN_CONTROL_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define VT_API __cdecl
#else
#define VT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the control functions: one table, VT_RESULTS(X), gives each
 * its value, its name and its text, X(value, name, text); VtResultName and
 * VtResultText look them up, and the vtoken tool prints the texts. */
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

/* The results are plain int constants, as the functions return int: in C
 * enumerators, in C++ constexpr ints (an enumerator would have a type of its
 * own there and not mix with int results). */
#ifdef __cplusplus
#define VT_RESULT_CONSTANT(value, name, text) constexpr int name = value;
#else
#define VT_RESULT_CONSTANT(value, name, text) enum { name = value };
#endif
VT_RESULTS(VT_RESULT_CONSTANT)
#undef VT_RESULT_CONSTANT

/* "VT_ERR_NO_TOKEN", or "unknown" for a value outside the table. */
const char *VT_API VtResultName(int result);
/* "no token in that slot", or "failed" for a value outside the table. */
const char *VT_API VtResultText(int result);

/* ---- Image folder ------------------------------------------------------
 * Default: $QK_VTOKEN_DIR, else per user ($XDG_DATA_HOME/qk-vtoken or
 * $HOME/.local/share/qk-vtoken; on Windows %LOCALAPPDATA%\qk-vtoken).
 * The per-user folder, and one named by VtSetImageDir, is created when first
 * used; one named by $QK_VTOKEN_DIR or VtUseImageDir must exist (VtInitFolder
 * or `vtoken init DIR` makes it): a missing one is refused with VT_ERR_IO
 * and VtLastProblem says why. */
const char *VT_API VtImageDir(void); /* valid until the next VtSetImageDir */
/* For this process; NULL or "" = default. Changes this process holds are
 * written first; handles opened before belong to the old folder's tokens
 * and fail afterwards. */
int VT_API VtSetImageDir(const char *dir);
/* As VtSetImageDir, for a folder that must exist already (VT_ERR_IO when it
 * does not or cannot be used). */
int VT_API VtUseImageDir(const char *dir);
/* Makes a folder (and its parents) for the current user only and prepares
 * it as its first use does: the folder file and, when it holds no token
 * image, the default token in slot 0. dir NULL or "" = the folder in use;
 * otherwise it becomes the folder in use, as by VtSetImageDir. */
int VT_API VtInitFolder(const char *dir);
/* Reads every image of the folder, plugged or kept aside, and the folder
 * file, and writes one line for each into report: "<file>: ok, DeviceId
 * 0x20250001" or what is wrong ("<file>: line 12: bad data line"). VT_OK when
 * all are good, VT_ERR_IMAGE when one is not, VT_ERR_IO when the folder is
 * missing. Text longer than capacity - 1 is cut. */
int VT_API VtCheckFolder(char *report, uint32_t capacity);
/* The last problem this process met with the image folder or a token in
 * it, in words a person can act on: the file, the line and what is wrong,
 * or the folder and the system's reason ("" when there was none). With
 * QK_VTOKEN_LOG=1 each different problem also goes to standard error, once
 * per process. Text longer than capacity - 1 is cut. */
int VT_API VtLastProblem(char *text, uint32_t capacity);
/* Full path of the image of the token in a slot (kept aside: aside != 0). */
int VT_API VtImagePath(int slot, int aside, char *path, uint32_t capacity);
/* Empties the folder: every token image (plugged or aside), the folder file
 * (extra readers back to 0) and stale temporary files; then, when
 * withDefaultToken is non-zero, plugs the default token into slot 0. */
int VT_API VtResetFolder(int withDefaultToken);

/* ---- Tokens and readers ------------------------------------------------ */
/* Plugs a token with the default contents and this DeviceId into an empty
 * slot; its serial number and device name are derived from the DeviceId. A
 * DeviceId that another token of the folder has already is taken as meant
 * (for tests of that case): the token is plugged and VtLastProblem has the
 * warning (on standard error with QK_VTOKEN_LOG=1). */
int VT_API VtPlugToken(int slot, uint32_t deviceId);
/* As VtPlugToken, with a given serial number (bytes 0 to 3 of what
 * CosGetSerial returns; NULL = derived) and device name (NULL = derived). */
int VT_API VtPlugTokenEx(int slot, uint32_t deviceId, const uint8_t *serial4, const char *deviceName);
/* Plugs a new default token whose DeviceId no other token of the folder
 * (plugged or kept aside) has. deviceId 0 takes the first free one from
 * 0x20250001 + slot upward; a given one that another token has is refused
 * (VT_ERR_DUPLICATE_ID) unless flags holds VT_PLUG_ALLOW_DUPLICATE_ID: then
 * the token is plugged, the result is 1 and VtLastProblem has the warning.
 * *deviceIdUsed (may be NULL) receives the DeviceId. */
#define VT_PLUG_ALLOW_DUPLICATE_ID 1u
int VT_API VtPlugNewToken(int slot, uint32_t deviceId, const uint8_t *serial4, const char *deviceName, uint32_t flags,
                          uint32_t *deviceIdUsed);
/* Pulls the token out of its slot and keeps it aside with all its state, one
 * per slot (pulling again from the same slot replaces the one kept). */
int VT_API VtPullToken(int slot);
/* Plugs the token pulled from fromSlot back, into the empty slot toSlot. */
int VT_API VtPlugBackToken(int fromSlot, int toSlot);
/* Removes the token of a slot for good. */
int VT_API VtRemoveToken(int slot);
/* 1 when a token is plugged into the slot, 0 when not, or negative. */
int VT_API VtTokenPresent(int slot);
/* Bit s set = a token in slot s. Negative on a folder error. */
int VT_API VtSlotMask(void);
int VT_API VtSetDeviceInfo(int slot, const uint8_t info[64]);
int VT_API VtGetDeviceInfo(int slot, uint8_t info[64]);
int VT_API VtSetSerial(int slot, const uint8_t serial4[4]);
int VT_API VtGetSerial(int slot, uint8_t serial4[4]);
int VT_API VtSetDeviceName(int slot, const char *name); /* printable ASCII, at most 255 */
int VT_API VtGetDeviceName(int slot, char *name, uint32_t capacity);
/* Readers without a token (kept in the folder file, so other processes and a
 * person editing the file see them too); 0 to 64. */
int VT_API VtSetExtraReaders(int count);
int VT_API VtExtraReaders(void);
/* What QK_GetReaderList reports: tokens plugged + extra readers. */
int VT_API VtReaderCount(void);
/* Sets the user PIN and the SO key of AD01 from PIN texts (user 2 to 16
 * bytes, SO 1 to 16), both with all tries left. */
int VT_API VtPersonalise(int slot, const char *userPin, const char *soPin);

/* ---- PIN and SO key records of an application DF ----------------------- */
typedef struct VtSecretRecord {
  uint8_t value[16];  /* user PIN: the 6-byte derived value; SO key: 16 bytes */
  uint8_t triesLeft;
  uint8_t maxTries;   /* 1 to 15 */
  uint8_t present;    /* 0 = the DF has no such record */
} VtSecretRecord;
int VT_API VtGetUserPin(int slot, const char *dfPath, VtSecretRecord *record);
int VT_API VtSetUserPin(int slot, const char *dfPath, const VtSecretRecord *record); /* present 0 removes */
int VT_API VtGetSoKey(int slot, const char *dfPath, VtSecretRecord *record);
int VT_API VtSetSoKey(int slot, const char *dfPath, const VtSecretRecord *record);

/* ---- Files (no security, no current file, nothing logged) --------------- */
/* Copies an EF's content; *size receives its size also when the buffer is
 * too small (VT_ERR_CAPACITY). buffer may be NULL with capacity 0. */
int VT_API VtReadFile(int slot, const char *path, uint8_t *buffer, uint32_t capacity, uint32_t *size);
/* Overwrites bytes of an EF; offset + length must lie inside the file. */
int VT_API VtWriteFile(int slot, const char *path, uint32_t offset, const uint8_t *data, uint32_t length);
/* Creates an empty DF / a zero-filled EF; the parent must have the room. */
int VT_API VtCreateDf(int slot, const char *path, uint32_t totalSize);
int VT_API VtCreateEf(int slot, const char *path, uint32_t size);
/* Deletes an EF, or a DF with everything in it. */
int VT_API VtDeleteFile(int slot, const char *path);
/* 1 = EF, 2 = DF, 0 = nothing at that path; negative on error. */
int VT_API VtFileExists(int slot, const char *path);
/* A DF's total size and free space as CosGetFileInfo reports them. */
int VT_API VtDfSpace(int slot, const char *path, uint32_t *totalSize, uint32_t *freeSpace);

/* ---- Fault injection (this process only) -------------------------------
 * Counted commands are all calls of QK_CardCmd.dll operations except
 * CosClose; k counts from the call that arms the fault (k = 1: the next
 * counted command). Each armed fault fires once; at most 16 are armed. */
/* The k-th command does nothing and completes with this status word (an
 * operation without one fails: CosOpen gives null, CosReset, CosGetDeviceInfo
 * and CosGetSerial return the status word as a non-zero result). */
int VT_API VtFailCommand(uint32_t k, uint16_t sw);
/* The k-th command does nothing and returns this negative result (CosOpen:
 * null). */
int VT_API VtFailCommandResult(uint32_t k, int32_t result);
/* The token that the k-th command addresses is pulled (kept aside) just
 * before it runs: that command and all later ones on it fail. */
int VT_API VtPullCardAtCommand(uint32_t k);
/* The image folder's writes, as on a full disk: from the call on, writes of
 * the kinds given succeed `after` more times, then fail ("No space left on
 * device"; natively ENOSPC, on Windows ERROR_DISK_FULL) until VtFailWrites
 * or VtClearFaults ends it. VT_WRITES_IMAGE: every write of an image file
 * (or the folder file) in its place; VT_WRITES_JOURNAL: making and growing a
 * slot's journal and every change recorded in it. Kinds 0 ends it. */
#define VT_WRITES_IMAGE 1u
#define VT_WRITES_JOURNAL 2u
int VT_API VtFailWrites(uint32_t kinds, uint32_t after);
/* PemoAuthenticate refuses (non-zero) while on. */
void VT_API VtRefuseAuthenticate(int on);
/* QK_GetDeviceName answers 0x6F00 while on. */
void VT_API VtFailDeviceName(int on);
/* Disarms every fault and switch (VtFailWrites too) and restarts the
 * command count. */
void VT_API VtClearFaults(void);
/* Counted commands since the last VtClearFaults. */
uint32_t VT_API VtCommandCount(void);

/* ---- Command log (this process; the last 4096 calls) --------------------- */
typedef enum VtOp {
  VT_OP_COS_TRANSMIT = 1,
  VT_OP_COS_RESET,
  VT_OP_COS_OPEN,
  VT_OP_COS_CLOSE,
  VT_OP_COS_CHANGE_PIN,
  VT_OP_COS_CREATE_FILE,
  VT_OP_COS_GET_FILE_INFO,
  VT_OP_COS_GET_CHALLENGE,
  VT_OP_COS_READ_BINARY,
  VT_OP_COS_SELECT_FILE,
  VT_OP_COS_UPDATE_BINARY,
  VT_OP_COS_VERIFY_PIN,
  VT_OP_COS_GET_DEVICE_INFO,
  VT_OP_COS_ERASE_DF,
  VT_OP_COS_GET_SERIAL,
  VT_OP_PEMO_AUTHENTICATE,
  VT_OP_QK_GET_DEVICE_NAME,
  VT_OP_QK_GET_READER_LIST,
  VT_OP_QK_DESTROY_READER_LIST
} VtOp;

#define VT_LOG_DATA_MAX 300

typedef struct VtLogRecord {
  int32_t op;                  /* a VtOp */
  char name[24];               /* "CosSelectFile" */
  uint32_t handle;             /* the handle or list passed (low 32 bits), 0 if none */
  int32_t args[6];             /* the scalar arguments after the handle, in call order */
  uint32_t argCount;
  uint8_t data[VT_LOG_DATA_MAX]; /* command data sent to the card (the first 300 bytes) */
  uint32_t dataLength;         /* bytes in data */
  uint8_t response[VT_LOG_DATA_MAX]; /* data the card answered (read, info, reset) */
  uint32_t responseLength;
  int32_t result;              /* what the call returned (CosOpen: 1 handle, 0 null) */
  uint16_t sw;                 /* status word, when hasSw */
  uint8_t hasSw;               /* 1 = the call completed and set a status word */
  uint8_t counted;             /* 1 = a counted command */
  uint32_t number;             /* its number in the command count (counted only) */
} VtLogRecord;

void VT_API VtLogClear(void);
uint32_t VT_API VtLogCount(void);
/* index 0 is the oldest record kept. */
int VT_API VtLogGet(uint32_t index, VtLogRecord *record);
/* One line, e.g. "CosSelectFile p1=01 p2=00 lc=02 data=AD01 -> 9000". Text
 * longer than capacity - 1 is cut. */
int VT_API VtLogText(uint32_t index, char *text, uint32_t capacity);

/* ---- Resources ---------------------------------------------------------- */
int VT_API VtOpenHandleCount(void);     /* opened by CosOpen, not yet closed */
int VT_API VtOpenReaderListCount(void); /* from QK_GetReaderList, not yet destroyed */


/* ---- Listing -------------------------------------------------------------- */
/* The FIDs of a DF's children, in the order they were made. *count receives
 * the number of children also when they do not fit (VT_ERR_CAPACITY). */
int VT_API VtListDf(int slot, const char *dfPath, uint16_t *fids, uint32_t capacity, uint32_t *count);

/* ---- PINs of an application DF ---------------------------------------------
 * `which` names the record: the user PIN (kept as its derived value) or the
 * SO PIN (kept as the SO key). dfPath names the DF, "AD01" or "AD02". */
#define VT_PIN_USER 0
#define VT_PIN_SO 1
/* Stores a PIN text the way the personalising software does: the user PIN
 * (2 to 16 bytes) as its derived value, the SO PIN (1 to 16 bytes) as the MD5
 * of the text padded with the filler byte. All tries left; max tries kept (10
 * for a DF that had no such record). */
int VT_API VtSetPinText(int slot, const char *dfPath, int which, const char *pin);
/* Max tries 1 to 15; tries left become the new max. The retry limit the
 * DF's ApplicationInfoFile reports (data bytes 8 user, 16 SO) follows when the
 * DF has that file. VT_ERR_NO_RECORD when the DF holds no such record. */
int VT_API VtSetPinMaxTries(int slot, const char *dfPath, int which, int maxTries);
/* Tries left and max tries (either pointer may be NULL). */
int VT_API VtGetPinTries(int slot, const char *dfPath, int which, int *triesLeft, int *maxTries);
/* Tries left to 0: the card answers 6983 to every proof. */
int VT_API VtBlockPin(int slot, const char *dfPath, int which);
/* Tries left back to max. */
int VT_API VtUnblockPin(int slot, const char *dfPath, int which);

/* ---- Applications, key containers and certificates ---------------------------
 * Application a (0 or 1) is the DF AD01 + a in the MF. The ApplicationListFile
 * (EF01 in the MF, sized: 2-byte big-endian length, then 340 data bytes) marks
 * it present by a non-zero 32-bit little-endian value at data offset
 * 68 + 136 a. Container k (0 or 1) of application a is the DF
 * DF11 + 0x10 a + k in the application DF, holding the exchange certificate
 * in EF01 and the signature certificate in EF02, each a sized file of DER
 * bytes. The application's ApplicationInfoFile (EF01 in its DF, 324 data
 * bytes) describes container k by a 148-byte record at data offset
 * 28 + 148 k: record bytes 4-7 the exchange flag, 12-15 the signature flag
 * (1 = the file is there), 20-147 the name, NUL-terminated (empty = a free
 * container slot). */
#define VT_APP_COUNT 2
#define VT_CONTAINER_COUNT 2
#define VT_CONTAINER_NAME_MAX 127
/* Marks application a present (non-zero) or absent in the ApplicationListFile
 * (made if the MF has none). Marking application 1 present creates AD02 when
 * missing: a DF with the MF's free space (at most 0xF000), an
 * ApplicationInfoFile like AD01's and the default PINs ("123456", "12345678"). */
int VT_API VtSetApplicationPresent(int slot, int app, int present);
/* 1 = marked present, 0 = not; negative on error. */
int VT_API VtApplicationPresent(int slot, int app);
/* Puts container k of application a, replacing what was there: its DF is
 * made anew with a file for each certificate given (NULL or length 0 = none:
 * no file, flag 0) and its record is rewritten. name: 1 to 127 characters.
 * The application DF and its ApplicationInfoFile must exist. */
int VT_API VtPutContainer(int slot, int app, int container, const char *name, const uint8_t *exchangeCert,
                          uint32_t exchangeLength, const uint8_t *signatureCert, uint32_t signatureLength);
/* Removes the container's DF and clears its record. VT_ERR_NOT_FOUND when
 * there was neither. */
int VT_API VtRemoveContainer(int slot, int app, int container);
typedef struct VtContainerInfo {
  char name[VT_CONTAINER_NAME_MAX + 1]; /* "" = a free container slot */
  uint32_t exchangeFlag;                /* as stored in the record */
  uint32_t signatureFlag;
  uint8_t hasDf;                        /* 1 = the container DF exists */
  int32_t exchangeLength;               /* the certificate file's stored length; -1 = no file */
  int32_t signatureLength;
} VtContainerInfo;
/* What the record and the container DF hold, whatever their state. */
int VT_API VtGetContainer(int slot, int app, int container, VtContainerInfo *info);

#ifdef __cplusplus
}
#endif

#endif /* VTOKEN_CONTROL_H */

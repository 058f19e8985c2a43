/**
 * \file qk_result_codes.h
 * The ResultCode table of QK_KeyDev: value, name, meaning.
 *
 * qk_keydev.h includes it and makes an enumerator of each name; an
 * application can expand the table itself, for instance to print a code's
 * name (\ref result_codes lists the rows).
 */
#ifndef QK_RESULT_CODES_H
#define QK_RESULT_CODES_H

/**
 * Every ResultCode as X(value, name, text): the value returned, the name of
 * its enumerator and a sentence for a person. For instance
 * \code
 * #define QK_NAME_CASE(value, name, text) case value: return #name;
 * switch (code) { QK_RESULT_CODES(QK_NAME_CASE) }
 * \endcode
 */
#define QK_RESULT_CODES(X) \
  X(0,   QK_OK,                  "success") \
  X(102, QK_E_CONNECT,           "no token in that slot, or its reset or device information failed, or it reports DeviceId 0") \
  X(103, QK_E_NO_DEVICE,         "no token reports this DeviceId (or the DeviceId is 0)") \
  X(105, QK_E_USER_PIN_LENGTH,   "a user PIN must be 2 to 16 bytes long") \
  X(106, QK_E_SO_PIN_LENGTH,     "an SO PIN must be 1 to 16 bytes long") \
  X(111, QK_E_ERASE,             "the file store could not be erased") \
  X(112, QK_E_VERIFY_USER_PIN,   "the user PIN was not verified (wrong or blocked PIN, or a card error)") \
  X(114, QK_E_CHANGE_USER_PIN,   "the user PIN was not changed (wrong or blocked old PIN, or a card error)") \
  X(115, QK_E_VERIFY_SO_PIN,     "the SO PIN was not verified (wrong or blocked SO PIN, or a card error)") \
  X(117, QK_E_CHANGE_SO_PIN,     "the SO PIN was not changed (wrong or blocked old SO PIN, or a card error)") \
  X(118, QK_E_REWRITE_USER_PIN,  "the user PIN was not reset (wrong or blocked SO PIN, or a card error)") \
  X(119, QK_E_SERIAL_OUTPUT,     "no output buffer was given for the serial number") \
  X(120, QK_E_GET_SERIAL,        "the serial number could not be read") \
  X(121, QK_E_TOTAL_SIZE,        "the total size could not be read") \
  X(122, QK_E_FREE_SIZE,         "the free size could not be read") \
  X(123, QK_E_CREATE_FILE,       "the file could not be created (no room, full directory, or a card error)") \
  X(124, QK_E_FILE_ID,           "a FileId must be 0 to 65535") \
  X(125, QK_E_ACCESS_CONDITION,  "an access condition must be 0 (free), 1 (SO PIN) or 2 (user PIN)") \
  X(126, QK_E_WRITE_FILE,        "the file could not be written (too long, PIN refused, or a card error)") \
  X(127, QK_E_FILE_NOT_FOUND,    "no such file, or the file directory cannot be read") \
  X(128, QK_E_PIN_REQUIRED,      "the file asks for a PIN that has not been verified") \
  X(129, QK_E_READ_FILE,         "the file could not be read (PIN refused, or a card error)") \
  X(130, QK_E_DELETE_FILE,       "the file could not be deleted (PIN refused, or a card error)") \
  X(131, QK_E_STRUCTURE,         "the token does not carry the expected file structure") \
  X(132, QK_E_REGISTER_CERTS,    "certificates could not be registered (token, device name or serial unavailable)") \
  X(133, QK_E_UNREGISTER_CERTS,  "certificates could not be unregistered (token or device name unavailable, or nothing registered)") \
  X(134, QK_E_PIN_INFO,          "the PIN information could not be read")

#endif /* QK_RESULT_CODES_H */

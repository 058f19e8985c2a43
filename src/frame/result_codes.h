// Names and meanings of the ResultCode values, from the one table in
// qk_result_codes.h.
#ifndef QK_FRAME_RESULT_CODES_H
#define QK_FRAME_RESULT_CODES_H

#include <cstdint>

namespace qk {

// "QK_E_NO_DEVICE", or "unknown" for a value not in the table.
const char *ResultCodeName(int32_t code);
// A sentence for a person, or "unknown result code".
const char *ResultCodeText(int32_t code);

}  // namespace qk

#endif

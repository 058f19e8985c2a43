// The certificate exports: TK_RegAllCertToIE, TK_RegCertToIE,
// TK_UnRegAllCertFromIE, TK_UnRegCertFromIE, TK_ClearSecureState. Each
// checks its arguments, runs its operation (certs/cert_registration.h,
// certs/cert_removal.h, certs/secure_state.h) and turns the result into its
// ResultCode.
#include "certs/cert_registration.h"
#include "certs/cert_removal.h"
#include "certs/secure_state.h"
#include "frame/result_codes.h"
#include "qk_keydev.h"

extern "C" int32_t QK_API TK_RegAllCertToIE(uint32_t deviceId) {
  return qk::ResultCodeOf(qk::RegisterTokenCerts(deviceId, nullptr), QK_E_REGISTER_CERTS);
}

extern "C" int32_t QK_API TK_RegCertToIE(uint32_t deviceId, const char *subjectName) {
  if (subjectName == nullptr) return QK_E_REGISTER_CERTS;
  return qk::ResultCodeOf(qk::RegisterTokenCerts(deviceId, subjectName), QK_E_REGISTER_CERTS);
}

extern "C" int32_t QK_API TK_UnRegAllCertFromIE(uint32_t deviceId) {
  return qk::ResultCodeOf(qk::UnregisterDeviceCerts(deviceId, nullptr), QK_E_UNREGISTER_CERTS);
}

extern "C" int32_t QK_API TK_UnRegCertFromIE(uint32_t deviceId, const char *subjectName) {
  if (subjectName == nullptr) return QK_E_UNREGISTER_CERTS;
  return qk::ResultCodeOf(qk::UnregisterDeviceCerts(deviceId, subjectName), QK_E_UNREGISTER_CERTS);
}

extern "C" int32_t QK_API TK_ClearSecureState(void) {
  // The cache is cleared as far as the system allows; the call succeeds
  // whatever the system functions report.
  qk::ClearSecureState();
  return QK_OK;
}

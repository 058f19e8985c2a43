// The token's applications and key containers as the certificate software
// lays them out: the ApplicationListFile in the MF, an ApplicationInfoFile
// with the retry limits and the container table in each application DF, and
// a DF per container holding its certificate files, each where
// vtoken_layout.h puts it. The control interface writes them; the card
// itself gives them no meaning.
#ifndef VTOKEN_APPLICATIONS_H
#define VTOKEN_APPLICATIONS_H

#include <cstdint>

#include "token/token_image.h"
#include "vtoken_control.h"

namespace vt {

constexpr size_t kContainerNameMax = VT_CONTAINER_NAME_MAX;

struct CertBytes {
  const uint8_t *data = nullptr;
  uint32_t length = 0;  // 0 = no certificate
};

// Each returns VT_OK or a VT_ERR_* and changes the image only on success
// (callers work on a copy).
int SetApplicationPresent(TokenImage &t, int app, bool present);
// 1 present, 0 not, or a VT_ERR_*.
int ApplicationPresent(const TokenImage &t, int app);
int PutContainer(TokenImage &t, int app, int container, const char *name, CertBytes exchange, CertBytes signature);
int RemoveContainer(TokenImage &t, int app, int container);
int GetContainer(const TokenImage &t, int app, int container, VtContainerInfo &info);

// Writes a retry limit into the DF's ApplicationInfoFile, when it has one
// large enough; TK_GetPinInfo reports it from there.
void SetRetryLimit(FileNode &appDf, bool so, uint8_t maxTries);

}  // namespace vt

#endif

// The control interface's application and container calls, on the layout
// of applications.h.
#include "content/applications.h"
#include "control/control_access.h"

using namespace vt;

int VT_API VtSetApplicationPresent(int slot, int app, int present) {
  return WithToken(slot, [&](TokenImage &t, bool &changed) {
    changed = true;
    return SetApplicationPresent(t, app, present != 0);
  });
}

int VT_API VtApplicationPresent(int slot, int app) {
  return ReadToken(slot, [&](TokenImage &t, bool &) { return ApplicationPresent(t, app); });
}

int VT_API VtPutContainer(int slot, int app, int container, const char *name, const uint8_t *exchangeCert,
                          uint32_t exchangeLength, const uint8_t *signatureCert, uint32_t signatureLength) {
  // A null certificate is no certificate, whatever length comes with it.
  CertBytes exchange{exchangeCert, exchangeCert != nullptr ? exchangeLength : 0};
  CertBytes signature{signatureCert, signatureCert != nullptr ? signatureLength : 0};
  return WithToken(slot, [&](TokenImage &t, bool &changed) {
    changed = true;
    return PutContainer(t, app, container, name, exchange, signature);
  });
}

int VT_API VtRemoveContainer(int slot, int app, int container) {
  return WithToken(slot, [&](TokenImage &t, bool &changed) {
    changed = true;
    return RemoveContainer(t, app, container);
  });
}

int VT_API VtGetContainer(int slot, int app, int container, VtContainerInfo *info) {
  if (info == nullptr) return VT_ERR_ARGUMENT;
  return ReadToken(slot, [&](TokenImage &t, bool &) { return GetContainer(t, app, container, *info); });
}

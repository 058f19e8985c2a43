/*
 * Keeps the certificates in a list in the order they were added, each entry under its own id. The
 * contexts handed out are heap copies of entries that carry the id, and through it a change, a
 * walk or a deletion finds its way back to the stored entry. Contexts made from bytes carry id 0
 * and belong to no entry until their certificate is added. Counters follow open stores and live
 * contexts. Nothing here locks, so callers on several threads must take turns.
 */
#include "platform/memory_cert_store.h"

#include <cstring>

#include "platform/der_subject_name.h"

namespace qk {
namespace {

using Cert = MemoryCertStore::Cert;

// The names are copied, so the caller's buffers may go afterwards. The flags keep a null name
// apart from an empty one, since GetKeyProvNames refuses only the null.
void SetInfo(Cert &cert, const KeyProvInfo &info) {
  cert.hasKeyProvInfo = true;
  cert.hasContainerName = info.containerName != nullptr;
  cert.containerName = info.containerName ? std::u16string(reinterpret_cast<const char16_t *>(info.containerName))
                                          : std::u16string();
  cert.hasProviderName = info.providerName != nullptr;
  cert.providerName = info.providerName ? std::u16string(reinterpret_cast<const char16_t *>(info.providerName))
                                        : std::u16string();
  cert.provType = info.provType;
  cert.flags = info.flags;
  cert.keySpec = info.keySpec;
}

bool Decode(const uint8_t *der, int32_t length, Cert *cert) {
  *cert = Cert{};
  if (!DecodeSimpleDisplayName(der, length, &cert->simpleName)) return false;
  // Decoding has already refused a null pointer and a length of zero or less, so this range is
  // valid.
  cert->der.assign(der, der + length);
  return true;
}

bool CopyName(const std::u16string &name, uint16_t *out, int32_t capacity) {
  // The zero unit needs room too: a name of 2 units needs a capacity of 3.
  if (static_cast<int32_t>(name.size()) + 1 > capacity) return false;
  for (size_t i = 0; i < name.size(); ++i) out[i] = name[i];
  out[name.size()] = 0;
  return true;
}

}  // namespace

CertContext MemoryCertStore::NewContext(const Entry &entry) {
  ++liveContexts_;
  return new Entry(entry);
}

// The pointer leads into entries_, so it must not be kept across an addition or a deletion.
MemoryCertStore::Entry *MemoryCertStore::StoreEntry(uint64_t id) {
  for (Entry &entry : entries_)
    if (id != 0 && entry.id == id) return &entry;
  return nullptr;
}

bool MemoryCertStore::AddEntry(const Cert &cert) {
  for (Entry &entry : entries_) {
    // Equal DER bytes make the same certificate. The entry keeps its id and place, so a walk
    // standing on it can go on, but its old key-provider information goes, even when the new copy
    // has none.
    if (entry.cert.der == cert.der) {  // the same certificate: replaced where it stands
      entry.cert = cert;
      return true;
    }
  }
  entries_.push_back({nextId_++, cert});
  return true;
}

CertStore MemoryCertStore::OpenMyStore() {
  ++openStores_;
  return this;  // the one "MY"
}

void MemoryCertStore::CloseStore(CertStore) { --openStores_; }

CertContext MemoryCertStore::CreateContext(const uint8_t *der, int32_t length) {
  Entry entry = {0, {}};
  if (!Decode(der, length, &entry.cert)) return nullptr;
  return NewContext(entry);
}

void MemoryCertStore::FreeContext(CertContext cert) {
  if (cert == nullptr) return;
  --liveContexts_;
  delete static_cast<const Entry *>(cert);
}

bool MemoryCertStore::SetKeyProvInfo(CertContext cert, const KeyProvInfo &info) {
  Entry *context = const_cast<Entry *>(static_cast<const Entry *>(cert));
  SetInfo(context->cert, info);
  // The context is a copy, so the stored entry must be changed as well. A context with id 0
  // changes only itself, even after its certificate was added.
  if (Entry *entry = StoreEntry(context->id)) SetInfo(entry->cert, info);
  return true;
}

bool MemoryCertStore::GetKeyProvNames(CertContext cert, uint16_t *container, int32_t containerCapacity,
                                      uint16_t *provider, int32_t providerCapacity) const {
  const Cert &c = static_cast<const Entry *>(cert)->cert;
  if (!c.hasKeyProvInfo || !c.hasContainerName || !c.hasProviderName) return false;
  return CopyName(c.containerName, container, containerCapacity) && CopyName(c.providerName, provider, providerCapacity);
}

int32_t MemoryCertStore::GetSimpleDisplayName(CertContext cert, char *out, int32_t capacity) const {
  if (capacity <= 0) return 0;
  const std::string &name = static_cast<const Entry *>(cert)->cert.simpleName;
  // With capacity 5, "Alice" is cut to "Alic" and 5 is returned; an empty name returns 1.
  const size_t n = name.size() < static_cast<size_t>(capacity - 1) ? name.size() : static_cast<size_t>(capacity - 1);
  std::memcpy(out, name.data(), n);
  out[n] = '\0';
  return static_cast<int32_t>(n + 1);
}

bool MemoryCertStore::AddReplaceExisting(CertStore, CertContext cert) {
  return AddEntry(static_cast<const Entry *>(cert)->cert);
}

CertContext MemoryCertStore::EnumCertificates(CertStore, CertContext previous) {
  size_t next = 0;
  if (previous != nullptr) {
    // The id must be read before the context is freed.
    const uint64_t id = static_cast<const Entry *>(previous)->id;
    FreeContext(previous);
    // If the entry has been deleted meanwhile, next stays at the end and the walk stops.
    next = entries_.size();
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].id == id) next = i + 1;
  }
  return next < entries_.size() ? NewContext(entries_[next]) : nullptr;
}

bool MemoryCertStore::DeleteCertificate(CertStore, CertContext cert) {
  const uint64_t id = static_cast<const Entry *>(cert)->id;
  FreeContext(cert);
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].id == id) {
      entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

bool MemoryCertStore::Put(const std::vector<uint8_t> &der, const KeyProvInfo *info) {
  Cert cert;
  // No context is made here, so the count of live contexts does not change.
  if (!Decode(der.data(), static_cast<int32_t>(der.size()), &cert)) return false;
  if (info != nullptr) SetInfo(cert, *info);
  return AddEntry(cert);
}

std::vector<Cert> MemoryCertStore::Certs() const {
  std::vector<Cert> certs;
  for (const Entry &entry : entries_) certs.push_back(entry.cert);
  return certs;
}

void MemoryCertStore::Clear() {
  entries_.clear();
  // Ids start over, so a context kept from before could match a new entry; release such contexts
  // first.
  nextId_ = 1;
}

}  // namespace qk

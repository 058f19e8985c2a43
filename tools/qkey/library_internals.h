// What qkey takes from inside the library beyond the public header, named in
// one place: the only file of the tools that includes headers of src/ (the
// layer check, tests/build/check_layers.sh, allows no other). Each line says
// what the tool needs it for; a new need is a new line here.
#ifndef QK_TOOLS_QKEY_LIBRARY_INTERNALS_H
#define QK_TOOLS_QKEY_LIBRARY_INTERNALS_H

// Names and sentences of the ResultCodes, for every message.
#include "frame/result_codes.h"

// `certs`: the token's applications, containers and certificates, read with
// the library's own reader on a device session.
#include "cardcmd/card_commands.h"
#include "certs/token_certs.h"
#include "session/device_session.h"

// `register` and `unregister`: the certificates of "MY" that a token
// published, counted before and after, with their subjects in the code page
// the library compares in; the registry records of the reader.
#include "certs/identity_texts.h"
#include "certs/registry_records.h"
#include "certs/store_certs.h"
#include "platform/cert_store.h"
#include "platform/code_page_text.h"
// `unregister`: whether the reader has registry records at all, so that
// "nothing to withdraw" is told apart from the library's other refusals.
#include "platform/registry.h"

// `free` and `create`: what a create would meet (the store's directory and
// the card's free space) and the store's space rule that judges a request
// from it, the same that TK_CreateFile follows.
#include "filestore/directory.h"
#include "filestore/file_store.h"
#include "filestore/space_rule.h"

// `list` (x64): which route the tool's own binding takes to the vendor
// libraries, in process or through qkbridge32.exe.
#if defined(_WIN64)
#include "platform/vendor_route.h"
#endif

// `list` and `watch`: the readers, through the tool's own binding of the
// reader library, and a pause between polls.
#include "platform/reader_library.h"
#include "platform/threads.h"

// Which vendor libraries the tool runs on (the virtual token or others).
#include "platform/system_services.h"

#endif

#!/usr/bin/env bash
# Makes the seed corpora in fuzz/corpus afresh from the virtual token's own
# images and command logs (fuzz/seed_maker.cpp), with the certificates of
# fuzz/seed_certs in its key containers. Those two were made once with
#   openssl req -x509 -newkey rsa:1024 -nodes -subj /CN=Alice -days 3650 -outform DER -out alice.der
# (and /O=Acme Org for acme_org.der); the keys were not kept.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset native >/dev/null
cmake --build --preset native --target fuzz_seed_maker >/dev/null
rm -rf fuzz/corpus
images=$(mktemp -d)
trap 'rm -rf "$images"' EXIT
QK_VTOKEN_DIR="$images" build/native/fuzz/fuzz_seed_maker fuzz/corpus \
  Alice=fuzz/seed_certs/alice.der "Acme Org=fuzz/seed_certs/acme_org.der"
for d in fuzz/corpus/*/; do
  echo "$(basename "$d"): $(ls "$d" | wc -l) seeds, $(du -sk "$d" | cut -f1) KiB"
done

#!/usr/bin/env bash
# Makes the demo service's update folder: a key pair made here for the demo and the
# tests (never a release key), a small newer "orvella" package signed with it, a copy of
# that package altered after signing, and a manifest for each. The key stays out of the
# served folder: KEY_DIR holds the key pair and update-key.txt (the public key line).
#   make-demo-update.sh OUT_DIR KEY_DIR RUNNING_VERSION
set -euo pipefail
out=$1
keys=$(mkdir -p "$2" && cd "$2" && pwd)
running=$3
# One above the running version's last number: always newer, never a real release.
IFS=. read -r major minor build <<<"$running"
version="$major.$minor.$((build + 1))"
chmod 700 "$keys"
if [ ! -f "$keys/update-key.sec" ]; then
  rm -f "$keys/update-key.pub"
  minisign -G -W -p "$keys/update-key.pub" -s "$keys/update-key.sec" >/dev/null
fi
chmod 600 "$keys/update-key.sec"
sed -n 2p "$keys/update-key.pub" >"$keys/update-key.txt"
mkdir -p "$out"
cd "$out"
rm -f ./*.deb ./*.minisig ./*.json ./update-key.*

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/DEBIAN" "$tree/usr/share/doc/orvella-demo-update"
cat >"$tree/DEBIAN/control" <<CONTROL
Package: orvella
Version: $version
Architecture: all
Maintainer: Orvella <support@orvella.net>
Description: demo update for the update check of Orvella
 Offered by orvella-service --updates in the demo and the tests only.
CONTROL
echo "A package offered by the demo service to show the signed update path." \
  >"$tree/usr/share/doc/orvella-demo-update/README"
package="orvella_${version}_all.deb"
dpkg-deb --root-owner-group -Zgzip --build "$tree" "$package" >/dev/null
minisign -S -s "$keys/update-key.sec" -m "$package" -t "file:$package version:$version" >/dev/null

# The same package with one byte changed after signing.
tampered="orvella_${version}_tampered.deb"
cp "$package" "$tampered"
at=$(($(stat -c %s "$tampered") - 10))
byte=$(od -An -tu1 -j"$at" -N1 "$tampered" | tr -d ' ')
# shellcheck disable=SC2059
printf "\\$(printf '%03o' $((byte ^ 255)))" | dd of="$tampered" bs=1 seek="$at" conv=notrunc status=none
cmp -s "$package" "$tampered" && { echo "make-demo-update: the tampered copy equals the package" >&2; exit 1; }
cp "$package.minisig" "$tampered.minisig"

manifest() {  # manifest FILE PACKAGE
  local signature
  signature=$(awk '{ printf "%s\\n", $0 }' "$2.minisig")
  cat >"$1" <<JSON
{
  "version": "$version",
  "notes": "Demo update made at build time.",
  "platforms": {
    "linux-deb": { "url": "$2", "signature": "$signature" }
  }
}
JSON
}
manifest latest.json "$package"
manifest tampered.json "$tampered"

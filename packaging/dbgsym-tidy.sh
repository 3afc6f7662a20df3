#!/usr/bin/env bash
# Brings the -dbgsym packages CPack makes into Debian's shape (dh_strip's output): md5sums
# with paths inside the package (CPack writes its staging folder's absolute paths), the
# .debug files not executable, and the documentation folder a link to that of the package
# the symbols belong to, which the -dbgsym package depends on.
#   packaging/dbgsym-tidy.sh FILE.ddeb...
set -euo pipefail
for ddeb in "$@"; do
  tmp=$(mktemp -d)
  dpkg-deb -R "$ddeb" "$tmp/p"
  pkg=$(dpkg-deb -f "$ddeb" Package)
  find "$tmp/p/usr/lib/debug" -type f -exec chmod 0644 {} +
  mkdir -p "$tmp/p/usr/share/doc"
  ln -sfn "${pkg%-dbgsym}" "$tmp/p/usr/share/doc/$pkg"
  (cd "$tmp/p" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) \
    >"$tmp/md5sums"
  install -m 0644 "$tmp/md5sums" "$tmp/p/DEBIAN/md5sums"
  dpkg-deb --root-owner-group -Zxz --build "$tmp/p" "$ddeb" >/dev/null
  rm -rf "$tmp"
done

#!/usr/bin/env bash
# Test of the code signing of the Windows build, with a certificate made for the test (openssl):
#   1. a build folder of its own, configured with the certificate as a .pfx file and the file of
#      its password, builds the zip program signed: osslsigncode verifies the signature against
#      the certificate, and the program still reads as Windows reads it (its manifest, its
#      version resource);
#   2. the same build given the certificate and its key as two files signs the program again
#      (the program is linked again when the signing settings change);
#   3. the build's signing step signs the installer, which then still checks itself and
#      installs silently under Wine, and its uninstaller;
#   4. the build without a certificate (the one running this test) signed nothing.
# The password is only ever in its file: the test checks that no command line of the build
# holds it.
#
# Usage: windows_signing.sh <source folder> <Windows build folder> <version> <product> <publisher>
# Exits 77 (skipped) where osslsigncode or openssl is missing.
set -uo pipefail

src=$(cd "${1:?the source folder}" && pwd)
build=$(cd "${2:?the Windows build folder}" && pwd)
version=${3:?the version}
product=${4:?the product}
publisher=${5:?the publisher}
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }
for tool in osslsigncode openssl cmake python3; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

work=$build/signing-test
rm -rf "$work"
mkdir -p "$work/keys"
keys=$work/keys
password="tavrin-test-$$-secret"
printf '%s\n' "$password" > "$keys/password"
openssl req -x509 -newkey rsa:2048 -sha256 -days 3 -subj "/CN=Tavrin Backup test signing" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$keys/key.pem" -out "$keys/cert.pem" \
  -passout "file:$keys/password" >/dev/null 2>&1 || fail "openssl could not make the certificate"
# (openssl takes the second line of a file named twice as the second password: a copy.)
cp "$keys/password" "$keys/password-again"
openssl pkcs12 -export -in "$keys/cert.pem" -inkey "$keys/key.pem" -out "$keys/cert.pfx" \
  -passin "file:$keys/password" -passout "file:$keys/password-again" >/dev/null 2>&1 ||
  fail "openssl could not make the .pfx file"

# Signed by the test's certificate, the signature sound.
verify() {
  local said
  said=$(osslsigncode verify -CAfile "$keys/cert.pem" -in "$1" 2>&1)
  echo "$said" | grep -q "Signature verification: ok" || fail "$2: the signature does not verify: $said"
  echo "$said" | grep -q "CN=Tavrin Backup test signing" || fail "$2: signed by another: $said"
}
unsigned() {
  osslsigncode verify -in "$1" >/dev/null 2>&1 && fail "$2 is signed, with no certificate given"
  return 0
}

# The build folder of the test: only the zip program is built, the smallest shipped program.
archive=$(find "$build/_deps" -maxdepth 1 -name 'libdeflate_*.orig.tar.gz' 2>/dev/null | head -n 1)
configure() {
  cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DTAVRIN_TESTS=OFF ${archive:+-DTAVRIN_LIBDEFLATE_ARCHIVE="$archive"} \
    "$@" >"$work/configure.log" 2>&1 || fail "configure: $(tail -n 20 "$work/configure.log")"
}
build_zip() {
  cmake --build "$work/build" --target tavrin_zip -- -v >"$work/build.log" 2>&1 ||
    fail "build: $(tail -n 20 "$work/build.log")"
  grep -q -F "$password" "$work/build.log" "$work/configure.log" "$work/build/build.ninja" &&
    fail "the password is on a command line of the build"
}
zip_exe=$work/build/app/zip/zip.exe

configure -DTAVRIN_SIGN_PFX="$keys/cert.pfx" -DTAVRIN_SIGN_PASSWORD_FILE="$keys/password"
build_zip
verify "$zip_exe" "the zip program (.pfx)"
python3 "$src/tests/windows_programs.py" --version "$version" --product "$product" \
  --publisher "$publisher" "$zip_exe" || fail "the signed zip program is not fit for Windows"
echo "a build given a .pfx file signs its programs: ok"

# The certificate and its key as files of their own; the program is signed again.
cp "$zip_exe" "$work/zip-pfx.exe"
configure -DTAVRIN_SIGN_PFX= -DTAVRIN_SIGN_CERT="$keys/cert.pem" -DTAVRIN_SIGN_KEY="$keys/key.pem" \
  -DTAVRIN_SIGN_PASSWORD_FILE="$keys/password"
build_zip
grep -q "Signed: .*zip.exe" "$work/build.log" || fail "the zip program was not signed again"
verify "$zip_exe" "the zip program (certificate and key)"
echo "a build given the certificate and its key signs its programs: ok"

# A certificate without its key, or both forms at once, is refused with the reason.
for bad in "-DTAVRIN_SIGN_PFX= -DTAVRIN_SIGN_KEY=" \
  "-DTAVRIN_SIGN_PFX=$keys/cert.pfx"; do
  # shellcheck disable=SC2086
  if cmake -S "$src" -B "$work/build" $bad >"$work/refused.log" 2>&1; then
    fail "configure took $bad"
  fi
  grep -q "Code signing:" "$work/refused.log" || fail "configure refused $bad without saying why"
done
echo "incomplete signing options refused: ok"

# The installer and its uninstaller, signed as the build signs them.
sign() {
  cmake -DSETTINGS="$work/build/signing.cmake" -DFILE="$1" -P "$src/cmake/windows-sign.cmake" \
    >"$work/sign.log" 2>&1 || fail "signing $1: $(cat "$work/sign.log")"
}
setup=$work/TavrinBackup-setup.exe
cp "$build/TavrinBackup-setup.exe" "$setup"
sign "$setup"
verify "$setup" "the installer"
python3 "$src/tests/windows_programs.py" --version "$version" --product "$product" \
  --publisher "$publisher" --setup "$setup" || fail "the signed installer is not fit for Windows"
if [ -n "${TAVRIN_WINEPREFIX:-}" ]; then
  # The installer checks its own data before it starts: the signature must not break that.
  drive_c=$TAVRIN_WINEPREFIX/drive_c
  rm -rf "$drive_c/tavrin-signed"
  cp "$setup" "$drive_c/tavrin-signed-setup.exe"
  "$src/cmake/wine-run.sh" 'C:\tavrin-signed-setup.exe' /S '/D=C:\tavrin-signed' ||
    fail "the signed installer did not install"
  [ -f "$drive_c/tavrin-signed/Uninstall.exe" ] || fail "the signed installer installed nothing"
  cp "$drive_c/tavrin-signed/Uninstall.exe" "$work/Uninstall.exe"
  sign "$work/Uninstall.exe"
  verify "$work/Uninstall.exe" "the uninstaller"
  cp "$work/Uninstall.exe" "$drive_c/tavrin-signed/Uninstall.exe"
  "$src/cmake/wine-run.sh" 'C:\tavrin-signed\Uninstall.exe' /S '_?=C:\tavrin-signed' ||
    fail "the signed uninstaller did not run"
  [ ! -e "$drive_c/tavrin-signed/TavrinBackup.exe" ] || fail "the signed uninstaller removed nothing"
  rm -rf "$drive_c/tavrin-signed" "$drive_c/tavrin-signed-setup.exe"
  echo "the signed installer and uninstaller run: ok"
fi
echo "the installer and its uninstaller signed: ok"

# Without a certificate nothing is signed.
for f in "$build/app/TavrinBackup.exe" "$build/app/TavrinRestore.exe" "$build/app/zip/zip.exe" \
  "$build/TavrinBackup-setup.exe"; do
  unsigned "$f" "$(basename "$f")"
done
echo "a build without a certificate signs nothing: ok"
rm -rf "$work"

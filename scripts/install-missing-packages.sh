#!/usr/bin/env bash
# Installs those of the given Debian packages that are not installed yet,
# with apt-get (through sudo when not run as root). Safe to run again.
#   install-missing-packages.sh PACKAGE...
. "$(dirname "$0")/common.sh"

missing=()
for p in "$@"; do
  # python3 may come from elsewhere (pyenv); what counts is that one runs.
  # Only the package named exactly python3: python3-matplotlib is still needed.
  if [ "$p" = python3 ] && command -v python3 >/dev/null 2>&1; then
    continue
  fi
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "installing: ${missing[*]}"
# Other builds on the machine may hold apt's lock for a while.
$sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
  --no-install-recommends "${missing[@]}"

# Shared by scripts/run, scripts/test and scripts/fuzz: installs the Debian packages of
# scripts/packages.txt (and any others a script names) that are missing, and configures and builds
# one build directory with all cores.

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 8)

# install_missing_packages [PACKAGE...]: those of scripts/packages.txt and the ones named.
install_missing_packages() {
  local wanted missing=()
  wanted="$(grep -vE '^\s*(#|$)' "$top/scripts/packages.txt") $*"
  for pkg in $wanted; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# configure_and_build DIR CMAKE-ARGS...
configure_and_build() {
  local dir=$1
  shift
  cmake -S "$top" -B "$dir" "$@"
  cmake --build "$dir" -j "$jobs"
}

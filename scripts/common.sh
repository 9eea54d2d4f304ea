# Shared by scripts/run, scripts/test and scripts/fuzz: installs the Debian packages of
# scripts/packages.txt (and any others a script names) that are missing, and configures and builds
# one build directory with all cores; the optimised build that users run is made one way for all.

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

# install_node_packages: the page libraries (resources/) and the page tests' browser driver
# (tests/pages/) from the npm registry, exactly as their lock files say, where the installed tree is
# missing or older than its lock file. Debian's nodejs comes without npm; other builds of nodejs
# carry their own, which Debian's npm package would conflict with.
install_node_packages() {
  command -v npm >/dev/null || install_missing_packages npm
  local dir
  for dir in "$top/resources" "$top/tests/pages"; do
    [ "$dir/node_modules/.package-lock.json" -nt "$dir/package-lock.json" ] && continue
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  done
}

# configure_and_build DIR CMAKE-ARGS...
configure_and_build() {
  local dir=$1
  shift
  cmake -S "$top" -B "$dir" "$@"
  cmake --build "$dir" -j "$jobs"
}

# build_release: the optimised program and its simulators in build/release, as users run them.
release_build=$top/build/release
build_release() {
  configure_and_build "$release_build" -DCMAKE_BUILD_TYPE=Release -DZUBAL_TESTS=OFF
}

# Shared by the scripts (sourced, from the repository's top):
#   as_root CMD...       runs CMD as root: directly when root, else through sudo
#   configure_build DIR  configures DIR as the preset "default" of CMakePresets.json
#                        unless it is configured already (build/ is that preset's folder;
#                        another one is configured alike)
#   multiarch            prints the Debian multiarch triplet (x86_64-linux-gnu, ...), the
#                        folder under /usr/lib that holds the system's libraries
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

configure_build() {
  local dir="$1"
  [ -f "$dir/build.ninja" ] && return 0
  if [ "$dir" = build ]; then
    cmake --preset default >/dev/null
  else
    cmake --preset default -B "$dir" >/dev/null
  fi
}

multiarch() {
  dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch
}

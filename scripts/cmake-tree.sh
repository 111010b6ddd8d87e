# Configures a build tree; sourced by the scripts that build. A new tree is
# made for Ninja: with nothing to build, its check of the demo's targets takes
# a tenth of a second on two cores, where Make's took 5 s on six idle cores
# and 25 s on two busy ones. A tree that exists keeps the generator it was made with (CMake will
# not change it), so an older Make tree goes on working.
#   qnz_configure SOURCE BUILD [CMAKE ARGUMENTS...]
qnz_configure() {
  local source=$1 build=$2
  shift 2
  local generator=()
  if [ ! -f "$build/CMakeCache.txt" ]; then
    generator=(-G Ninja)
  fi
  cmake -S "$source" -B "$build" "${generator[@]}" "$@" >/dev/null
}

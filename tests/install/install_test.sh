#!/usr/bin/env bash
# Installs the build tree into a fresh prefix and uses it as an outside
# project would: find_package(pressor) with CMake, pkg-config with a plain
# compiler line, each against the static and the shared library, the
# installed pressor with its launcher stub and man page.
set -euo pipefail
: "${BUILD:?} ${WORK:?} ${CONSUMER:?} ${EXAMPLES:?} ${CXX:?} ${GENERATOR:?} ${VERSION:?}"
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

prefix=$WORK/prefix
rm -rf "$WORK" && mkdir -p "$WORK"

step "cmake --install into $prefix"
cmake --install "$BUILD" --prefix "$prefix" >"$WORK/install.log"
libdir=$(sed -n 's/^libdir=\${prefix}\///p' "$prefix"/lib*/pkgconfig/pressor.pc 2>/dev/null || true)
[ -n "$libdir" ] || fail "no pressor.pc under $prefix/lib*/pkgconfig"

expected=(
  bin/pressor
  "$libdir/libpressor.a"
  include/pressor/pressor.h
  include/pressor/version.h
  include/pressor/archive/pressor.h
  include/pressor/archive/exceptions.h
  include/pressor/frame/coding_errors.h
  include/pressor/frame/coding_types.h
  include/pressor/platform/stream.h
  "$libdir/cmake/pressor/pressorConfig.cmake"
  "$libdir/cmake/pressor/pressorConfigVersion.cmake"
  "$libdir/cmake/pressor/pressorTargets.cmake"
  "$libdir/pkgconfig/pressor.pc"
  "$libdir/pkgconfig/pressor-static.pc"
  share/man/man1/pressor.1
  share/bash-completion/completions/pressor
)
[ "${LAUNCHER:-0}" = 1 ] && expected+=(lib/pressor/pressor-launcher lib/pressor/pressor-launcher-terminal
  bin/pressor-launcher bin/pressor-launcher-terminal)
expected+=(share/man/man1/pressor-launcher.1 share/man/man1/pressor-launcher-terminal.1)
shared=${SHARED:-0}
if [ "$shared" = 1 ]; then
  soname=$(readelf -d "$prefix/$libdir/libpressor.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  major=${VERSION%%.*}
  if [ "$major" = 0 ]; then want=libpressor.so.${VERSION%.*}; else want=libpressor.so.$major; fi
  [ "$soname" = "$want" ] || fail "SONAME $soname, not $want"
  expected+=("$libdir/$soname" "$libdir/libpressor.so.$VERSION")
  # The public API is exported, the frame, the methods and the DOS services are not.
  exported=$(nm -D --defined-only -C "$prefix/$libdir/libpressor.so")
  grep -q 'pressor::Reader::Extract' <<<"$exported" || fail "Reader not exported"
  grep -q 'typeinfo for pressor::EBadChecksum' <<<"$exported" || fail "exception types not exported"
  # By the symbol's own name: a public function may take a DOS type.
  if grep -E '^[0-9a-f]+ [A-Za-z] ((typeinfo|typeinfo name|vtable) for )?pressor::(CodingFrame|dos::|lh5|lzh|Lh5|Lzh)' <<<"$exported"; then
    fail "internals exported from libpressor.so"
  fi
fi
# Whether a program links libpressor.so (1) or carries the library (0).
links_shared() { readelf -d "$1" | grep -q 'NEEDED.*\[libpressor\.so'; }
expect_linked() {  # PROGRAM SHARED
  if links_shared "$1"; then [ "$2" = 1 ] || fail "$1 links libpressor.so"; else
    [ "$2" = 0 ] || fail "$1 does not link libpressor.so"; fi
}
for f in "${expected[@]}"; do [ -e "$prefix/$f" ] || fail "not installed: $f"; done

step "the components split the install"
# runtime: the shared library alone; development: what a host builds with;
# programs: the commands and their pages. Together they are the whole
# install, and nothing is outside them.
installed_files() { (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort); }
installed_files "$prefix" >"$WORK/all.list"
: >"$WORK/components.list"
for component in runtime development programs python Unspecified; do
  cmake --install "$BUILD" --component "$component" --prefix "$WORK/component-$component" \
    >/dev/null || fail "cmake --install --component $component"
  mkdir -p "$WORK/component-$component"
  installed_files "$WORK/component-$component" >"$WORK/$component.list"
  cat "$WORK/$component.list" >>"$WORK/components.list"
done
[ ! -s "$WORK/Unspecified.list" ] || fail "installed outside the components: $(cat "$WORK/Unspecified.list")"
sort "$WORK/components.list" | diff - "$WORK/all.list" || fail "the components are not the whole install"
if grep -v "^$libdir/libpressor\.so\.[0-9]" "$WORK/runtime.list"; then fail "runtime holds more than the shared library"; fi
if [ "$shared" = 1 ]; then
  grep -qx "$libdir/libpressor\.so\.$VERSION" "$WORK/runtime.list" || fail "runtime lacks the shared library"
  grep -qx "$libdir/libpressor\.so" "$WORK/development.list" || fail "development lacks the .so link"
fi
if grep -E '^bin/|\.so\.[0-9]' "$WORK/development.list"; then fail "development holds programs or the runtime"; fi
grep -qx "$libdir/libpressor.a" "$WORK/development.list" || fail "development lacks libpressor.a"
if grep -E '^include/|^lib' "$WORK/programs.list" | grep -v '^lib/pressor/'; then fail "programs holds library files"; fi
grep -qx bin/pressor "$WORK/programs.list" || fail "programs lacks bin/pressor"
bash -n "$prefix/share/bash-completion/completions/pressor" || fail "bash completion syntax"
# Internals stay out of the installed headers.
for f in frame/coding_frame.h frame/ring_copy.h archive/little_endian.h archive/public_api.h \
  platform/dos_files.h methods; do
  [ ! -e "$prefix/include/pressor/$f" ] || fail "private header installed: $f"
done
# The headers include each other as <pressor/...>, never by a quoted path.
if grep -rn '#include "' "$prefix/include/pressor"; then fail "quoted include in an installed header"; fi
# Every installed header compiles on its own, with include/ alone on the path.
for h in $(cd "$prefix/include" && find pressor -name '*.h' | sort); do
  echo "#include <$h>" | "$CXX" -std=c++20 -fsyntax-only -Wall -Wextra -Werror \
    -I"$prefix/include" -x c++ - || fail "$h does not stand alone"
done
# The README's example needs the umbrella header alone.
cat >"$WORK/readme_example.cpp" <<'EOF'
#include <pressor/pressor.h>

#include <cstdio>

int main() {
  pressor::TPressor c;
  c.SetTargetPath("out");
  c.MakeDirectories = true;
  c.OnShowProgress = [](int32_t& percent) { std::printf("%d%%\n", percent); };
  try {
    c.ExpandArchive("site.kwb");  // failures are pressor::Exception
  } catch (const pressor::Exception& e) {
    std::printf("%s %s\n", e.what(), pressor::Version());
  }
}
EOF
"$CXX" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I"$prefix/include" "$WORK/readme_example.cpp" ||
  fail "the README's example with <pressor/pressor.h>"
grep -qx "#define PRESSOR_VERSION \"$VERSION\"" "$prefix/include/pressor/version.h" ||
  fail "PRESSOR_VERSION in version.h"

step "every public declaration links, static and shared"
# A file generated from clang's dump of the installed headers uses each
# out-of-line function, member function and variable and constructs each
# class (tests/install/exported_api.py); compiled once, position-independent,
# and linked against each library, and with libpressor.a into a shared
# object, as a Python extension links it. An undefined reference names what
# a host could not link.
clangxx=${CLANGXX:-}
[ -n "$clangxx" ] || clangxx=$(command -v clang++ || true)
if [ -z "$clangxx" ]; then
  echo "SKIP: no clang++ for the dump of the public headers; the exports are not checked" >&2
else
  python3 "$(dirname "$0")/exported_api.py" "$clangxx" "$WORK/exported_api.cpp" "$prefix/include" ||
    fail "generating the use of every public declaration"
  # shellcheck disable=SC2086
  "$CXX" -std=c++20 -fPIC ${CONSUMER_FLAGS:-} -Wall -Wextra -Werror -c "$WORK/exported_api.cpp" \
    -I"$prefix/include" -o "$WORK/exported_api.o" || fail "compiling the use of every public declaration"
  # shellcheck disable=SC2086
  "$CXX" ${CONSUMER_FLAGS:-} "$WORK/exported_api.o" "$prefix/$libdir/libpressor.a" \
    -o "$WORK/exported_api-static" || fail "a public declaration missing from libpressor.a"
  "$WORK/exported_api-static" || fail "exported_api-static"
  # shellcheck disable=SC2086
  "$CXX" -shared ${CONSUMER_FLAGS:-} "$WORK/exported_api.o" "$prefix/$libdir/libpressor.a" \
    -o "$WORK/exported_api.so" || fail "libpressor.a does not link into a shared object"
  if [ "$shared" = 1 ]; then
    # shellcheck disable=SC2086
    "$CXX" ${CONSUMER_FLAGS:-} "$WORK/exported_api.o" -L"$prefix/$libdir" -lpressor \
      -Wl,-rpath,"$prefix/$libdir" -o "$WORK/exported_api-shared" ||
      fail "a public declaration not exported from libpressor.so"
    expect_linked "$WORK/exported_api-shared" 1
    "$WORK/exported_api-shared" || fail "exported_api-shared"
  fi
fi

step "CMake project against the package"
cmake -S "$CONSUMER" -B "$WORK/cmake-build" -G "$GENERATOR" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_CXX_FLAGS="${CONSUMER_FLAGS:-}" \
  -DEXAMPLES_DIR="$EXAMPLES" -DPRESSOR_WANTED_VERSION="$VERSION" >"$WORK/cmake-configure.log" ||
  { cat "$WORK/cmake-configure.log"; fail "configure"; }
cmake --build "$WORK/cmake-build" >"$WORK/cmake-build.log" ||
  { cat "$WORK/cmake-build.log"; fail "build"; }
suffixes=("")
if [ "$shared" = 1 ]; then suffixes+=(_shared); fi
for suffix in "${suffixes[@]}"; do
  for program in consumer code_buffer expand_archive; do
    expect_linked "$WORK/cmake-build/$program$suffix" "$([ -n "$suffix" ] && echo 1 || echo 0)"
  done
  "$WORK/cmake-build/consumer$suffix" "$WORK/cmake-out$suffix"
  "$WORK/cmake-build/code_buffer$suffix" >/dev/null ||
    fail "code_buffer$suffix example built against the package"
done

step "the version file refuses another major version"
major=${VERSION%%.*}
if cmake -S "$CONSUMER" -B "$WORK/cmake-wrong" -G "$GENERATOR" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$CXX" -DPRESSOR_WANTED_VERSION="$((major + 1)).0" >"$WORK/wrong.log" 2>&1; then
  fail "find_package accepted version $((major + 1)).0"
fi

step "pkg-config"
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
[ "$(pkg-config --modversion pressor)" = "$VERSION" ] || fail "pkg-config version"
[ "$(pkg-config --modversion pressor-static)" = "$VERSION" ] || fail "pkg-config version (static)"
# shellcheck disable=SC2046
"$CXX" -std=c++20 ${CONSUMER_FLAGS:-} "$CONSUMER/main.cpp" -o "$WORK/pc-consumer-static" \
  $(pkg-config --cflags --libs pressor-static) || fail "build with pkg-config (static)"
expect_linked "$WORK/pc-consumer-static" 0
"$WORK/pc-consumer-static" "$WORK/pc-out-static"
# shellcheck disable=SC2046
# As the README has it: the library's folder as the program's rpath, so that
# it starts without LD_LIBRARY_PATH (list_installer below uses that).
"$CXX" -std=c++20 ${CONSUMER_FLAGS:-} "$CONSUMER/main.cpp" -o "$WORK/pc-consumer" \
  $(pkg-config --cflags --libs pressor) -Wl,-rpath,"$(pkg-config --variable=libdir pressor)" ||
  fail "build with pkg-config"
expect_linked "$WORK/pc-consumer" "$shared"
env -u LD_LIBRARY_PATH "$WORK/pc-consumer" "$WORK/pc-out"

step "installed pressor"
"$prefix/bin/pressor" --version | grep -qx "pressor $VERSION" || fail "pressor --version"
# Our programs carry the library: a launcher stub must run alone.
for program in bin/pressor lib/pressor/pressor-launcher lib/pressor/pressor-launcher-terminal; do
  if [ -e "$prefix/$program" ]; then expect_linked "$prefix/$program" 0; fi
done
# The launchers in bin/ are links to the stubs, relative, so the prefix may move.
for launcher in pressor-launcher pressor-launcher-terminal; do
  [ ! -e "$prefix/bin/$launcher" ] ||
    [ "$(readlink "$prefix/bin/$launcher")" = "../lib/pressor/$launcher" ] ||
    fail "bin/$launcher is not a link to ../lib/pressor/$launcher"
done
mkdir -p "$WORK/files" && echo "installed" >"$WORK/files/a.txt"
# No --stub: sfx finds the launcher installed under lib/pressor (unless it
# is a sanitizer build's, too large for a launcher's trailer), also with
# the links in bin/ gone, as a packager may leave them out.
if [ "${LAUNCHER:-0}" = 1 ] && [ "$(stat -c %s "$prefix/lib/pressor/pressor-launcher")" -le 327679 ]; then
  mv "$prefix/bin/pressor-launcher" "$WORK/pressor-launcher.link"
  "$prefix/bin/pressor" -q sfx --force -o "$WORK/installer" -C "$WORK/files" a.txt
  "$prefix/bin/pressor" list "$WORK/installer" | grep -q "a.txt" || fail "list of the installer"
  hosted=$WORK/installer
else
  "$prefix/bin/pressor" -q create "$WORK/a.kwb" -C "$WORK/files" a.txt
  hosted=$WORK/a.kwb
fi

step "the list_installer example on $(basename "$hosted"), both libraries and pkg-config"
# shellcheck disable=SC2046
"$CXX" -std=c++20 ${CONSUMER_FLAGS:-} "$EXAMPLES/list_installer.cpp" -o "$WORK/pc-list_installer" \
  $(pkg-config --cflags --libs pressor) || fail "build list_installer with pkg-config"
expect_linked "$WORK/pc-list_installer" "$shared"
for program in "${suffixes[@]/#/$WORK/cmake-build/list_installer}" "$WORK/pc-list_installer"; do
  [ "$(LD_LIBRARY_PATH=$prefix/$libdir "$program" "$hosted" a.txt | tail -n 1)" = installed ] ||
    fail "$program on $hosted"
done
if command -v man >/dev/null; then
  for page in pressor pressor-launcher pressor-launcher-terminal; do
    # From the man folder, where a page's .so request is resolved.
    (cd "$prefix/share/man" && MANWIDTH=80 man --warnings -l "man1/$page.1") >"$WORK/man.txt" \
      2>"$WORK/man.err" || fail "man $page"
    [ ! -s "$WORK/man.err" ] || { cat "$WORK/man.err"; fail "warnings from man $page"; }
    grep -q "^NAME" "$WORK/man.txt" || fail "man $page: no NAME section"
  done
fi
echo "install test: OK"

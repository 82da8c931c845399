#!/usr/bin/env bash
# Checks log-tool in the forms users get it: installed with `cmake --install`
# into a scratch prefix (exactly the public headers), with
# examples/record_writer built against that tree through the CMake package
# and through pkg-config and run; packaged as .deb with CPack, the packages'
# fields and contents checked, lintian clean of errors and warnings, and the
# unpacked log-tool run; the manual pages linted; and the unpacked log-tool delivering
# to a local and a central rsyslogd (tests/syslog/rsyslog_delivery_test.sh).
# Builds the release tree (build-release/, with the packaging prefix /usr;
# the benchmarks are built there too); the static build option is checked
# by linking that tree's log-tool again with it on, and then off again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-release
jobs=$(nproc)

"$root/scripts/setup.sh" package

work=$(mktemp -d "${TMPDIR:-/tmp}/check-install.XXXXXX")
trap 'rm -rf "$work"' EXIT

passed=0
skipped=0
step() { echo "== $*"; }
# Pipes end in `grep >/dev/null`, not `grep -q`: with pipefail, a grep that
# stops reading early could fail the writer and so the whole check.
pass() { passed=$((passed + 1)); }
fail() {
  echo "check-install: FAIL: $*"
  echo "check-install: $passed passed, 1 failed"
  exit 1
}

# Runs a record_writer in a fresh directory whose log.ini switches logging on
# and checks that the log file holds its five records in the log-file format.
run_record_writer() {
  local binary=$1 label=$2 dir=$work/run-$2
  local text="built with $label, 100% %s"
  mkdir "$dir"
  printf '[QVCOMMONLOGGING]\nLogEnable=1\nLogFilePath=example.log\n' >"$dir/log.ini"
  (cd "$dir" && "$binary" "$text") || fail "record_writer ($label) exited with status $?"
  local stamp='[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4}'
  local level name
  for level in FATAL ERROR " WARN" " INFO" DEBUG; do
    name=${level# }
    grep -Eq "^$stamp \[[0-9]{5,}\] \[$level\] \[record_writer\.cpp +\( *[0-9]+\)\]	$name: $text\$" \
      "$dir/example.log" || { cat "$dir/example.log"; fail "no $name record from record_writer ($label)"; }
  done
  [ "$(wc -l <"$dir/example.log")" -eq 5 ] || fail "record_writer ($label) wrote other than 5 lines"
}

step "release build with prefix /usr, benchmarks included"
(cd "$root" && cmake --preset release >/dev/null &&
  cmake --build --preset release -j"$jobs" >/dev/null)
pass

step "cmake --install into a scratch prefix"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
[ -x "$prefix/bin/log-tool" ] || fail "bin/log-tool not installed"
# Exactly the public headers, each identical to its source.
public_headers="common/file_utils.h
common/recursive_mutex.h
common/safe_string.h
common/system_helpers.h
common/text_conversion.h
common/thread_annotations.h
log/CCLog.h
log/log_constants.h"
installed_headers=$(cd "$prefix/include/logtool" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$installed_headers" = "$public_headers" ] ||
  fail "installed headers differ from the public list: $(echo $installed_headers)"
for relative in $public_headers; do
  cmp -s "$root/$relative" "$prefix/include/logtool/$relative" || fail "header $relative differs"
done
[ -f "$prefix/share/bash-completion/completions/log-tool" ] || fail "bash completion not installed"
libdir=$(dirname "$(find "$prefix" -name liblogtool-log.a)")
for file in liblogtool-common.a pkgconfig/logtool.pc cmake/LogTool/LogToolConfig.cmake; do
  [ -f "$libdir/$file" ] || fail "$file not installed beside liblogtool-log.a"
done
for page in man1/log-tool.1 man5/log.ini.5; do
  zcat "$prefix/share/man/$page.gz" | cmp -s - "$root/man/$(basename "$page")" ||
    fail "manual page $page not installed"
done
pass

step "example built with find_package(LogTool)"
cmake -S "$root/examples/record_writer" -B "$work/example-cmake" \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/example-cmake" >/dev/null
run_record_writer "$work/example-cmake/record_writer" cmake
pass

step "example built with pkg-config"
build_with_pkg_config() {
  local pc_dir=$1 output=$2
  # shellcheck disable=SC2046  # the flags are separate words
  c++ -std=c++17 -Wall -Wextra -Werror "$root/examples/record_writer/record_writer.cpp" \
    $(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs logtool) -o "$output"
}
build_with_pkg_config "$libdir/pkgconfig" "$work/record_writer-pc"
run_record_writer "$work/record_writer-pc" pkg-config
pass

step "a program with lock annotations of its own includes CCLog.h"
# The installed macros carry the LOGTOOL_ prefix: a program that defines
# GUARDED_BY and the like itself, before or after the logger's header,
# compiles without a redefinition. clang is tried as well when it is there,
# since the macros expand to attributes only under clang.
cat >"$work/own_annotations.cpp" <<'SOURCE'
#define GUARDED_BY(x) __attribute__((unused))
#define REQUIRES(...)
#define CAPABILITY(x)
#include "log/CCLog.h"
#define EXCLUDES(...)
#define SCOPED_CAPABILITY
static int counter GUARDED_BY(lock) = 0;
int main() { return counter + (CCLog::m_instance.IsLogEnabled() ? 0 : 0); }
SOURCE
for compiler in c++ clang++; do
  command -v "$compiler" >/dev/null || continue
  # shellcheck disable=SC2046  # the flags are separate words
  "$compiler" -std=c++17 -Wall -Wextra -Werror -fsyntax-only "$work/own_annotations.cpp" \
    $(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags logtool) ||
    fail "CCLog.h clashes with a program's own annotation macros ($compiler)"
done
pass

step "Debian packages"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
tool_deb=$(echo "$build"/log-tool_*.deb)
dev_deb=$(echo "$build"/liblogtool-dev_*.deb)
[ -f "$tool_deb" ] && [ -f "$dev_deb" ] || fail "cpack made no log-tool and liblogtool-dev packages"
dpkg-deb -I "$tool_deb"
dpkg-deb -I "$dev_deb"
field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$tool_deb" Package)" = log-tool ] || fail "log-tool package name"
[ "$(field "$tool_deb" Section)" = utils ] || fail "log-tool section"
# log-tool links the C library dynamically and carries the C++ runtime and
# Boost inside (see tool/CMakeLists.txt): it needs libc6 alone (the C
# library and, for thread-local storage, its loader).
dpkg-deb --fsys-tarfile "$tool_deb" | tar -xO ./usr/bin/log-tool > "$work/log-tool.bin"
needed=$(readelf -d "$work/log-tool.bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | paste -sd ' ')
[[ "$needed" =~ ^libc\.so\.6( ld-linux-[a-z0-9_-]+\.so\.[0-9]+)?$ ]] ||
  fail "the packaged log-tool needs more than the C library: $needed"
field "$tool_deb" Depends | grep -E '^libc6 \(>= [0-9.]+\)$' >/dev/null ||
  fail "log-tool should depend on libc6 alone: $(field "$tool_deb" Depends)"
field "$tool_deb" Recommends | grep rsyslog >/dev/null || fail "log-tool does not recommend rsyslog"
[ "$(field "$dev_deb" Package)" = liblogtool-dev ] || fail "liblogtool-dev package name"
field "$dev_deb" Depends | grep libboost-program-options-dev >/dev/null ||
  fail "liblogtool-dev does not depend on libboost-program-options-dev"

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
contents() { dpkg-deb -c "$1" | awk '{ print $6 }'; }
contents "$tool_deb" >"$work/tool.list"
contents "$dev_deb" >"$work/dev.list"
for path in ./usr/bin/log-tool ./usr/share/man/man1/log-tool.1.gz \
    ./usr/share/man/man5/log.ini.5.gz ./usr/share/doc/log-tool/examples/log.ini \
    ./usr/share/doc/log-tool/examples/rsyslog-forward-relp.conf \
    ./usr/share/doc/log-tool/examples/rsyslog-central-relp.conf \
    ./usr/share/bash-completion/completions/log-tool \
    ./usr/share/doc/log-tool/copyright ./usr/share/doc/log-tool/changelog.gz; do
  grep -qxF "$path" "$work/tool.list" || fail "log-tool package lacks $path"
done
for path in "./usr/lib/$multiarch/liblogtool-log.a" "./usr/lib/$multiarch/liblogtool-common.a" \
    "./usr/lib/$multiarch/pkgconfig/logtool.pc" \
    "./usr/lib/$multiarch/cmake/LogTool/LogToolConfig.cmake" \
    ./usr/share/doc/liblogtool-dev/copyright ./usr/share/doc/liblogtool-dev/changelog.gz; do
  grep -qxF "$path" "$work/dev.list" || fail "liblogtool-dev package lacks $path"
done
packaged_headers=$(sed -n 's|^\./usr/include/logtool/\(.*[^/]\)$|\1|p' "$work/dev.list" | LC_ALL=C sort)
[ "$packaged_headers" = "$public_headers" ] ||
  fail "liblogtool-dev headers differ from the public list: $(echo $packaged_headers)"
! grep -q '^\./usr/include/' "$work/tool.list" || fail "log-tool package carries headers"
! grep -q '^\./usr/bin/' "$work/dev.list" || fail "liblogtool-dev package carries programs"
for deb in "$tool_deb" "$dev_deb"; do
  owners=$(dpkg-deb -c "$deb" | awk '$2 != "root/root"')
  [ -z "$owners" ] || fail "files not owned by root in $(basename "$deb"): $owners"
done
dpkg-deb -c "$tool_deb" | grep '^-rwxr-xr-x .* \./usr/bin/log-tool$' >/dev/null ||
  fail "usr/bin/log-tool is not mode 0755"
pass

step "lintian"
# Errors and warnings fail the check; informational tags are only counted.
lintian_out=$(lintian --tag-display-limit 0 --display-info "$tool_deb" "$dev_deb" 2>&1 |
  grep -v 'running with root privileges' || true)
if grep -E '^[EW]: ' <<<"$lintian_out"; then
  fail "lintian reports errors or warnings"
fi
echo "lintian: 0 errors, 0 warnings, $(grep -c '^I: ' <<<"$lintian_out" || true) informational tags"
pass

step "unpacked packages"
unpacked=$work/unpacked
dpkg-deb -x "$tool_deb" "$unpacked"
dpkg-deb -x "$dev_deb" "$unpacked"
log_tool=$unpacked/usr/bin/log-tool
! readelf -S "$log_tool" | grep '\.symtab' >/dev/null || fail "usr/bin/log-tool is not stripped"
mkdir "$work/run-unpacked"
status=0
(cd "$work/run-unpacked" && "$log_tool" BOTH) >"$work/usage.out" || status=$?
[ "$status" -eq 1 ] && grep -qx 'Invalid arguments' "$work/usage.out" ||
  fail "unpacked log-tool with too few arguments: status $status, output: $(cat "$work/usage.out")"
cp "$root/examples/log.ini" "$work/run-unpacked/log.ini"
(cd "$work/run-unpacked" && "$log_tool" DBGLOG_ONLY WARN src/main.cpp 42 "disk low") ||
  fail "unpacked log-tool exited with status $?"
log_file=$work/run-unpacked/$(sed -n 's/^LogFilePath *= *//p' "$root/examples/log.ini")
grep -Eq '\[[0-9]{5,}\] \[ WARN\] \[main\.cpp {17}\( 42\)\]	disk low$' "$log_file" ||
  fail "unpacked log-tool wrote no record: $(cat "$log_file" 2>/dev/null)"
# The packaged pkg-config file and static libraries work from wherever the
# package was unpacked.
build_with_pkg_config "$unpacked/usr/lib/$multiarch/pkgconfig" "$work/record_writer-deb"
run_record_writer "$work/record_writer-deb" package
pass

step "the fully static build option"
# Built as documented in the README; a run that creates its log file goes
# through the static program's user lookup. The option changes how log-tool
# is linked and nothing else, so the release tree links it again with the
# option on, and once more with it off when the check is done (the preset
# sets it off as well, should this check die halfway).
static_tool=$work/log-tool-static
relink_log_tool() {
  cmake -S "$root" -B "$build" -DLOGTOOL_STATIC_TOOL="$1" >/dev/null &&
    cmake --build "$build" -j"$jobs" --target log-tool >/dev/null 2>&1
}
relink_log_tool ON || fail "log-tool does not build with LOGTOOL_STATIC_TOOL=ON"
cp "$build/tool/log-tool" "$static_tool"
relink_log_tool OFF || fail "log-tool does not build with LOGTOOL_STATIC_TOOL=OFF again"
! readelf -l "$static_tool" | grep 'Requesting program interpreter' >/dev/null ||
  fail "LOGTOOL_STATIC_TOOL=ON gave a dynamically linked log-tool"
readelf -l "$build/tool/log-tool" | grep 'Requesting program interpreter' >/dev/null ||
  fail "LOGTOOL_STATIC_TOOL=OFF did not give the dynamically linked log-tool back"
mkdir "$work/run-static"
printf '[QVCOMMONLOGGING]\nLogEnable=1\nLogFilePath=static.log\n' >"$work/run-static/log.ini"
(cd "$work/run-static" && "$static_tool" DBGLOG_ONLY INFO src/main.cpp 7 "from the static program") ||
  fail "the static log-tool exited with status $?"
grep -E '\[ INFO\] \[main\.cpp {17}\(  7\)\]	from the static program$' "$work/run-static/static.log" >/dev/null ||
  fail "the static log-tool wrote no record: $(cat "$work/run-static/static.log" 2>/dev/null)"
pass

step "manual pages"
for page in "$root"/man/*.[1-8]; do
  mandoc -T lint -W warning "$page" || fail "mandoc finds fault with $(basename "$page")"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man --warnings on $(basename "$page"): $warnings"
done
pass

step "unpacked log-tool through rsyslogd, locally and forwarded over TCP"
# The test runs in a /dev of its own, made by private_dev_run.
cmake --build "$build" -j"$jobs" --target private_dev_run >/dev/null
status=0
bash "$root/tests/syslog/rsyslog_delivery_test.sh" "$build/tests/support/private_dev_run" \
  "$log_tool" || status=$?
case $status in
  0) pass ;;
  77) skipped=$((skipped + 1)) ;;
  *) fail "rsyslog delivery test" ;;
esac

if [ "$skipped" -gt 0 ]; then
  echo "check-install: $passed passed, 0 failed, $skipped skipped"
else
  echo "check-install: $passed passed, 0 failed"
fi

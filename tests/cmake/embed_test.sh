#!/bin/sh
# zarvel embedded in another project with add_subdirectory leaves that
# project its own: no package of zarvel's, none of zarvel's tests, and its
# build type as it set it (none).
# Usage: embed_test.sh SOURCE_DIR
set -u
src=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/parent"
cat >"$dir/parent/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.21)
project(parent LANGUAGES CXX)
add_subdirectory("$src" zarvel)
CMAKE
if ! cmake -S "$dir/parent" -B "$dir/build" >"$dir/log" 2>&1; then
  cat "$dir/log"
  exit 1
fi
failed=0
if [ -e "$dir/build/CPackConfig.cmake" ]; then
  echo "the parent's build has zarvel's package:"
  grep CPACK_PACKAGE_NAME "$dir/build/CPackConfig.cmake"
  failed=1
fi
if [ -e "$dir/build/zarvel/CTestTestfile.cmake" ] &&
  grep -q add_test "$dir/build/zarvel/CTestTestfile.cmake" "$dir"/build/zarvel/*/CTestTestfile.cmake 2>/dev/null; then
  echo "the parent's build runs zarvel's tests"
  failed=1
fi
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$dir/build/CMakeCache.txt")
if [ -n "$type" ]; then
  echo "the parent's build type became '$type'"
  failed=1
fi
exit $failed

# What keeps the build short: precompiled headers and a fast linker.

# The precompiled headers hold standard and third-party headers only, never
# the project's own: a source that misses an include of ours still fails to
# compile. (One that misses a standard include may compile here; configure
# with -DORV_PCH=OFF to check.) These are the headers that most sources parse,
# directly or through CoreTypes.h, Console.h and the containers' headers.
set(ORV_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
  <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string> <string_view>
  <unordered_map> <unordered_set> <utility> <vector>
  <fmt/format.h> <fmt/printf.h> <tsl/robin_map.h> <angelscript.h>
  <irrTypes.h> <irrString.h> <irrArray.h> <SColor.h> <vector2d.h> <position2d.h>)

# orv_precompile_headers(<target> <group> [more headers...]): the first target
# of a group compiles the precompiled header (ORV_PCH_HEADERS and the extra
# ones); the others of the group reuse it, so they must be compiled with the
# same options.
function(orv_precompile_headers target group)
  if(NOT ORV_PCH)
    return()
  endif()
  get_property(donor GLOBAL PROPERTY ORV_PCH_DONOR_${group})
  if(donor)
    target_precompile_headers(${target} REUSE_FROM ${donor})
  else()
    target_precompile_headers(${target} PRIVATE ${ORV_PCH_HEADERS} ${ARGN})
    set_property(GLOBAL PROPERTY ORV_PCH_DONOR_${group} ${target})
  endif()
endfunction()

# lld links the large debug and sanitizer builds several times faster than
# the default linker (scripts/install-deps installs it).
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld ORV_HAVE_LLD)
if(ORV_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Batched compiles ("unity"): the sources of one folder are compiled a few at
# a time as one translation unit, which parses the shared headers once a
# batch instead of once a file. On a cold two-core machine this is most of
# what a build costs. The batches are fixed groups (UNITY_BUILD_MODE GROUP):
# a source joins the batch that the hash of its file name picks among the
# folder's batches, so adding or removing a file changes one batch only. A
# folder has the least power of two of batches that keeps them near
# ORV_UNITY_BATCH files (the batches of a folder are redrawn only when its
# file count doubles or halves). A batch never mixes folders: a folder is at
# most one layer (src/layers.txt), and the link-level layer check reads each
# batch's object as its folder's.
#
# Sources of one batch share their file-local names: a helper in an anonymous
# namespace or a static function must not clash with one of another file of
# the folder (name them after their file). A source that cannot share a
# translation unit sets SKIP_UNITY_BUILD_INCLUSION, with the reason beside
# it; sources with their own compile definitions, options or include folders
# are compiled alone by CMake anyway. Configure with -DORV_UNITY=OFF to
# compile every source alone.
option(ORV_UNITY "Compile the sources of a folder in a few fixed batches" ON)
set(ORV_UNITY_BATCH 8 CACHE STRING "The number of sources a batch holds at most on average")

# orv_unity_build(<target>): batches the target's C++ sources by folder.
function(orv_unity_build target)
  if(NOT ORV_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(sourceDir ${target} SOURCE_DIR)
  set(folders)
  foreach(source ${sources})
    if(NOT source MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${sourceDir}")
    get_filename_component(folder "${path}" DIRECTORY)
    string(MD5 key "${folder}")
    if(NOT DEFINED files_${key})
      list(APPEND folders ${key})
      set(folder_${key} "${folder}")
    endif()
    list(APPEND files_${key} "${path}")
  endforeach()
  foreach(key ${folders})
    list(LENGTH files_${key} count)
    set(batches 1)
    while(batches LESS 1024)
      math(EXPR capacity "${batches} * ${ORV_UNITY_BATCH}")
      if(NOT count GREATER capacity)
        break()
      endif()
      math(EXPR batches "${batches} * 2")
    endwhile()
    file(RELATIVE_PATH name "${CMAKE_SOURCE_DIR}" "${folder_${key}}")
    string(REGEX REPLACE "[^A-Za-z0-9]" "_" name "${name}")
    foreach(path ${files_${key}})
      get_filename_component(file "${path}" NAME)
      string(MD5 hash "${file}")
      string(SUBSTRING "${hash}" 0 6 hash)
      math(EXPR batch "0x${hash} % ${batches}")
      set_source_files_properties("${path}" TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${name}_${batch}")
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

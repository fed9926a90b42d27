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

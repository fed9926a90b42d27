# Link-time optimisation of the release build (GCC).
#
# The engine, the physics library and the page arena it allocates from are
# compiled with GCC's intermediate code beside the machine code ("fat"
# objects). The server and the benchmark programs are linked with the
# optimiser run across all of them: a call from one source into another can be
# inlined (the physics step's passes into the map's update, the library's
# into one another), and code nothing calls is dropped. Everything else (the
# tests above all) links the machine code as it is, as fast as before.
#
# Floating point is untouched: the optimiser works with the options each
# source was compiled with (no fast-math, no fused multiply-add on the x86-64
# baseline), so a step gives the same state to the bit. The pile benchmark's
# state fingerprints hold it, and so does the side-by-side test of the physics
# library in a Release build: its scene on our library is linked so too.
#
# lld cannot run GCC's optimiser: these links use the GNU linker. Each such
# link re-optimises the whole engine (about 4 minutes of processor time, a
# quarter of a gigabyte of memory a job), so at most two run at once.
# It is off unless asked for (-DORV_LTO=ON): it saves about 2 to 5 % of the
# processor time of the physics benchmarks, and costs a quarter more time for
# `make release` and about 95 processor-minutes more for `make bench`.
option(ORV_LTO "Link the server and the benchmarks with GCC's link-time optimisation in Release builds" OFF)

set(ORV_LTO_ACTIVE OFF)
if(ORV_LTO AND CMAKE_BUILD_TYPE STREQUAL "Release" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
   AND NOT ORV_SANITIZE AND NOT ORV_FUZZ)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS "-flto=auto -ffat-lto-objects")
  set(CMAKE_REQUIRED_LINK_OPTIONS "-flto=auto;-fuse-ld=bfd")
  check_cxx_source_compiles("int main() { return 0; }" ORV_HAVE_GCC_LTO)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(ORV_HAVE_GCC_LTO)
    set(ORV_LTO_ACTIVE ON)
  else()
    message(STATUS "Link-time optimisation: GCC cannot link with it here (the GNU linker and its plugin); programs link without")
  endif()
endif()

if(ORV_LTO_ACTIVE)
  message(STATUS "Link-time optimisation: the server and the benchmarks")
  foreach(library orv_engine orv_box2d orv_page_arena)
    target_compile_options(${library} PRIVATE -flto=auto -ffat-lto-objects)
  endforeach()
  set_property(GLOBAL APPEND PROPERTY JOB_POOLS orv_lto_link=2)
endif()

# orv_link_time_optimise(<target>): links the program with the optimiser
# across the engine (when the build has it; otherwise nothing).
function(orv_link_time_optimise target)
  if(NOT ORV_LTO_ACTIVE)
    return()
  endif()
  # The option given last names the linker: this one, after lld's.
  # GCC 12 warns of string copies "exceeding the maximum object size" in
  # std::string's inlined code once it sees across sources (the compile of
  # each source keeps the warning where it can see a fault).
  target_link_options(${target} PRIVATE -flto=auto -fuse-ld=bfd -Wno-stringop-overflow)
  set_property(TARGET ${target} PROPERTY JOB_POOL_LINK orv_lto_link)
endfunction()

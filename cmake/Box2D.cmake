# The physics library: box2d 2.4.1 from Debian's source package, with our
# patch (cmake/box2d-awake-bodies.patch) applied in the build tree and linked
# statically. It is the one dependency we patch: unpatched, every step walks
# every body and contact of the world, asleep or not; patched, a step costs
# what is awake. The patch changes the classes' layout, so Debian's shared
# library (libbox2d-dev) can never stand in: nothing includes or links it.
#
# scripts/fetch-box2d-source (run by scripts/install-deps) fetches and checks
# the source package into build/box2d-source; when it is missing, configuring
# runs it, and fails if it cannot fetch (no network): the server cannot be
# built without it. The patched copy is remade when the patch changes.
set(ORV_BOX2D_SOURCE "${CMAKE_SOURCE_DIR}/build/box2d-source" CACHE PATH "Debian's box2d source package, unpacked")
set(ORV_BOX2D_PATCH "${CMAKE_SOURCE_DIR}/cmake/box2d-awake-bodies.patch")
set(ORV_BOX2D_DIR "${CMAKE_BINARY_DIR}/box2d")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ORV_BOX2D_PATCH}")

if(NOT EXISTS "${ORV_BOX2D_SOURCE}/VERSION" OR NOT EXISTS "${ORV_BOX2D_SOURCE}/src/dynamics/b2_world.cpp")
  message(STATUS "box2d: fetching Debian's source package (scripts/fetch-box2d-source)")
  execute_process(COMMAND bash "${CMAKE_SOURCE_DIR}/scripts/fetch-box2d-source" "${ORV_BOX2D_SOURCE}"
                  RESULT_VARIABLE fetch_result)
  if(NOT fetch_result EQUAL 0)
    message(FATAL_ERROR "box2d: Debian's source package of box2d 2.4.1 could not be fetched (see the lines above). "
                        "The server is built with it: run scripts/fetch-box2d-source once the network is reachable.")
  endif()
endif()

file(STRINGS "${ORV_BOX2D_SOURCE}/VERSION" box2d_version LIMIT_COUNT 1)
file(SHA256 "${ORV_BOX2D_PATCH}" box2d_patch_hash)
set(box2d_stamp "${box2d_version} ${box2d_patch_hash}")
set(box2d_old_stamp "")
if(EXISTS "${ORV_BOX2D_DIR}/STAMP")
  file(READ "${ORV_BOX2D_DIR}/STAMP" box2d_old_stamp)
endif()
if(NOT box2d_old_stamp STREQUAL box2d_stamp)
  find_program(ORV_PATCH_PROGRAM patch REQUIRED)
  file(REMOVE_RECURSE "${ORV_BOX2D_DIR}")
  file(MAKE_DIRECTORY "${ORV_BOX2D_DIR}")
  file(COPY "${ORV_BOX2D_SOURCE}/include" "${ORV_BOX2D_SOURCE}/src" "${ORV_BOX2D_SOURCE}/unit-test"
       DESTINATION "${ORV_BOX2D_DIR}")
  execute_process(COMMAND "${ORV_PATCH_PROGRAM}" -p1 --batch --forward --silent -i "${ORV_BOX2D_PATCH}"
                  WORKING_DIRECTORY "${ORV_BOX2D_DIR}" RESULT_VARIABLE patch_result OUTPUT_VARIABLE patch_output
                  ERROR_VARIABLE patch_output)
  if(NOT patch_result EQUAL 0)
    file(REMOVE_RECURSE "${ORV_BOX2D_DIR}")
    message(FATAL_ERROR "box2d: ${ORV_BOX2D_PATCH} does not apply to ${ORV_BOX2D_SOURCE}:\n${patch_output}")
  endif()
  # The copy keeps the package's times: every file is made newer than any
  # object built from an earlier copy, so that all of them are built again.
  file(GLOB_RECURSE box2d_copied "${ORV_BOX2D_DIR}/*")
  file(TOUCH_NOCREATE ${box2d_copied})
  file(WRITE "${ORV_BOX2D_DIR}/STAMP" "${box2d_stamp}")
  message(STATUS "box2d: ${box2d_version} patched in ${ORV_BOX2D_DIR}")
endif()

file(GLOB_RECURSE box2d_sources "${ORV_BOX2D_DIR}/src/*.cpp")
add_library(orv_box2d STATIC ${box2d_sources})
target_include_directories(orv_box2d SYSTEM PUBLIC "${ORV_BOX2D_DIR}/include")
target_include_directories(orv_box2d PRIVATE "${ORV_BOX2D_DIR}/src")
# Third-party code: its own warnings are not ours to mend.
target_compile_options(orv_box2d PRIVATE -w)
# Compiled as the engine is (-O3 in a Release build), in the folders' batches,
# and optimised across the engine at the link where the build does that
# (cmake/LinkTimeOptimisation.cmake). Measured on the pile benchmark and kept
# out: the whole library as one unit, -O2 and -fno-math-errno (which drops
# the square roots' error branch) moved nothing beyond the noise;
# -fno-semantic-interposition makes the same code in a position-independent
# executable; -fno-rtti cannot link (the engine's contact filter derives from
# a class whose type information the library holds). Nothing of -ffast-math:
# a step must give the unpatched library's bits.
orv_unity_build(orv_box2d)
# Its chunks and buffers come from our page arena (2 MiB regions advised for
# large pages): the settings header that says so must be seen by the library
# and by every file that includes its headers, hence PUBLIC.
add_library(orv_page_arena STATIC "${CMAKE_SOURCE_DIR}/src/app/PageArena.cpp")
target_include_directories(orv_page_arena PUBLIC "${CMAKE_SOURCE_DIR}/src")
target_compile_definitions(orv_box2d PUBLIC B2_USER_SETTINGS)
target_include_directories(orv_box2d SYSTEM PUBLIC "${CMAKE_SOURCE_DIR}/cmake/box2d-settings")
target_link_libraries(orv_box2d PUBLIC orv_page_arena)
add_library(box2d::box2d ALIAS orv_box2d)

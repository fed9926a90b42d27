# The script engine: AngelScript 2.35, built from Debian's source package of
# the installed version (unchanged), without thread support, and linked
# statically. Debian's library is built with it: every engine, module and
# script-node pool then takes a mutex, and every reference count is an atomic
# operation, though the server calls the engine from its main thread only
# (other threads only ever ask a running context to stop, Abort(), which takes
# no lock either way). Built as position-dependent code of the executable and
# as one translation unit, the engine's small functions (its string compares
# among them, which its name checks call some 600,000 times at start-up) are
# inlined where Debian's position-independent archive calls each of them.
#
# scripts/fetch-angelscript-headers (run by scripts/install-deps) unpacks the
# engine's source with its private headers into ORV_AS_PRIVATE_DIR; the
# machine-code compiler of scripts (src/jit) reads the same headers with the
# same definitions (ORV_ANGELSCRIPT_DEFINITIONS), since it checks the layout of
# the engine's classes. When the source is missing (no network), differs from
# the installed headers' version, or the add-ons' static archive is missing,
# Debian's packaged library is linked as before, and a line says why.
#
# Needs ORV_ANGELSCRIPT_STATIC, ANGELSCRIPT_ADDON_STATIC_LIBRARY and
# ANGELSCRIPT_INCLUDE_DIR (cmake/Dependencies.cmake). Sets ORV_ANGELSCRIPT_BUILT
# and, when it is ON, the target orv_angelscript.
option(ORV_ANGELSCRIPT_FROM_SOURCE "Build the script engine from Debian's source package, without thread support" ON)
set(ORV_AS_PRIVATE_DIR "${CMAKE_SOURCE_DIR}/build/angelscript-private" CACHE PATH
    "Debian's source of the script engine: its source files and private headers")
set(ORV_ANGELSCRIPT_BUILT OFF)
set(ORV_ANGELSCRIPT_DEFINITIONS "")

# The version string of an angelscript.h ("" when it has none).
function(orv_angelscript_header_version header out)
  set(version "")
  if(EXISTS "${header}")
    file(STRINGS "${header}" line REGEX "^#define ANGELSCRIPT_VERSION_STRING " LIMIT_COUNT 1)
    string(REGEX REPLACE "^#define ANGELSCRIPT_VERSION_STRING +\"([^\"]*)\".*" "\\1" version "${line}")
  endif()
  set(${out} "${version}" PARENT_SCOPE)
endfunction()

# Profile feedback for GCC: the engine's one unit is optimised with the counts
# of a server start (registering the interface, building the game data's
# modules, the first tick and the shutdown), kept in cmake/script-engine.gcda
# with the GCC and engine source they were taken with beside them
# (cmake/script-engine-profile.txt); scripts/regen-script-engine-profile
# writes both. The engine's code and asserts are the same; only where GCC puts
# and inlines what. Code the start never ran is optimised as without a profile
# (-fprofile-partial-training). Another GCC or engine source, or no profile,
# builds the unit without it and says so. ORV_SCRIPT_ENGINE_PROFILE: "use"
# (the default), "generate" (an instrumented engine that writes its counts when
# the process ends; for the script), or "off".
set(ORV_SCRIPT_ENGINE_PROFILE "use" CACHE STRING "Profile feedback of the script engine with GCC: use, generate or off")
set_property(CACHE ORV_SCRIPT_ENGINE_PROFILE PROPERTY STRINGS use generate off)
set(ORV_SCRIPT_ENGINE_PROFILE_FILE "${CMAKE_SOURCE_DIR}/cmake/script-engine.gcda")
set(ORV_SCRIPT_ENGINE_PROFILE_STAMP "${CMAKE_SOURCE_DIR}/cmake/script-engine-profile.txt")

# The stamp a profile taken now would have: this GCC and the engine's source.
function(orv_angelscript_profile_stamp out)
  set(engine "")
  if(EXISTS "${ORV_AS_PRIVATE_DIR}/VERSION" AND EXISTS "${ORV_AS_PRIVATE_DIR}/SHA256")
    file(STRINGS "${ORV_AS_PRIVATE_DIR}/VERSION" version LIMIT_COUNT 1)
    file(STRINGS "${ORV_AS_PRIVATE_DIR}/SHA256" sha LIMIT_COUNT 1)
    set(engine "${version} ${sha}")
  endif()
  set(${out} "gcc ${CMAKE_CXX_COMPILER_VERSION}\nengine ${engine}\n" PARENT_SCOPE)
endfunction()

function(orv_angelscript_profile_feedback)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR ORV_SCRIPT_ENGINE_PROFILE STREQUAL "off")
    return()
  endif()
  # Where GCC reads and writes the counts of the one unit: beside its object.
  set(counts "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/orv_angelscript.dir/Unity/unity_0_cxx.cxx.gcda")
  orv_angelscript_profile_stamp(stamp)
  if(ORV_SCRIPT_ENGINE_PROFILE STREQUAL "generate")
    file(REMOVE "${counts}")
    file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/script-engine-profile.txt" "${stamp}")
    # The interpreter, native calls and the collector are left out: a start
    # runs only a few of their paths, and a profile would lay out and shrink
    # the rest (the whole interpreter loop) as cold; without counts they are
    # optimised as without a profile.
    target_compile_options(orv_angelscript PRIVATE -fprofile-generate -fprofile-update=single
                           "-fprofile-exclude-files=as_(context|callfunc[a-z0-9_]*|gc|scriptobject|generic)\\.cpp$")
    target_link_options(orv_angelscript INTERFACE -fprofile-generate)
    message(STATUS "Script engine: instrumented for profile feedback (counts written to ${counts})")
    return()
  endif()
  set(have "")
  if(EXISTS "${ORV_SCRIPT_ENGINE_PROFILE_STAMP}")
    file(READ "${ORV_SCRIPT_ENGINE_PROFILE_STAMP}" have)
  endif()
  if(NOT EXISTS "${ORV_SCRIPT_ENGINE_PROFILE_FILE}" OR NOT have STREQUAL stamp)
    file(REMOVE "${counts}")
    message(STATUS "Script engine: built without its profile (cmake/script-engine.gcda is missing or of another GCC "
                   "or engine source; scripts/regen-script-engine-profile takes it again)")
    return()
  endif()
  configure_file("${ORV_SCRIPT_ENGINE_PROFILE_FILE}" "${counts}" COPYONLY)
  target_compile_options(orv_angelscript PRIVATE -fprofile-use -fprofile-partial-training
                         -Wno-error=coverage-mismatch -Wno-missing-profile)
  message(STATUS "Script engine: optimised with the profile of a server start (cmake/script-engine.gcda)")
endfunction()

if(ORV_ANGELSCRIPT_FROM_SOURCE)
  set(as_source_dir "${ORV_AS_PRIVATE_DIR}/source")
  orv_angelscript_header_version("${ANGELSCRIPT_INCLUDE_DIR}/angelscript.h" as_installed_version)
  orv_angelscript_header_version("${ORV_AS_PRIVATE_DIR}/include/angelscript.h" as_source_version)
  set(as_refused "")
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    set(as_refused "built from source on x86-64 only")
  elseif(NOT EXISTS "${as_source_dir}/as_scriptengine.cpp")
    set(as_refused "its source is not in ${ORV_AS_PRIVATE_DIR} (run scripts/fetch-angelscript-headers)")
  elseif(NOT as_source_version OR NOT as_source_version STREQUAL as_installed_version)
    string(CONCAT as_refused "the source in ${ORV_AS_PRIVATE_DIR} is version '${as_source_version}', the installed "
                  "headers '${as_installed_version}' (run scripts/fetch-angelscript-headers)")
  elseif(NOT ORV_ANGELSCRIPT_STATIC)
    string(CONCAT as_refused "the add-ons are not linked from their static archive (libangelscript-addon.a "
                  "missing, or ORV_STATIC_ENGINE_LIBS=OFF)")
  endif()
  if(as_refused)
    message(STATUS "Script engine: not built from source: ${as_refused}; Debian's packaged library (with "
                   "thread support) is linked")
  else()
    set(ORV_ANGELSCRIPT_DEFINITIONS AS_USE_NAMESPACE AS_NO_THREADS)
    file(GLOB as_sources "${as_source_dir}/*.cpp")
    add_library(orv_angelscript STATIC ${as_sources})
    target_compile_definitions(orv_angelscript PRIVATE ${ORV_ANGELSCRIPT_DEFINITIONS})
    # All of it in one batch, whatever ORV_UNITY says (see above).
    set_target_properties(orv_angelscript PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE 0)
    # As Debian builds it (its own asserts kept, but for the counters' below;
    # hardened), but at -O3 (about a tenth fewer instructions to the first
    # tick than -O2, and with the profile below a quarter fewer), whatever the
    # build type; third-party code: its own warnings are not ours to mend.
    target_compile_options(orv_angelscript PRIVATE -O3 -UNDEBUG -fno-strict-aliasing -fstack-protector-strong
                           -D_FORTIFY_SOURCE=2 -w)
    # The engine's reference counters assert that no count reaches 1,000,000
    # (as_atomic.cpp: a guess at overwritten memory), and every script object
    # holds a reference to its class: a game whose scripts keep a million
    # objects of one class, or make them faster than the collector ends
    # them, would abort there. That file alone is built without its asserts
    # (NDEBUG, after the target's -UNDEBUG), outside the batch; every other
    # assert of the engine stays. The counters are 32 bits wide: the script
    # memory budget ends a script long before four billion objects.
    set_source_files_properties("${as_source_dir}/as_atomic.cpp" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON
                                COMPILE_OPTIONS -DNDEBUG)
    orv_angelscript_profile_feedback()
    set(ORV_ANGELSCRIPT_BUILT ON)
    message(STATUS "Script engine: ${as_source_version} built from Debian's source package in ${ORV_AS_PRIVATE_DIR}, "
                   "without thread support")
  endif()
endif()

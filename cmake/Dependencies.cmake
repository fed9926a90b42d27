# Every third-party library comes from Debian's packages (scripts/install-deps);
# the physics library is built from Debian's source package with our patch
# (cmake/Box2D.cmake), Dear ImGui from Debian's source package with our
# configuration (cmake/ImGui.cmake).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/Box2D.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ImGui.cmake)
find_package(fmt 9 CONFIG REQUIRED)
find_package(tsl-robin-map CONFIG REQUIRED)
find_package(utf8cpp CONFIG REQUIRED)
find_package(jsoncpp CONFIG REQUIRED)
find_package(CURL REQUIRED)
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Freetype REQUIRED)
pkg_check_modules(ENET REQUIRED IMPORTED_TARGET libenet)

find_path(IRRLICHT_INCLUDE_DIR irrlicht.h PATH_SUFFIXES irrlicht REQUIRED)
find_library(IRRLICHT_LIBRARY Irrlicht REQUIRED)
add_library(Irrlicht::Irrlicht UNKNOWN IMPORTED)
set_target_properties(Irrlicht::Irrlicht PROPERTIES
  IMPORTED_LOCATION "${IRRLICHT_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${IRRLICHT_INCLUDE_DIR}")

find_path(ANGELSCRIPT_INCLUDE_DIR angelscript.h REQUIRED)
find_library(ANGELSCRIPT_LIBRARY angelscript REQUIRED)
find_library(ANGELSCRIPT_ADDON_LIBRARY angelscript-addon REQUIRED)
add_library(AngelScript::AngelScript UNKNOWN IMPORTED)
set_target_properties(AngelScript::AngelScript PROPERTIES
  IMPORTED_LOCATION "${ANGELSCRIPT_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${ANGELSCRIPT_INCLUDE_DIR}"
  INTERFACE_COMPILE_DEFINITIONS "AS_USE_NAMESPACE")
add_library(AngelScript::Addons UNKNOWN IMPORTED)
set_target_properties(AngelScript::Addons PROPERTIES
  IMPORTED_LOCATION "${ANGELSCRIPT_ADDON_LIBRARY}"
  INTERFACE_LINK_LIBRARIES AngelScript::AngelScript)

add_library(orv_deps INTERFACE)
target_link_libraries(orv_deps INTERFACE
  AngelScript::Addons Irrlicht::Irrlicht PkgConfig::ENET box2d::box2d imgui::imgui
  fmt::fmt tsl::robin_map utf8cpp JsonCpp::JsonCpp PNG::PNG ZLIB::ZLIB
  Freetype::Freetype Threads::Threads ${CMAKE_DL_LIBS})
# libcurl's headers only: the library is loaded when a transfer is first set
# up (src/web/CurlLibrary), so that a server without a web or update address
# never loads it, nor the libraries it brings.
target_include_directories(orv_deps INTERFACE $<TARGET_PROPERTY:CURL::libcurl,INTERFACE_INCLUDE_DIRECTORIES>)

# Every program records only the shared libraries whose code it calls: a
# library linked for code that is not there yet (the video device's, the
# network transport's, the image writer's) is not loaded at each start, nor
# are its own dependencies. Debian's gcc does this by default; clang does not.
add_link_options(LINKER:--as-needed)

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
find_path(ANGELSCRIPT_INCLUDE_DIR angelscript.h REQUIRED)

# Irrlicht and the script engine are linked from the static archives of their
# Debian packages when those are there: the shared Irrlicht alone costs the
# dynamic loader some 22,000 symbol look-ups at every launch (its own virtual
# tables), before main. The libraries the static Irrlicht calls are linked by
# their run-time names, which its run-time package brings, so that no further
# development package is needed; the window system's (X11, its video mode
# extension, OpenGL) are not linked at all but loaded when Irrlicht first calls
# one of their functions (src/gfx/WindowSystemLink.cpp), which a dedicated
# server never does. ORV_STATIC_ENGINE_LIBS=OFF (or a missing archive or
# library) links the shared libraries as before.
option(ORV_STATIC_ENGINE_LIBS "Link Irrlicht and the script engine from their static archives" ON)
set(ORV_IRRLICHT_STATIC OFF)
set(ORV_ANGELSCRIPT_STATIC OFF)
if(ORV_STATIC_ENGINE_LIBS)
  find_library(IRRLICHT_STATIC_LIBRARY NAMES libIrrlicht.a)
  set(ORV_IRRLICHT_STATIC_DEPS)
  set(ORV_IRRLICHT_STATIC_FOUND ${IRRLICHT_STATIC_LIBRARY})
  foreach(dep jpeg:libjpeg.so.62 bz2:libbz2.so.1.0)
    string(REPLACE ":" ";" names ${dep})
    list(GET names 0 short)
    find_library(ORV_IRRLICHT_DEP_${short} NAMES ${names})
    if(ORV_IRRLICHT_DEP_${short})
      list(APPEND ORV_IRRLICHT_STATIC_DEPS ${ORV_IRRLICHT_DEP_${short}})
    else()
      set(ORV_IRRLICHT_STATIC_FOUND OFF)
    endif()
  endforeach()
  if(ORV_IRRLICHT_STATIC_FOUND AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    set(ORV_IRRLICHT_STATIC ON)
  endif()
  find_library(ANGELSCRIPT_STATIC_LIBRARY NAMES libangelscript.a)
  find_library(ANGELSCRIPT_ADDON_STATIC_LIBRARY NAMES libangelscript-addon.a)
  if(ANGELSCRIPT_STATIC_LIBRARY AND ANGELSCRIPT_ADDON_STATIC_LIBRARY)
    set(ORV_ANGELSCRIPT_STATIC ON)
  endif()
endif()

add_library(Irrlicht::Irrlicht UNKNOWN IMPORTED)
if(ORV_IRRLICHT_STATIC)
  message(STATUS "Irrlicht: static archive ${IRRLICHT_STATIC_LIBRARY}; the window system's libraries load on first use")
  add_library(orv_window_system STATIC ${CMAKE_CURRENT_LIST_DIR}/../src/gfx/WindowSystemLink.cpp)
  target_link_libraries(orv_window_system PRIVATE ${CMAKE_DL_LIBS})
  set_target_properties(Irrlicht::Irrlicht PROPERTIES
    IMPORTED_LOCATION "${IRRLICHT_STATIC_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${IRRLICHT_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "orv_window_system;${ORV_IRRLICHT_STATIC_DEPS};PNG::PNG;ZLIB::ZLIB;${CMAKE_DL_LIBS}")
else()
  find_library(IRRLICHT_LIBRARY Irrlicht REQUIRED)
  set_target_properties(Irrlicht::Irrlicht PROPERTIES
    IMPORTED_LOCATION "${IRRLICHT_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${IRRLICHT_INCLUDE_DIR}")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/AngelScript.cmake)
add_library(AngelScript::Addons UNKNOWN IMPORTED)
if(ORV_ANGELSCRIPT_BUILT)
  # The engine built from source (cmake/AngelScript.cmake), with Debian's
  # static archive of the add-ons, which call only its public interface.
  add_library(AngelScript::AngelScript INTERFACE IMPORTED)
  set(ANGELSCRIPT_ADDON_LIBRARY ${ANGELSCRIPT_ADDON_STATIC_LIBRARY})
  set_target_properties(AngelScript::AngelScript PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${ANGELSCRIPT_INCLUDE_DIR}"
    INTERFACE_COMPILE_DEFINITIONS "AS_USE_NAMESPACE"
    INTERFACE_LINK_LIBRARIES "orv_angelscript;Threads::Threads")
else()
  add_library(AngelScript::AngelScript UNKNOWN IMPORTED)
  if(ORV_ANGELSCRIPT_STATIC)
    message(STATUS "Script engine: static archives ${ANGELSCRIPT_STATIC_LIBRARY}, ${ANGELSCRIPT_ADDON_STATIC_LIBRARY}")
    set(ANGELSCRIPT_LIBRARY ${ANGELSCRIPT_STATIC_LIBRARY})
    set(ANGELSCRIPT_ADDON_LIBRARY ${ANGELSCRIPT_ADDON_STATIC_LIBRARY})
  else()
    find_library(ANGELSCRIPT_LIBRARY angelscript REQUIRED)
    find_library(ANGELSCRIPT_ADDON_LIBRARY angelscript-addon REQUIRED)
  endif()
  set_target_properties(AngelScript::AngelScript PROPERTIES
    IMPORTED_LOCATION "${ANGELSCRIPT_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${ANGELSCRIPT_INCLUDE_DIR}"
    INTERFACE_COMPILE_DEFINITIONS "AS_USE_NAMESPACE"
    INTERFACE_LINK_LIBRARIES Threads::Threads)
endif()
set_target_properties(AngelScript::Addons PROPERTIES
  IMPORTED_LOCATION "${ANGELSCRIPT_ADDON_LIBRARY}"
  INTERFACE_LINK_LIBRARIES AngelScript::AngelScript)

# FreeType's headers only: the library is loaded when the first TrueType font
# is made (src/gfx/TrueTypeFont.cpp), which a dedicated server never does.
add_library(orv_freetype_headers INTERFACE IMPORTED)
set_target_properties(orv_freetype_headers PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "$<TARGET_PROPERTY:Freetype::Freetype,INTERFACE_INCLUDE_DIRECTORIES>")

add_library(orv_deps INTERFACE)
target_link_libraries(orv_deps INTERFACE
  AngelScript::Addons Irrlicht::Irrlicht PkgConfig::ENET box2d::box2d imgui::imgui
  fmt::fmt tsl::robin_map utf8cpp JsonCpp::JsonCpp PNG::PNG ZLIB::ZLIB
  orv_freetype_headers Threads::Threads ${CMAKE_DL_LIBS})
# libcurl's headers only: the library is loaded when a transfer is first set
# up (src/web/CurlLibrary), so that a server without a web or update address
# never loads it, nor the libraries it brings.
target_include_directories(orv_deps INTERFACE $<TARGET_PROPERTY:CURL::libcurl,INTERFACE_INCLUDE_DIRECTORIES>)

# Every program records only the shared libraries whose code it calls: a
# library linked for code that is not there yet (the video device's, the
# network transport's, the image writer's) is not loaded at each start, nor
# are its own dependencies. Debian's gcc does this by default; clang does not.
add_link_options(LINKER:--as-needed)

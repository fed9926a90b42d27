# Dear ImGui 1.86, the version Debian 12 ships, compiled from Debian's source
# package (unchanged) with our own configuration header
# (src/gui/imgui/ImGuiConfig.h): its assertions go to our handler, which
# reports them and throws, where Debian's prebuilt library aborts the process.
# Only the core files are built (no demo window, no platform back-ends: the
# drawing and the input are ours, src/gui/imgui/ImGuiHost.cpp).
#
# scripts/fetch-imgui-source (run by scripts/install-deps) fetches and checks
# the source package into build/imgui-source; when it is missing, configuring
# runs it, and fails if it cannot fetch (no network).
set(ORV_IMGUI_SOURCE "${CMAKE_SOURCE_DIR}/build/imgui-source" CACHE PATH "Debian's imgui source package, unpacked")

if(NOT EXISTS "${ORV_IMGUI_SOURCE}/VERSION" OR NOT EXISTS "${ORV_IMGUI_SOURCE}/imgui_widgets.cpp")
  message(STATUS "imgui: fetching Debian's source package (scripts/fetch-imgui-source)")
  execute_process(COMMAND bash "${CMAKE_SOURCE_DIR}/scripts/fetch-imgui-source" "${ORV_IMGUI_SOURCE}"
                  RESULT_VARIABLE fetch_result)
  if(NOT fetch_result EQUAL 0)
    message(FATAL_ERROR "imgui: Debian's source package of imgui 1.86 could not be fetched (see the lines above). "
                        "The program is built with it: run scripts/fetch-imgui-source once the network is reachable.")
  endif()
endif()
file(STRINGS "${ORV_IMGUI_SOURCE}/VERSION" imgui_version LIMIT_COUNT 1)
message(STATUS "imgui: ${imgui_version} from ${ORV_IMGUI_SOURCE}")

add_library(orv_imgui STATIC
  "${ORV_IMGUI_SOURCE}/imgui.cpp" "${ORV_IMGUI_SOURCE}/imgui_draw.cpp"
  "${ORV_IMGUI_SOURCE}/imgui_tables.cpp" "${ORV_IMGUI_SOURCE}/imgui_widgets.cpp")
# Only ImGui's own sources and ours that call it (src/gui/imgui, which
# include it through ImGuiApi.h) see its headers and the configuration:
# the rest of the engine compiles as before.
target_include_directories(orv_imgui SYSTEM PRIVATE "${ORV_IMGUI_SOURCE}")
target_include_directories(orv_imgui PRIVATE "${CMAKE_SOURCE_DIR}/src")
target_compile_definitions(orv_imgui PRIVATE [[IMGUI_USER_CONFIG="gui/imgui/ImGuiConfig.h"]])
file(GLOB ORV_IMGUI_CALLERS CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/gui/imgui/*.cpp")
set_source_files_properties(${ORV_IMGUI_CALLERS} PROPERTIES INCLUDE_DIRECTORIES "${ORV_IMGUI_SOURCE}")
# Third-party code: its own warnings are not ours to mend.
target_compile_options(orv_imgui PRIVATE -w)
orv_unity_build(orv_imgui)
add_library(imgui::imgui ALIAS orv_imgui)

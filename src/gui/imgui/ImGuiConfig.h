#pragma once
// Dear ImGui's build configuration (IMGUI_USER_CONFIG, set by
// cmake/ImGui.cmake for ImGui's own sources and every file that includes
// imgui.h). A failed ImGui assertion goes to our handler
// (imguihost::assertionFailed, ImGuiHost.cpp), which prints it with the script
// trace and throws std::runtime_error: it never aborts the process.

namespace imguihost {
[[noreturn]] void assertionFailed(const char* expression, const char* file, int line, const char* function);
}

#define IM_ASSERT(_EXPR) ((_EXPR) ? (void)0 : ::imguihost::assertionFailed(#_EXPR, __FILE__, __LINE__, __func__))

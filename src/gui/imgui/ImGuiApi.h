#pragma once
// Dear ImGui's headers as every caller of ours includes them: with our
// configuration (ImGuiConfig.h, the assertion handler), as ImGui itself is
// built (cmake/ImGui.cmake).
#ifndef IMGUI_USER_CONFIG
#define IMGUI_USER_CONFIG "gui/imgui/ImGuiConfig.h"
#endif
#include <imgui.h>
#include <imgui_internal.h>

/*
 * Holds the pointer through which the application state is found; the object constructed last
 * wins.
 */
#include "app/ApplicationState.h"

bool gameModuleAlive = false;
bool steamMode = false;

namespace {
CApplicationState* g_applicationState = nullptr;
} // namespace

CApplicationState* getApplicationState() { return g_applicationState; }

CApplicationState::CApplicationState() { g_applicationState = this; }

CApplicationState::~CApplicationState()
{
    // A newer object's registration survives the destruction of an older one.
    if (g_applicationState == this)
        g_applicationState = nullptr;
}

/*
 * Holds the one MainMenuEnvironment that all callers share, created on first use with its
 * callbacks unset.
 */
#include "menus/MenuAreaOperations.h"

MainMenuEnvironment& mainMenuEnvironment()
{
    static MainMenuEnvironment environment;
    return environment;
}

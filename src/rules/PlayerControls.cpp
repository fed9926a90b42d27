/*
 * One services table, built empty on first use and shared by reference.
 */
#include "rules/PlayerControls.h"

PlayerControlsServices& playerControlsServices()
{
    static PlayerControlsServices services;
    return services;
}

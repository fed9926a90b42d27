#include "menus/MenuAreaOperations.h"

MenuAreaOperations& menuAreaOperations()
{
    static MenuAreaOperations operations;
    return operations;
}

MainMenuEnvironment& mainMenuEnvironment()
{
    static MainMenuEnvironment environment;
    return environment;
}

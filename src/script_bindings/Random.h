#pragma once
// The generator is a base service now (app/Random.h); its script type stays
// here (script_bindings/RandomBindings.h). Code that still includes this
// header gets the generator through it.
#include "app/Random.h"

#pragma once
// Irrlicht's GUI headers for code that works with GUI elements, without the
// library's XML reader header (see NoXmlReader.h).
#include "gfx/NoXmlReader.h"
#include <IGUIElement.h>
#include <IGUIEnvironment.h>

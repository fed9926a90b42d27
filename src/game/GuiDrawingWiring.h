#pragma once
// Hands the GUI drawing functions the pieces of the layers above them: the
// GUI skin and its loader, and the translation of texts.
void installGuiDrawingHooks();

#pragma once
// Hands the GUI drawing functions what the layers above them provide: the
// GUI skin and its loader, and the translation of texts.
void installGuiDrawingHooks();

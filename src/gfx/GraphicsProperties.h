#pragma once
// The graphics object's game properties: those its constructor creates, and
// those its device start creates (g_reloadfiles_count and g_reloadfiles_wait,
// both set back to 0 whatever the autoconfig file holds).
class CGraphics;

void registerGraphicsProperties(CGraphics& graphics);
void registerGraphicsDeviceProperties(CGraphics& graphics);

// NOTE: stand-ins until the real ones land. The map's splash effect is
// client-side work still to come; this body keeps the map's script interface whole meanwhile
// and behave as a map without those layers does on a dedicated server:
// queries find nothing, client-side calls do nothing.
#include "map/Map.h"
#include "map/MapHostServices.h"

// --- Effects (stand-in: nothing without a video driver) --------------------

void CMap::SplashEffect(const Vec2f&, const Vec2f&, f32) {}

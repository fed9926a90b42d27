// NOTE: a stand-in until the map's client-side effects land. The splash is
// visual only, so on a dedicated server it does nothing; the body keeps the
// map's script interface whole meanwhile.
#include "map/Map.h"

void CMap::SplashEffect(const Vec2f&, const Vec2f&, f32) {}

#include "ai/HighLevelMapRelink.h"

void relinkHighLevelPathMap() {}

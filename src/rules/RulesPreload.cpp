#include "rules/RulesPreload.h"

void PreloadThrowAwayRules(const std::string& /*configPath*/, std::vector<PreloadedScript>& /*scripts*/) {}

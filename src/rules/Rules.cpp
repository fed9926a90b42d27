#include "rules/Rules.h"

CRules::CRules() = default;
CRules::~CRules() = default;

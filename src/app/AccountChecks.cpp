/*
 * Holds one shared pointer to the account checks, without owning it.
 */
#include "app/AccountChecks.h"

namespace {
AccountChecks* g_accountChecks = nullptr;
}

AccountChecks* getAccountChecks() { return g_accountChecks; }

void setAccountChecks(AccountChecks* checks) { g_accountChecks = checks; }

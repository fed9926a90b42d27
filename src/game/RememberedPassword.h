#pragma once
// The remembered account password (auth_remember).
//
// NOTE: a stand-in until the remembered password is built: a dedicated
// server has no account to remember.
void restoreRememberedPassword();
void saveRememberedPassword();

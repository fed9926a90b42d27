#pragma once
// The remembered account password (auth_remember): one 32-byte block,
// enciphered with a key derived from the login name and four numbers of this
// installation ("Cache/entity.key", made at random by the first client that
// saves a password). A server only loads it; only a client writes it. Both
// files are readable by their owner alone.
#include <string>

#include "app/CoreTypes.h"

struct RememberedPasswordConstants
{
    u32 factor1 = 0, offset1 = 0, factor2 = 0, offset2 = 0;
};

// djb2 of the login name, raised to the next multiple of 9.
u32 rememberedPasswordSeed(const std::string& login);
// The 32-digit key text of a seed.
std::string rememberedPasswordKey(u32 seed, const RememberedPasswordConstants& constants);
void encryptRememberedPassword(const u8 clear[32], u32 seed, const RememberedPasswordConstants& constants,
                               u8 out[32]);
void decryptRememberedPassword(const u8 stored[32], u32 seed, const RememberedPasswordConstants& constants,
                               u8 out[32]);

// Reads the installation's constants; false when the file is missing or malformed.
bool readRememberedPasswordConstants(const std::string& path, RememberedPasswordConstants& constants);
// Reads them, or makes new random ones (file created 0600) when there are none.
bool obtainRememberedPasswordConstants(const std::string& path, RememberedPasswordConstants& constants);

// The password stored in `file`, or "" (no file, a short file, no constants).
std::string loadRememberedPassword(const std::string& file, const std::string& constantsFile,
                                   const std::string& login);
// Writes the block (0600, replaced whole); false when it could not.
bool storeRememberedPassword(const std::string& file, const std::string& constantsFile, const std::string& login,
                             const std::string& password);

// Start-up and shutdown of the game module: the file beside the others of
// "Cache" in the working directory.
void restoreRememberedPassword();
void saveRememberedPassword();

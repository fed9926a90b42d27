/*
 * Keeps one password between runs as a single enciphered 32-byte block. Saving obtains the
 * installation's constants, hashes the login to a seed, derives a key from both and writes the
 * block; loading repeats the same derivation and cuts the result at the first zero byte. Nothing
 * derived is stored, so login, constants and arithmetic must all match those of the save, and a
 * change to the seed or key functions makes existing files decrypt to something else.
 */
#include "game/RememberedPassword.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "data/AesCipher.h"
#include "game/Application.h"
#include "game/GameModule.h"

namespace {

const size_t kBlock = 32;

void setUpCipher(AesCipher& cipher, u32 seed, const RememberedPasswordConstants& constants)
{
    // SetKey reads 32 bytes through a bare pointer, which rememberedPasswordKey guarantees by
    // returning exactly kBlock characters.
    const std::string key = rememberedPasswordKey(seed, constants);
    const u8 chain[kBlock] = {};
    cipher.SetKey(reinterpret_cast<const u8*>(key.data()), chain, 32, 32);
}

// Writes bytes to path through a fresh private file renamed over it, so that
// the file is never readable by others, not even for a moment, and a link
// planted at the name is replaced rather than followed.
bool writePrivateFile(const std::string& path, const void* data, size_t size)
{
    // The temporary lies in the same directory, so the rename stays within one file system and
    // replaces the target in one step. A leftover of an earlier run is unlinked first, because
    // O_EXCL refuses a name that exists.
    const std::string temporary = path + ".new";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // A short write counts as a failure, and so does a failed close; the temporary is then removed
    // and the file already at path stays as it was.
    const bool written = ::write(fd, data, size) == static_cast<ssize_t>(size);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::string workingDirFile(const char* relative)
{
    CApplication* app = getApplication();
    // The two parts are joined as they are, with no separator added. Without an application the
    // path is relative to the current directory.
    return (app ? std::string(app->workingDir.c_str()) : std::string()) + relative;
}

} // namespace

u32 rememberedPasswordSeed(const std::string& login)
{
    u32 hash = 5381;
    // The cast through signed char gives the same hash whether plain char is signed or not: byte
    // 0xE9 counts as -23 everywhere. The arithmetic wraps at 32 bits.
    for (char c : login)
        hash = hash * 33u + static_cast<u32>(static_cast<s32>(static_cast<signed char>(c)));
    // For the login "a" the hash is 5381 * 33 + 97 = 177670, which leaves 1 on division by 9, so 8
    // is added and the seed is 177678.
    if (const u32 rest = hash % 9u; rest != 0)
        hash += 9u - rest;
    return hash;
}

std::string rememberedPasswordKey(u32 seed, const RememberedPasswordConstants& constants)
{
    // Both sums wrap at 32 bits and print as at most 10 digits each, so the text starts with at
    // most 20 characters and the padding supplies the rest. With seed 177678 and 20 characters so
    // far, the next digits are 8, 9, 0 and so on.
    std::string key = std::to_string(seed * constants.factor1 + constants.offset1) +
                      std::to_string(seed * constants.factor2 + constants.offset2);
    while (key.size() < kBlock)
        key += char('0' + (static_cast<u32>(key.size()) + seed) % 10u);
    while (key.size() > kBlock)
        key.erase(0, 1);
    return key;
}

void encryptRememberedPassword(const u8 clear[32], u32 seed, const RememberedPasswordConstants& constants, u8 out[32])
{
    AesCipher cipher;
    setUpCipher(cipher, seed, constants);
    cipher.EncryptBlock(clear, out);
}

void decryptRememberedPassword(const u8 stored[32], u32 seed, const RememberedPasswordConstants& constants,
                               u8 out[32])
{
    AesCipher cipher;
    setUpCipher(cipher, seed, constants);
    cipher.DecryptBlock(stored, out);
}

bool readRememberedPasswordConstants(const std::string& path, RememberedPasswordConstants& constants)
{
    std::ifstream in(path);
    unsigned long long values[4];
    // Reading into 64 bits lets a number above 32 bits be refused instead of cut down. The
    // caller's constants are assigned only after all four numbers passed.
    for (unsigned long long& value : values)
        if (!(in >> value) || value > 0xFFFFFFFFull)
            return false;
    constants = {u32(values[0]), u32(values[1]), u32(values[2]), u32(values[3])};
    return true;
}

bool obtainRememberedPasswordConstants(const std::string& path, RememberedPasswordConstants& constants)
{
    if (readRememberedPasswordConstants(path, constants))
        return true;
    std::random_device random;
    // Setting the lowest bit makes both factors odd, and multiplying by an odd number modulo 2^32
    // maps different seeds to different products.
    constants = {random() | 1u, random(), random() | 1u, random()};
    // The order written here must match the order in which the reader fills the structure:
    // factor1, offset1, factor2, offset2.
    const std::string text = std::to_string(constants.factor1) + " " + std::to_string(constants.offset1) + " " +
                             std::to_string(constants.factor2) + " " + std::to_string(constants.offset2) + "\n";
    return writePrivateFile(path, text.data(), text.size());
}

std::string loadRememberedPassword(const std::string& file, const std::string& constantsFile, const std::string& login)
{
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in)
        return std::string();
    u8 stored[kBlock];
    const size_t got = std::fread(stored, 1, kBlock, in);
    std::fclose(in);
    if (got < kBlock) {
        std::fputs("fread read error", stderr);
        return std::string();
    }
    RememberedPasswordConstants constants;
    // Loading only reads the constants and never makes new ones, as a block could not be
    // deciphered with fresh numbers.
    if (!readRememberedPasswordConstants(constantsFile, constants))
        return std::string();
    u8 clear[kBlock];
    decryptRememberedPassword(stored, rememberedPasswordSeed(login), constants, clear);
    size_t length = 0;
    // A password of the full 32 bytes has no terminating zero, so the length test has to come
    // first.
    while (length < kBlock && clear[length] != 0)
        ++length;
    return std::string(reinterpret_cast<const char*>(clear), length);
}

bool storeRememberedPassword(const std::string& file, const std::string& constantsFile, const std::string& login,
                             const std::string& password)
{
    RememberedPasswordConstants constants;
    // The constants must be on disk before the block is written, or a later load could not derive
    // its key.
    if (!obtainRememberedPasswordConstants(constantsFile, constants))
        return false;
    u8 clear[kBlock] = {};
    // A shorter password is followed by zeros, which mark its end for the loader; one longer than
    // 32 bytes is cut to its first 32.
    std::memcpy(clear, password.data(), std::min(password.size(), kBlock));
    u8 stored[kBlock];
    encryptRememberedPassword(clear, rememberedPasswordSeed(login), constants, stored);
    return writePrivateFile(file, stored, kBlock);
}

void restoreRememberedPassword()
{
    CGameModule* module = getGameModule();
    if (!module)
        return;
    module->rememberedPassword.clear();
    // auth_login must already be set, since it seeds the key.
    module->rememberedPassword =
        loadRememberedPassword(workingDirFile("Cache/entity.dat"), workingDirFile("Cache/entity.key"), module->auth_login);
}

void saveRememberedPassword()
{
    CGameModule* module = getGameModule();
    // Without a module nothing is written and an earlier file stays.
    if (!module)
        return;
    storeRememberedPassword(workingDirFile("Cache/entity.dat"), workingDirFile("Cache/entity.key"), module->auth_login,
                            module->rememberedPassword);
}

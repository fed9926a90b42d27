#pragma once
// The mods and the web service: verification of the loaded mods by the
// SHA-512 digest of their files, and the update of listed mods at start-up.
//
// An update never puts an unchecked package in place: the package is
// unpacked into a staging folder beside the mod, its registration must name
// the listed mod and the web service must confirm the digest of the staged
// files; only then is the installed copy moved aside and the new one moved
// in. A failed download, unpack or check leaves the installed copy as it was.
#include <string>
#include <vector>

class APIClient;

struct ModUpdateLimits
{
    // Entries and unpacked bytes a package may hold (links are refused).
    static constexpr unsigned kMaxEntries = 4096;
    static constexpr unsigned long long kMaxUnpackedBytes = 256ull << 20;
};

// One listed mod: its folder name and how the web service knows it.
struct ModUpdateEntry
{
    std::string name;
    std::string developer;
    std::string nameURL;
};

// Reads a tar archive (gzip-compressed or plain) without unpacking it; false,
// with the reason, when it holds a link, a name that leaves its folder, more
// entries or bytes than the limits, or is damaged.
bool checkModPackage(const std::string& archivePath, std::string& why);
// A name that may go into a web service path: not empty, not "." or "..",
// no "/", "\", "?", "#", "%" or control characters.
bool isPlainWebName(const std::string& name);

class CModVerify
{
public:
    // Without a client (no web service configured) nothing is asked.
    explicit CModVerify(APIClient* api);

    // True when every loaded mod (folder paths, "./../Mods/<name>/") was verified.
    bool verifyMods(const std::vector<std::string>& loadedMods);
    static bool readModRegFile(const std::string& modDir, std::string& developer, std::string& nameURL,
                               std::string& devHash);
    // SHA-512 of the mod's data files in sorted path order, as 128 hex digits.
    static bool hashDirectory(const std::string& modDir, std::string& localHash);

    // Brings the listed mods up to date (entries in ascending order of name).
    void updateMods(std::vector<ModUpdateEntry> entries);
    // false on failure; true with an empty package when the tag still matches.
    bool downloadModPackage(const std::string& developer, const std::string& nameURL, const std::string& entityTag,
                            std::string& package);
    // Moves the copy into the old folder (settings .cfg files stay when asked);
    // false only when the folder cannot be listed.
    bool moveOldMod(const std::string& modDir, bool preserveSettings);

    // Where mods lie and where old copies go (relative to the data directory).
    std::string modsDir = "./../Mods";
    std::string oldDir = "./old/Mods";

private:
    // Unpacks and checks the package in a staging folder; on success puts it
    // in place of the mod's folder.
    bool installPackage(const std::string& package, const ModUpdateEntry& entry, bool replaceOld,
                        bool preserveSettings);
    APIClient* api;
};

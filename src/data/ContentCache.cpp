/*
 * Keeps config streams in a list that owns them, with a path index holding positions in that list.
 * Adding a known path refills its stream in place, while a new one is appended, so positions stay
 * valid until a received list replaces everything. Writing and reading share one layout: a 16-bit
 * count, then a 32-bit bit length and the bits for each stream. The latest cache constructed also
 * serves the free functions, which do nothing when there is none.
 */
#include "data/ContentCache.h"

#include "data/BitStream.h"

namespace {
CContentCache* g_contentCache = nullptr;

std::unique_ptr<CBitStream> copyOfBits(const CBitStream& source)
{
    auto stream = std::make_unique<CBitStream>();
    stream->writeBitStream(&source, 0, int(source.getBitsUsed()));
    return stream;
}
} // namespace

CContentCache* getContentCache() { return g_contentCache; }

void contentCacheRecordFileStamp(const std::string& path)
{
    if (g_contentCache)
        g_contentCache->RecordFileStamp(path);
}

void contentCacheRecordFileHash(const std::string& path)
{
    if (g_contentCache)
        g_contentCache->RecordFileHash(path);
}

CContentCache::CContentCache() { g_contentCache = this; }

CContentCache::~CContentCache()
{
    // A cache built later may have taken over the pointer, so only its current holder clears it.
    if (g_contentCache == this)
        g_contentCache = nullptr;
}

int CContentCache::AddConfigStream(const std::string& path, const CBitStream& source)
{
    if (CBitStream* stored = FindConfigStream(path))
    {
        // Refilling the same object keeps its index and the pointers already handed out valid.
        stored->Clear();
        stored->writeBitStream(&source, 0, int(source.getBitsUsed()));
        return configIndex.find(path)->second;
    }
    configStreams.push_back(copyOfBits(source));
    const int index = int(configStreams.size()) - 1;
    // Paths under two characters are never found above, so each such add appends another stream
    // while the index keeps the first.
    configIndex.emplace(path, index); // an entry already held stays
    return index;
}

CBitStream* CContentCache::FindConfigStream(const std::string& path)
{
    if (path.size() < 2)
        return nullptr;
    auto it = configIndex.find(path);
    if (it == configIndex.end())
        return nullptr;
    return GetConfigStream(it->second);
}

int CContentCache::FindConfigIndex(const std::string& path) const
{
    if (path.size() < 2)
        return -1;
    auto it = configIndex.find(path);
    return it == configIndex.end() ? -1 : it->second;
}

CBitStream* CContentCache::GetConfigStream(int index)
{
    if (index < 0 || size_t(index) >= configStreams.size())
        return nullptr;
    return configStreams[size_t(index)].get();
}

void CContentCache::WriteConfigStreams(CBitStream& destination) const
{
    destination.write_u16(u16(configStreams.size()));
    for (const auto& stream : configStreams)
    {
        const u32 bits = stream->getBitsUsed();
        destination.write_u32(bits);
        if (bits > 0)
            destination.writeBitStream(stream.get(), 0, int(bits));
    }
}

bool CContentCache::ReadConfigStreams(CBitStream& source)
{
    // This destroys the streams, so pointers from GetConfigStream dangle afterwards.
    configStreams.clear();
    // The received list is the server's: paths entered for this machine's own
    // streams would name other streams now. Loads by path start afresh.
    configIndex.clear();

    if (source.Length() < source.getBitIndex() / 8 + 2)
        return false;
    const u16 count = source.read_u16();
    for (u32 i = 0; i < count; ++i)
    {
        if (source.Length() < source.getBitIndex() / 8 + 4)
            return false;
        const u32 bits = source.read_u32();
        if (bits == 0)
            continue;
        // The bits must lie inside what was received.
        const u64 end = u64(source.getBitIndex()) + bits;
        // With the read position at bit 48 and 100 bits announced, the end is 148: 19 bytes (152
        // bits) suffice, 18 (144) fail. The second test keeps the int cast below from overflowing.
        if (end > u64(source.Length()) * 8 || bits > 0x7fffffffu)
            return false;
        auto stream = std::make_unique<CBitStream>();
        stream->writeBitStream(&source, int(source.getBitIndex()), int(bits));
        if (stream->getBitsUsed() != bits)
            return false;
        // The copy is given its start bit explicitly, so the read position is moved on here to the
        // next length.
        source.SetBitIndex(source.getBitIndex() + bits);
        configStreams.push_back(std::move(stream));
    }
    return true;
}

void CContentCache::RecordScriptConfig(const std::string& scriptPath, const std::string& configPath)
{
    // The first config recorded for a script wins; emplace ignores later ones.
    scriptConfigs.emplace(scriptPath, configPath);
}

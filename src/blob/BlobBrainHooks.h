#pragma once
// What a blob asks of its brain, which the AI above builds: whether it steers
// the blob now (active, on a server), its update, and turning it on or off
// when a bot takes or leaves the blob. Handed in at start-up; null: no brains.
class CBlob;

struct BlobBrainHooks
{
    bool (*steers)(CBlob* blob) = nullptr;
    void (*update)(CBlob* blob) = nullptr;
    void (*setActive)(CBlob* blob, bool on) = nullptr;
};

BlobBrainHooks& blobBrainHooks();

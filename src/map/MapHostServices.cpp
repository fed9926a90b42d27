/*
 * Keeps one table of host callbacks and pointers for the whole process, and reads it so that a
 * null entry yields a default.
 */
#include "map/MapHostServices.h"

MapHostServices& mapHostServices()
{
    static MapHostServices services;
    return services;
}

bool mapWorldHasRules()
{
    MapRulesValues ignored;
    auto source = mapHostServices().rules;
    return source && source(ignored);
}

MapRulesValues mapRulesValues()
{
    MapRulesValues values;
    if (auto source = mapHostServices().rules) {
        // A separate copy, so a source that writes some fields and then returns false leaves the
        // defaults intact.
        MapRulesValues read;
        if (source(read))
            values = read;
    }
    return values;
}

bool mapHasVideoDriver()
{
    auto check = mapHostServices().hasVideoDriver;
    return check && check();
}

MapTextures* mapTextures()
{
    return mapHasVideoDriver() ? mapHostServices().textures : nullptr;
}

MapBlobLinks& mapBlobs()
{
    static MapBlobLinks none;
    MapBlobLinks* links = mapHostServices().blobs;
    return links ? *links : none;
}

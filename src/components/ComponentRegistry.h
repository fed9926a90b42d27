#pragma once
// The process-wide factories of actors and of blob components, by category.
// Each category keeps its factory names sorted ascending and a map from name
// to factory. Built once on first use.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include <tsl/robin_map.h>

#include "app/CoreTypes.h"

class CBitStream;
class CBlob;
class CBlobComponent;
class CNetObject;

class ComponentRegistry
{
public:
    enum Category : u32 {
        Actors = 0,
        Movement = 1,
        Sprite = 2,
        Shape = 3,
        Brain = 4,
        Attachment = 5,
        Inventory = 6,
        CategoryCount = 8,
    };

    // An actor factory takes a config name and returns the new object's net-object part.
    using ActorFactory = CNetObject* (*)(const char* configName);
    // A component factory reads its own settings from the config stream.
    using ComponentFactory = CBlobComponent* (*)(CBitStream& config, CBlob* blob);

    // Enters a factory unless the name is already taken in that category
    // (the first registration stays). True when it was entered.
    bool addActorFactory(const std::string& name, ActorFactory factory);
    bool addComponentFactory(Category category, const std::string& name, ComponentFactory factory);

    ActorFactory findActorFactory(const std::string& name) const;
    ComponentFactory findComponentFactory(Category category, const std::string& name) const;

    // The sorted factory names of a category.
    const std::vector<std::string>& names(Category category) const;
    // The index of an actor factory name among the sorted names, or -1.
    s32 actorFactoryIndex(const std::string& name) const;

private:
    struct Block
    {
        std::vector<std::string> sortedNames;
        tsl::robin_map<std::string, void*> byName;
    };
    std::array<Block, CategoryCount> blocks;

    bool add(Category category, const std::string& name, void* factory);
    void* find(Category category, const std::string& name) const;
};

// The one registry, created (and the net objects' factory index lookup
// installed) on first use.
ComponentRegistry& getComponentRegistry();
// Enters the built-in component kinds (ComponentKinds.cpp); the registry
// does so when it is made.
void registerComponentKinds(ComponentRegistry& registry);

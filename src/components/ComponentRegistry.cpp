/*
 * Stores factories as untyped pointers in one block per category and hands them back through
 * wrappers that restore the type. Both registration calls meet in add, which updates a block's map
 * and its sorted name list together. An actor's position in that list serves as its factory index,
 * so adding a name that sorts earlier shifts the indexes after it.
 */
#include "components/ComponentRegistry.h"

#include <algorithm>

#include "net/NetObject.h"

bool ComponentRegistry::add(Category category, const std::string& name, void* factory)
{
    if (category >= CategoryCount || !factory)
        return false;
    Block& block = blocks[category];
    if (block.byName.find(name) != block.byName.end())
        return false;
    block.byName.emplace(name, factory);
    block.sortedNames.push_back(name);
    std::sort(block.sortedNames.begin(), block.sortedNames.end());
    return true;
}

void* ComponentRegistry::find(Category category, const std::string& name) const
{
    if (category >= CategoryCount)
        return nullptr;
    const Block& block = blocks[category];
    auto it = block.byName.find(name);
    return it == block.byName.end() ? nullptr : it->second;
}

bool ComponentRegistry::addActorFactory(const std::string& name, ActorFactory factory)
{
    return add(Actors, name, reinterpret_cast<void*>(factory));
}

bool ComponentRegistry::addComponentFactory(Category category, const std::string& name, ComponentFactory factory)
{
    // Actor factories have another signature, which the void pointer no longer shows; without this
    // check a component factory could be called as an actor factory.
    if (category == Actors)
        return false;
    return add(category, name, reinterpret_cast<void*>(factory));
}

ComponentRegistry::ActorFactory ComponentRegistry::findActorFactory(const std::string& name) const
{
    return reinterpret_cast<ActorFactory>(find(Actors, name));
}

ComponentRegistry::ComponentFactory ComponentRegistry::findComponentFactory(Category category,
                                                                            const std::string& name) const
{
    if (category == Actors)
        return nullptr;
    return reinterpret_cast<ComponentFactory>(find(category, name));
}

const std::vector<std::string>& ComponentRegistry::names(Category category) const
{
    static const std::vector<std::string> none;
    return category < CategoryCount ? blocks[category].sortedNames : none;
}

s32 ComponentRegistry::actorFactoryIndex(const std::string& name) const
{
    const std::vector<std::string>& list = blocks[Actors].sortedNames;
    auto it = std::lower_bound(list.begin(), list.end(), name);
    // lower_bound gives the first name not less than the one sought: with "a" and "c" held, "b"
    // lands on "c", hence the equality test.
    if (it == list.end() || *it != name)
        return -1;
    return static_cast<s32>(it - list.begin());
}

ComponentRegistry& getComponentRegistry()
{
    // The registry is never deleted, so the pointer captured by the lookup stays valid until the
    // process ends.
    static ComponentRegistry* registry = [] {
        auto* made = new ComponentRegistry();
        registerComponentKinds(*made);
        CNetObject::setFactoryIndexLookup([made](const std::string& name) { return made->actorFactoryIndex(name); });
        return made;
    }();
    return *registry;
}

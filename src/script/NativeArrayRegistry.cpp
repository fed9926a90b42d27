/*
 * Carries out array operations on untyped pointers by looking up a handler under the array's type
 * id. Two tables share that key: one holds the element type id, the other owns the handler. Reads,
 * writes and inserts also compare the caller's element type id before the handler touches the
 * pointers.
 */
#include "script/NativeArrayRegistry.h"

CNativeArrayRegistry::Tables& CNativeArrayRegistry::tables()
{
    // Built at the first call, so the tables exist however early a registration or lookup comes.
    static Tables t;
    return t;
}

CNativeArrayHandler* CNativeArrayRegistry::handlerOf(int typeId)
{
    auto& t = tables();
    if (t.elementTypes.find(typeId) == t.elementTypes.end())
        return nullptr;
    // A listed type can still yield null here, when add was given an empty handler.
    auto it = t.handlers.find(typeId);
    return it == t.handlers.end() ? nullptr : it->second.get();
}

bool CNativeArrayRegistry::isNativeArray(int typeId) { return tables().elementTypes.count(typeId) != 0; }

bool CNativeArrayRegistry::isArrayOf(int typeId, int elementTypeId)
{
    auto it = tables().elementTypes.find(typeId);
    return it != tables().elementTypes.end() && it->second == elementTypeId;
}

CNativeArrayHandler* CNativeArrayRegistry::findHandler(int typeId, int elementTypeId)
{
    if (!isArrayOf(typeId, elementTypeId))
        return nullptr;
    return handlerOf(typeId);
}

bool CNativeArrayRegistry::getAt(int typeId, void* array, int elementTypeId, void* out, int index)
{
    CNativeArrayHandler* h = findHandler(typeId, elementTypeId);
    return h && h->getAt(array, out, index);
}

bool CNativeArrayRegistry::setAt(int typeId, void* array, int elementTypeId, const void* value, int index)
{
    CNativeArrayHandler* h = findHandler(typeId, elementTypeId);
    return h && h->setAt(array, value, index);
}

bool CNativeArrayRegistry::InsertAt(int typeId, void* array, int elementTypeId, const void* value, int index)
{
    CNativeArrayHandler* h = findHandler(typeId, elementTypeId);
    return h && h->insertAt(array, value, index);
}

bool CNativeArrayRegistry::RemoveAt(int typeId, void* array, int index)
{
    CNativeArrayHandler* h = handlerOf(typeId);
    return h && h->removeAt(array, index);
}

bool CNativeArrayRegistry::RemoveElement(int typeId, void* array, const void* value)
{
    // No element type id is passed, so the caller must make sure that value points to the array's
    // element type.
    CNativeArrayHandler* h = handlerOf(typeId);
    if (!h)
        return false;
    // A negative index means no match. One call removes one element, so further equal ones stay.
    int index = h->find(array, value);
    return index >= 0 && h->removeAt(array, index);
}

unsigned CNativeArrayRegistry::getSize(int typeId, void* array)
{
    CNativeArrayHandler* h = handlerOf(typeId);
    // A type without a handler answers 0, the same as an empty array.
    return h ? h->getSize(array) : 0;
}

bool CNativeArrayRegistry::Clear(int typeId, void* array)
{
    CNativeArrayHandler* h = handlerOf(typeId);
    if (!h)
        return false;
    h->clear(array);
    return true;
}

void CNativeArrayRegistry::reset()
{
    // Destroys the handlers, so a pointer kept from findHandler must not be used after this.
    tables().handlers.clear();
    tables().elementTypes.clear();
}

void CNativeArrayRegistry::add(int typeId, int elementTypeId, std::unique_ptr<CNativeArrayHandler> handler)
{
    // Adding a type id again replaces its element type and destroys the earlier handler.
    tables().elementTypes[typeId] = elementTypeId;
    tables().handlers[typeId] = std::move(handler);
}

std::size_t CNativeArrayRegistry::entryCount() { return tables().elementTypes.size(); }
std::size_t CNativeArrayRegistry::handlerCount() { return tables().handlers.size(); }

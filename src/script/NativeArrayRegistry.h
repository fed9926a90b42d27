#pragma once
// The registry of the native array types: for each array type id its element
// type id and a handler that works on an array of it through untyped pointers.
// Generic code (the dictionary's array entries) reaches the elements through it.
#include <memory>

#include <tsl/robin_map.h>

class CNativeArrayHandler
{
public:
    virtual ~CNativeArrayHandler() = default;
    // Both act only for 0 <= index < size and answer whether they did.
    virtual bool setAt(void* array, const void* value, int index) = 0;
    virtual bool getAt(void* array, void* out, int index) = 0;
    // The array's own insertAt / removeAt (strict index check); whether they acted.
    virtual bool insertAt(void* array, const void* value, int index) = 0;
    virtual bool removeAt(void* array, int index) = 0;
    virtual unsigned getSize(void* array) = 0;
    virtual int find(void* array, const void* value) = 0;
    virtual void clear(void* array) = 0;
};

class CNativeArrayRegistry
{
public:
    static bool isNativeArray(int typeId);
    static bool isArrayOf(int typeId, int elementTypeId);
    static CNativeArrayHandler* findHandler(int typeId, int elementTypeId);

    // False when no handler fits or the index is outside 0..size-1.
    static bool getAt(int typeId, void* array, int elementTypeId, void* out, int index);
    static bool setAt(int typeId, void* array, int elementTypeId, const void* value, int index);
    static bool InsertAt(int typeId, void* array, int elementTypeId, const void* value, int index);
    // True only when an element was removed.
    static bool RemoveAt(int typeId, void* array, int index);
    static bool RemoveElement(int typeId, void* array, const void* value);
    static unsigned getSize(int typeId, void* array);
    static bool Clear(int typeId, void* array);

    // Written by the native array registration only.
    static void reset();
    static void add(int typeId, int elementTypeId, std::unique_ptr<CNativeArrayHandler> handler);
    static std::size_t entryCount();
    static std::size_t handlerCount();

private:
    struct Tables
    {
        tsl::robin_map<int, int> elementTypes;
        tsl::robin_map<int, std::unique_ptr<CNativeArrayHandler>> handlers;
    };
    static Tables& tables();
    static CNativeArrayHandler* handlerOf(int typeId);
};

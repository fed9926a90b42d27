#pragma once
// Script registration of the web records scripts see: APIPlayer (an account
// as the web service describes it; the rules' join hooks receive one) and
// APIServer (one entry of the server list). Both are reference counted
// copies of their records.
#include <atomic>

#include "web/APIRecords.h"

// A reference-counted copy of a record, as scripts hold it; it goes with the
// last reference.
template <typename Record>
struct CountedRecord : Record
{
    CountedRecord() = default;
    explicit CountedRecord(const Record& record) : Record(record) {}
    void AddRef() { refs.fetch_add(1); }
    void Release()
    {
        if (refs.fetch_sub(1) == 1)
            delete this;
    }
    std::atomic<int> refs{1};
};

using ScriptAPIPlayer = CountedRecord<APIPlayerInfo>;
using ScriptAPIServer = CountedRecord<APIServer>;

// Registers APIPlayer and APIServer (needs "string"); nothing without an engine.
void registerWebScriptAPI();

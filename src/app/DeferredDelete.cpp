#include "app/DeferredDelete.h"

#include <vector>

#include "app/TaskScheduler.h"

namespace {
std::vector<DeferredDeleteRecord*>& deferredDeletes()
{
    static std::vector<DeferredDeleteRecord*> list;
    return list;
}
} // namespace

void AppendDeferredDelete(DeferredDeleteRecord* record) { deferredDeletes().push_back(record); }

std::size_t pendingDeferredDeletes() { return deferredDeletes().size(); }

void FlushDeferredDeletes(bool force)
{
    if (!force && getGameTicks() % 3 != 0)
        return;
    std::vector<DeferredDeleteRecord*>& list = deferredDeletes();
    // Index walk with the size read again each time: a destructor may queue more.
    for (std::size_t i = 0; i < list.size(); ++i) {
        DeferredDeleteRecord* record = list[i];
        list[i] = nullptr;
        delete record;
    }
    list.clear();
}

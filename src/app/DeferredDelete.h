#pragma once
// Objects that scripts or menus may still reach during the current tick (grid
// menus, grid buttons, interaction buttons) are queued here and destroyed on a
// later tick instead of at once.
#include <cstddef>

// Holds one queued object; destroying the record destroys the object.
class DeferredDeleteRecord
{
public:
    virtual ~DeferredDeleteRecord() = default;
};

template <typename T>
class DeferredDeleteRecordOf : public DeferredDeleteRecord
{
public:
    explicit DeferredDeleteRecordOf(T* object_) : object(object_) {}
    ~DeferredDeleteRecordOf() override { delete object; }
    DeferredDeleteRecordOf(const DeferredDeleteRecordOf&) = delete;
    DeferredDeleteRecordOf& operator=(const DeferredDeleteRecordOf&) = delete;

private:
    T* object;
};

// Appends a record to the process-wide list, which owns it.
void AppendDeferredDelete(DeferredDeleteRecord* record);

// The three kinds of object that are deleted late.
template <typename GridMenu>
void QueueDeferredDelete(GridMenu* menu)
{
    AppendDeferredDelete(new DeferredDeleteRecordOf<GridMenu>(menu));
}
template <typename GridButton>
void DeferDeleteGridButton(GridButton* button)
{
    AppendDeferredDelete(new DeferredDeleteRecordOf<GridButton>(button));
}
template <typename InteractionButton>
void DeferDeleteButton(InteractionButton* button)
{
    AppendDeferredDelete(new DeferredDeleteRecordOf<InteractionButton>(button));
}

// Destroys every queued record, in order, on ticks whose tick count is
// divisible by 3, or at once when forced. Records queued by a destructor
// during the flush are destroyed by the same flush.
void FlushDeferredDeletes(bool force);
// Records waiting to be destroyed.
std::size_t pendingDeferredDeletes();

#pragma once
// The head picker's layout: which heads pack a head number shows, the first
// head number, the cells and the selected cell. Head numbers are the pack
// times 256 plus the head's index; 255 is the default head.
#include "app/CoreTypes.h"

struct HeadPickerLayout
{
    s32 pack = 0;          // the pack whose heads are shown (0 to 3)
    s32 rowsPerPage = 1;
    s32 columns = 8;
    s32 firstHead = 30;    // head number of the first cell
    s32 items = 0;         // one cell per head of the pack
    s32 selected = 0;      // the cell of cl_head, else 0
};

// The pack p = head / 256 when it is 1 to 3, else the default pack 0.
s32 headPickerPack(u32 head);
HeadPickerLayout headPickerLayout(u32 head, s32 headsInPack);
// The head number a head-pack choice stores: the pack in the high byte and
// head 0; a choice past the packs is clamped to the last pack, a negative one
// to the default pack.
u32 headOfPackChoice(s32 choice, s32 packCount);

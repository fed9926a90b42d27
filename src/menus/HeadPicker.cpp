#include "menus/HeadPicker.h"

#include <algorithm>

s32 headPickerPack(u32 head)
{
    const u32 p = head / 256;
    return p >= 1 && p <= 3 ? s32(p) : 0;
}

HeadPickerLayout headPickerLayout(u32 head, s32 headsInPack)
{
    HeadPickerLayout layout;
    layout.pack = headPickerPack(head);
    const s32 n = std::max(headsInPack, 0);
    layout.rowsPerPage = std::max((n + 30) / 8, 1);
    // The first head number follows the head's own pack number (a head past
    // the packs shows the default pack under its number).
    layout.firstHead = s32(std::min<u32>(head / 256, 0x7FFFFF)) * 256 + 30;
    layout.items = n;
    const s32 s = s32((head + 226) % 256);
    layout.selected = s < n ? s : 0;
    return layout;
}

u32 headOfPackChoice(s32 choice, s32 packCount)
{
    if (choice <= 0 || packCount <= 0)
        return 0;
    return u32(std::min(choice, packCount - 1)) << 8;
}

#include "gui/ContextMenuHost.h"

#include "gfx/Graphics.h"
#include "gfx/GraphicsOverlays.h"
#include "gui/ContextMenu.h"

namespace {

struct Host
{
    CContextMenu* current = nullptr;
    // The current menu is the window list's (else the host's own).
    bool listed = false;
    int depth = 0;
    bool closePending = false;
};

Host& host()
{
    static Host h;
    return h;
}

void closeNow()
{
    Host& h = host();
    CContextMenu* root = h.current;
    if (!root)
        return;
    CGraphics* graphics = getGraphics();
    if (h.listed && graphics && graphics->isWindowListed(root)) {
        graphics->removeWindow(root); // destroys it; its destructor forgets it here
    } else {
        delete root;
    }
    h.current = nullptr;
    h.listed = false;
}

} // namespace

CContextMenu* currentContextMenu() { return host().current; }

void showContextMenu(CContextMenu* root)
{
    Host& h = host();
    if (!root || root == h.current)
        return;
    if (h.current)
        closeContextMenu();
    // The old tree is inside its own update (its close is deferred): the new
    // root is refused rather than shown over a tree about to go.
    if (h.current)
        return void(delete root);
    h.current = root;
    CGraphics* graphics = getGraphics();
    if (graphics)
        graphics->addWindow(root);
    h.listed = graphics && graphics->isWindowListed(root);
}

void closeContextMenu()
{
    Host& h = host();
    if (h.depth > 0) {
        h.closePending = true;
        return;
    }
    closeNow();
}

void contextMenuHostEnter() { ++host().depth; }

void contextMenuHostLeave()
{
    Host& h = host();
    if (--h.depth == 0 && h.closePending) {
        h.closePending = false;
        closeNow();
    }
}

void contextMenuDestroyed(CContextMenu* menu)
{
    Host& h = host();
    if (menu && menu == h.current) {
        h.current = nullptr;
        h.listed = false;
    }
}

std::string translateContextMenuText(const std::string& text)
{
    const GraphicsServices& services = graphicsServices();
    return services.translateQuietly ? services.translateQuietly(text) : text;
}

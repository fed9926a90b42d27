#pragma once
// The blob's way up to chat bubbles (which live in the GUI layer above): a
// blob that speaks asks for a bubble over itself and keeps a weak handle to
// it. The start-up root installs the implementation; without one (and
// without a drawing driver) no bubble is made.
#include <string>

#include "app/CoreTypes.h"

class CBlob;
class CEntity;

struct ChatBubbleRequest
{
    core::stringw text;
    // Ticks the bubble stays, before its fixed extra time.
    s32 lifeBase = 4;
    // The box centre's offset from the speaker's screen point, in pixels.
    s32 offsetX = 0;
    s32 offsetY = 0;
    std::string font;
    s32 maxLines = 3;
};

class IChatBubbles
{
public:
    virtual ~IChatBubbles() = default;
    // A new bubble over the speaker (it enters the world's entity list), or
    // null when none can be made.
    virtual CEntity* make(CBlob& speaker, const ChatBubbleRequest& request) = 0;
    // Ends a bubble made here: marks it dead and lets go of its speaker.
    virtual void detach(CEntity* bubble) = 0;
    // Whether received chat lines show over their speakers (the player's
    // cl_chatbubbles).
    virtual bool forChatLines() const = 0;
};

void setChatBubbles(IChatBubbles* bubbles);
IChatBubbles* getChatBubbles();

// The component kinds this engine builds, entered into the registry when it
// is first asked for: the registry names each kind's factory, so every
// program that creates blobs (the server, a test, a benchmark) links them
// all. A kind missing from the registry would leave its settings unread and
// every later field of a config read from the wrong place.
#include "components/Attachment.h"
#include "components/Box2DShape.h"
#include "components/ComponentRegistry.h"
#include "components/Inventory.h"
#include "components/Movement.h"
#include "components/Sprite.h"

void registerComponentKinds(ComponentRegistry& registry)
{
    registry.addComponentFactory(ComponentRegistry::Sprite, "generic_sprite", &CreateSprite);
    registry.addComponentFactory(ComponentRegistry::Shape, "box2d_shape", &CreateBox2DShape);
    registry.addComponentFactory(ComponentRegistry::Movement, "generic_movement", &CreateMovement);
    registry.addComponentFactory(ComponentRegistry::Attachment, "box2d_attachment", &CreateBox2DAttachment);
    registry.addComponentFactory(ComponentRegistry::Attachment, "generic_attachment", &CreateGenericAttachment);
    registry.addComponentFactory(ComponentRegistry::Inventory, "generic_inventory", &CreateInventory);
}

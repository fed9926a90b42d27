// Stand-ins for blob operations whose own work has not landed yet:
// collisions, the player link, attaching and
// carrying, interaction buttons and menus, damage, render and presentation.
// Each is a stand-in until its own work lands and replaces it here; each
// works as far as the blob's present state goes (a blob belongs to no
// inventory, carries nothing and shows no menus yet).
#include "blob/Blob.h"
#include "components/Shape.h"
#include "net/ServerHost.h"
#include "rules/Player.h"


// ---- Attaching and carrying ------------------------------------------------

bool CBlob::canBePickedUp(CBlob*) { return false; }
s32 CBlob::getAttachmentPointCount() { return 0; }
AttachmentPoint* CBlob::getAttachmentPoint(s32) { return nullptr; }
bool CBlob::server_DetachFrom(CBlob*) { return false; }
void CBlob::server_DetachAll() {}
void CBlob::server_DetachFromAll() {}
bool CBlob::isAttachedTo(CBlob*) { return false; }
bool CBlob::isAttachedToPoint(const std::string&) { return false; }
bool CBlob::isAttached() { return false; }
bool CBlob::hasAttached() { return false; }
Vec2f CBlob::getAbsoluteAttachmentPoint(AttachmentPoint*) { return getPosition(); }
CBlob* CBlob::getCarriedBlob() { return nullptr; }
void CBlob::PutCarriedInInventory() {}
void CBlob::DropCarried() {}
bool CBlob::server_AttachTo(CBlob*, const std::string&) { return false; }
bool CBlob::server_AttachTo(CBlob*, s32) { return false; }
bool CBlob::server_AttachTo(CBlob*, AttachmentPoint*) { return false; }
bool CBlob::server_Pickup(CBlob*) { return false; }
Vec2f CBlob::getPositionWithOffset(Vec2f offset) { return getPosition() + offset; }
bool CBlob::hasBlob(const std::string&, u16 quantity) { return quantity == 0; }
u16 CBlob::TakeBlob(const std::string&, u16) { return 0; }
u16 CBlob::getBlobCount(const std::string&) { return 0; }
bool CBlob::isMyPlayerInControl() { return isMyPlayer(); }

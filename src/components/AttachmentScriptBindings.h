#pragma once
// Script registration of CAttachment and AttachmentPoint.
void RegisterCAttachmentBindings();

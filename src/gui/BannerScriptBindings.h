#pragma once
// The banners' script interface: the CBanner type (a name only) and the
// token functions AddIconToken, AddColorToken and getIconTokenFilename.
void RegisterBannerTokenBindings();

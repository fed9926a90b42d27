#include "components/ComponentScriptRefs.h"

#include "blob/Blob.h"

void componentAddRef(CBlobComponent* component)
{
    if (component && component->blob)
        component->blob->AddScriptRef();
}

void componentRelease(CBlobComponent* component)
{
    // The blob may go with this reference, and the component with it.
    if (component && component->blob)
        component->blob->ReleaseScriptRef();
}

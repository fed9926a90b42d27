/*
 * Hands every caller the same drawing table, built null on first call.
 */
#include "blob/BlobDebugDrawing.h"

BlobDebugDrawing& blobDebugDrawing()
{
    static BlobDebugDrawing drawing;
    return drawing;
}

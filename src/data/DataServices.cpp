/*
 * Builds the shared table on first use, its services all empty.
 */
#include "data/DataServices.h"

DataServices& dataServices()
{
    static DataServices services;
    return services;
}

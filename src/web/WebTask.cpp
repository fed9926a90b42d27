/*
 * Ties the web services' lifetime to a task: built with it, updated with the current game tick and
 * destroyed on stop, after which updates do nothing.
 */
#include "web/WebTask.h"

#include "app/TaskScheduler.h"
#include "web/WebServices.h"

CWebTask::CWebTask(const WebServiceSettings& settings) : services(std::make_unique<CWebServices>(settings)) {}

CWebTask::~CWebTask() = default;

void CWebTask::Update()
{
    if (services)
        services->update(getGameTicks());
}

void CWebTask::Stop()
{
    stopping = true;
    services.reset();
}

#pragma once
// The task that runs the server's web services once a tick, right after the
// network task. It exists only when a web service address is configured.
#include <memory>

#include "app/Task.h"

class CWebServices;
struct WebServiceSettings;

class CWebTask : public CTask
{
public:
    explicit CWebTask(const WebServiceSettings& settings);
    ~CWebTask() override;

    bool Start() override { return true; }
    void Update() override;
    // Ends the web services: the HTTP worker stops and nothing more is sent.
    void Stop() override;

    std::unique_ptr<CWebServices> services;
};

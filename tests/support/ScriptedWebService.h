#pragma once
// A loopback stand-in for the game's web service in tests: python3's
// http.server on 127.0.0.1, on a port the system chooses, answering each
// request by the first rule of a script (a JSON file the test writes and may
// rewrite at any time) and logging every request, one JSON object a line.
// The server is ended by its own process id when the object goes.
//
// A rule is a JSON object:
//   "method": "GET"/"PUT"/"POST" (absent: any), "path": the request path, or
//   a prefix when it ends in "*";
//   "status": HTTP status (200), "body": reply text ("bodyhex": reply bytes
//   in hexadecimal), "repeat": times the body
//   is sent, "deep": a JSON reply of that many nested arrays,
//   "location": a redirect target, "drip": seconds between bytes of the body,
//   "hang": true to read the request and never answer, "close": true to read
//   it and close the connection without an answer, "nolength": true to
//   send the body without a length and close the connection after it.
// Without a matching rule the reply is 404 with an empty object.
#include <string>
#include <vector>

#include "support/PythonServerProcess.h"

namespace orvtest {

struct WebRequest
{
    std::string method;
    std::string path;
    std::string body;
    std::string contentType;
    bool authorization = false;
    std::string authorizationValue;
    // The "If-None-Match" header, when the request had one.
    bool hasIfNoneMatch = false;
    std::string ifNoneMatch;
};

class ScriptedWebService
{
public:
    // `folder` holds the script and the log.
    explicit ScriptedWebService(const std::string& folder);
    ScriptedWebService(const ScriptedWebService&) = delete;
    ScriptedWebService& operator=(const ScriptedWebService&) = delete;

    // Replaces the rules: a JSON array of rule objects.
    void setRules(const std::string& jsonArray);
    int port() const { return server.port(); }
    // "http://127.0.0.1:<port>"
    std::string baseUrl() const;
    // Every request so far, in order of arrival.
    std::vector<WebRequest> requests() const;
    // The requests whose path starts with the prefix.
    std::vector<WebRequest> requestsTo(const std::string& pathPrefix) const;

private:
    std::string scriptPath;
    std::string logPath;
    PythonServerProcess server;
};

} // namespace orvtest

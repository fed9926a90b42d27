/*
 * Runs an HTTP server in a python3 child and works with it through two files in one folder. This
 * side writes the rules, which the child reads again for each request; the child appends each
 * request to a log, which this side parses. Because the child keeps no rules in memory, setRules()
 * takes effect without a restart, and requests() reads the whole log afresh at each call.
 */
#include "support/ScriptedWebService.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <json/json.h>

namespace orvtest {

namespace {
// A request is logged before its rule is looked up, so hung, closed and unmatched ones are in the
// log too. Rules are tried in array order and the first fit wins: with "/a*" ahead of "/a/b" and
// no methods given, the second never answers. "deep" goes before "bodyhex", and that before
// "body"; only "body" is multiplied by "repeat". A "deep" of 2 replies [[]]. Connections have
// their own threads, so a hanging or dripping reply does not hold up the others.
const char* const kScriptedServiceScript = R"py(
import http.server, json, sys, time, socketserver
script, log = sys.argv[1], sys.argv[2]
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, format, *args):
        pass
    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        entry = {"method": self.command, "path": self.path,
                 "body": body.hex(),
                 "contentType": self.headers.get("Content-Type") or "",
                 "authorization": self.headers.get("Authorization") or "",
                 "ifNoneMatch": self.headers.get("If-None-Match")}
        with open(log, "a") as out:
            out.write(json.dumps(entry) + "\n")
        try:
            with open(script) as f:
                rules = json.load(f)
        except Exception:
            rules = []
        rule = None
        for r in rules:
            if "method" in r and r["method"] != self.command:
                continue
            p = r.get("path", "*")
            if (p.endswith("*") and self.path.startswith(p[:-1])) or p == self.path:
                rule = r
                break
        if rule is None:
            rule = {"status": 404, "body": "{}"}
        if rule.get("hang"):
            time.sleep(3600)
            return
        if rule.get("close"):
            self.close_connection = True
            return
        if "deep" in rule:
            n = rule["deep"]
            reply = ("[" * n + "]" * n).encode()
        elif "bodyhex" in rule:
            reply = bytes.fromhex(rule["bodyhex"])
        else:
            reply = rule.get("body", "").encode() * int(rule.get("repeat", 1))
        self.send_response(rule.get("status", 200))
        if "location" in rule:
            self.send_header("Location", rule["location"])
        self.send_header("Content-Type", "application/json")
        if rule.get("nolength"):
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        drip = rule.get("drip", 0)
        if drip:
            for i in range(len(reply)):
                self.wfile.write(reply[i:i + 1])
                self.wfile.flush()
                time.sleep(drip)
        else:
            try:
                self.wfile.write(reply)
            except Exception:
                pass
    do_GET = handle_any
    do_PUT = handle_any
    do_POST = handle_any
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    def handle_error(self, request, client_address):
        pass
server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)py";

} // namespace

ScriptedWebService::ScriptedWebService(const std::string& folder)
    : scriptPath(folder + "/web-service-rules.json"), logPath(folder + "/web-service-requests.log")
{
    // The rules file exists before the child does, so the first request already finds a valid,
    // empty set and gets 404.
    setRules("[]");
    // SIGKILL cannot be caught or put off, so the child ends even while a handler sleeps in a
    // "hang" rule.
    server.start(kScriptedServiceScript, {scriptPath, logPath}, "the scripted web service did not start", SIGKILL);
}

void ScriptedWebService::setRules(const std::string& jsonArray)
{
    // The child may open the rules at any moment. Writing beside them and renaming over them lets
    // it read either the old set or the new one, never half of one.
    const std::string temporary = scriptPath + ".tmp";
    {
        // The inner block closes the stream, and so flushes it, before the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << jsonArray;
    }
    std::rename(temporary.c_str(), scriptPath.c_str());
}

std::string ScriptedWebService::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port()); }

std::vector<WebRequest> ScriptedWebService::requests() const
{
    std::vector<WebRequest> out;
    // The log appears with the first request; until then the text is empty and so is the result.
    std::istringstream lines(readWholeFile(logPath));
    std::string line;
    while (std::getline(lines, line)) {
        Json::Value value;
        Json::CharReaderBuilder builder;
        std::string errors;
        std::istringstream in(line);
        // A line that is not a whole JSON object, such as one still being written, is left out; a
        // later call reads it again.
        if (!Json::parseFromStream(builder, in, &value, &errors) || !value.isObject())
            continue;
        WebRequest request;
        request.method = value["method"].asString();
        request.path = value["path"].asString();
        const std::string hex = value["body"].asString();
        // Two hex digits make one byte, so "4f4b" becomes "OK". Hex lets a body of arbitrary bytes
        // pass through the JSON log.
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            request.body += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        request.contentType = value["contentType"].asString();
        request.authorizationValue = value["authorization"].asString();
        // The script logs an absent header as an empty string, so absent and empty both give false
        // here.
        request.authorization = !request.authorizationValue.empty();
        // This header is logged as null when absent, so one sent empty still counts as present.
        request.hasIfNoneMatch = value["ifNoneMatch"].isString();
        request.ifNoneMatch = value["ifNoneMatch"].isString() ? value["ifNoneMatch"].asString() : std::string();
        out.push_back(request);
    }
    return out;
}

std::vector<WebRequest> ScriptedWebService::requestsTo(const std::string& pathPrefix) const
{
    std::vector<WebRequest> out;
    for (const WebRequest& request : requests())
        if (request.path.compare(0, pathPrefix.size(), pathPrefix) == 0)
            out.push_back(request);
    return out;
}

} // namespace orvtest

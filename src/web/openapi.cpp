/*
 * Builds the OpenAPI text by walking controlRequests() and failureCodes(), so those tables decide
 * which requests and codes it lists. openApiDocument first fills the paths: a POST for each
 * request that is not an event stream, a GET as well for the two reads, then the event stream and
 * the document's own address, which are written by hand. It then gathers the failure codes into
 * one schema and wraps everything in the document. The helpers turn table rows into JSON pieces,
 * and the names given to ref must match those under components/schemas.
 */
#include "web/openapi.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "control/requests.h"
#include "web/http_status.h"

namespace krv {

namespace {

using json = nlohmann::json;

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    // A blank at the very start means an empty word, which is skipped, so "a  b" gives just "a"
    // and "b". Without a blank, substr takes the whole rest and the loop ends.
    if (blank != 0) out.emplace_back(text.substr(0, blank));
    if (blank == std::string_view::npos) break;
    text.remove_prefix(blank + 1);
  }
  return out;
}

json fieldSchema(const RequestField& f) {
  json s{{"type", f.type}, {"description", f.about}};
  // OpenAPI wants the item type of an array spelled out; each array field is described as holding
  // strings.
  if (f.type == "array") s["items"] = json{{"type", "string"}};
  if (!f.values.empty()) s["enum"] = words(f.values);
  return s;
}

json ref(std::string_view schema) {
  return json{{"$ref", "#/components/schemas/" + std::string(schema)}};
}

// The answers a request may get: its success, then each failure by the
// status its code is given.
json responses(const ControlRequest& r) {
  json out;
  out["200"] = json{{"description", "done: the channel's answer, with \"ok\": true"},
                    {"content", {{"application/json", {{"schema", ref("Answer")}}}}}};
  // These three can meet any request before its own codes matter, so they are listed for each one.
  std::vector<std::string> codes{"bad_json", "bad_request", "unauthorized"};
  for (std::string& c : words(r.codes)) codes.push_back(std::move(c));
  for (const std::string& code : codes) {
    const std::string status = std::to_string(httpStatusOfCode(code));
    // OpenAPI has one entry per status, so codes that share one are joined in its description:
    // bad_json creates 400, then bad_request makes it "bad_json, bad_request". A new entry is
    // null, not an object, which is why it is tested before its description is read.
    json& entry = out[status];
    const std::string about = entry.is_object() ? entry.value("description", "") : "";
    entry["description"] = about.empty() ? code : about + ", " + code;
    entry["content"] = json{{"application/json", {{"schema", ref("Failure")}}}};
  }
  return out;
}

}  // namespace

std::string openApiDocument() {
  json paths = json::object();
  for (const ControlRequest& r : controlRequests()) {
    if (r.events) continue;  // a stream of its own: /api/events
    // No type is given for id, so a client may send any JSON value.
    json properties{{"id", {{"description", "echoed in the answer"}}}};
    for (const RequestField& f : r.fields) properties[std::string(f.name)] = fieldSchema(f);
    json post{{"operationId", r.name},
              {"summary", r.summary},
              {"requestBody",
               {{"required", false},
                {"description", "the request's other fields, as on the control channel"},
                {"content",
                 {{"application/json",
                   {{"schema", {{"type", "object"}, {"properties", properties}}}}}}}}},
              {"responses", responses(r)}};
    json& path = paths["/api/" + std::string(r.name)];
    path["post"] = std::move(post);
    // The same two kinds that WebApi::api answers to a GET; the two tests must change together, or
    // the document would promise a read the server refuses.
    if (r.kind == RequestKind::status || r.kind == RequestKind::journal) {
      json parameters = json::array();
      for (const RequestField& f : r.fields) {
        parameters.push_back(
            {{"name", f.name}, {"in", "query"}, {"required", false}, {"schema", fieldSchema(f)}});
      }
      path["get"] = json{{"operationId", std::string(r.name) + "Get"},
                         {"summary", r.summary},
                         {"parameters", parameters},
                         {"responses", responses(r)}};
    }
  }
  json kinds = json::array();
  for (const ControlRequest& r : controlRequests()) {
    // The kinds of events are taken from the subscribe request's own field text, as the loop above
    // left that request out. The table must hold that field: otherwise kinds stays an array and
    // get<std::string> below throws.
    if (r.kind != RequestKind::subscribe) continue;
    for (const RequestField& f : r.fields) {
      if (f.name == "events") kinds = f.about;
    }
  }
  paths["/api/events"]["get"] = json{
      {"operationId", "events"},
      {"summary", "The channel's events as Server-Sent Events, each named after its kind"},
      {"parameters",
       {{{"name", "kinds"},
         {"in", "query"},
         {"required", false},
         {"description", "comma-separated " + kinds.get<std::string>()},
         {"schema", {{"type", "string"}}}}}},
      {"responses",
       {{"200",
         {{"description", "the stream"}, {"content", {{"text/event-stream", json::object()}}}}},
        {"400",
         {{"description", "bad_request"},
          {"content", {{"application/json", {{"schema", ref("Failure")}}}}}}},
        {"401",
         {{"description", "unauthorized"},
          {"content", {{"application/json", {{"schema", ref("Failure")}}}}}}}}}};
  paths["/api/openapi.json"]["get"] =
      json{{"operationId", "openapi"},
           {"summary", "This description"},
           {"responses", {{"200", {{"description", "OpenAPI 3"}}}}}};

  json codes = json::array();
  std::string meanings;
  for (const FailureCode& c : failureCodes()) {
    codes.push_back(c.code);
    // Gives "code: meaning; code: meaning", with no separator before the first.
    meanings += std::string(meanings.empty() ? "" : "; ") + std::string(c.code) + ": " +
                std::string(c.meaning);
  }
  json doc{
      {"openapi", "3.0.3"},
      {"info",
       {{"title", "krvsim control API"},
        {"version", KRV_VERSION},
        {"description",
         "The control channel's requests over HTTP: each answered with exactly the channel's "
         "answer. Clients on another machine send the token as Authorization: Bearer TOKEN."}}},
      {"paths", paths},
      {"components",
       {{"securitySchemes", {{"bearer", {{"type", "http"}, {"scheme", "bearer"}}}}},
        {"schemas",
         {{"Answer",
           {{"type", "object"},
            {"properties", {{"ok", {{"type", "boolean"}}}, {"id", json::object()}}},
            {"required", {"ok"}}}},
          {"Failure",
           {{"type", "object"},
            {"properties",
             {{"ok", {{"type", "boolean"}}},
              {"code", {{"type", "string"}, {"enum", codes}, {"description", meanings}}},
              {"error", {{"type", "string"}}},
              {"id", json::object()}}},
            {"required", {"ok", "code", "error"}}}}}}}},
      // Loopback clients need no token; others send it.
      {"security", {json::object(), {{"bearer", json::array()}}}}};
  return doc.dump(2) + "\n";
}

}  // namespace krv

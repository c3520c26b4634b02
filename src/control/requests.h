#pragma once

#include <span>
#include <string_view>

namespace krv {

// The control channel's requests, once: the channel dispatches through
// this table, and the HTTP API and its OpenAPI description are made from
// it, so the three cannot disagree on a name or a field.
enum class RequestKind {
  status,
  journal,
  wait,
  fault,
  clock,
  debug,
  save,
  reset,
  load,
  set,
  snapshot,
  restore,
  quit,
  subscribe,
  unsubscribe,
};

// One field of a request besides "request", "id" and "token".
struct RequestField {
  std::string_view name;
  // As JSON Schema names it: string, integer, boolean, object or array (of strings).
  std::string_view type;
  std::string_view about;
  // The values an "action" takes, blank-separated; empty: any.
  std::string_view values = {};
};

struct ControlRequest {
  RequestKind kind;
  std::string_view name;
  std::string_view summary;
  std::span<const RequestField> fields;
  // The failure codes its answer may carry besides bad_json, bad_request
  // and unauthorized, blank-separated.
  std::string_view codes = {};
  // The request starts or stops events on the connection that sent it;
  // over HTTP the events are a stream of their own.
  bool events = false;
};

std::span<const ControlRequest> controlRequests();
// nullptr for a name the channel does not know.
const ControlRequest* findControlRequest(std::string_view name);

// The codes of a failed answer, with what each means to the client.
struct FailureCode {
  std::string_view code;
  std::string_view meaning;
};
std::span<const FailureCode> failureCodes();

}  // namespace krv

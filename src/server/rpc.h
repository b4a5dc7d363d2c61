// JSON-RPC 2.0 messages: telling requests, notifications and responses
// apart, building replies, and reading fields without exceptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "server/position.h"

namespace tarnwick::server {

using Json = nlohmann::json;

namespace rpc_code {
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kServerNotInitialized = -32002;
inline constexpr int kRequestCancelled = -32800;
}  // namespace rpc_code

struct RpcError {
    int code;
    std::string message;
};

namespace incoming {
struct Request {
    Json id;
    std::string method;
    Json params;
};
struct Notification {
    std::string method;
    Json params;
};
struct Response {};  // to a request of ours
// id is null when unknown
struct Invalid {
    Json id;
    std::string reason;
};
}  // namespace incoming
using Incoming = std::variant<incoming::Request, incoming::Notification, incoming::Response, incoming::Invalid>;

// How deeply a message may nest arrays and objects. The protocol's own
// messages use a handful of levels; the bound keeps the copying and writing
// of values, which recurse, well within a thread's stack.
inline constexpr size_t kMaxNesting = 128;

// A message body that cannot be taken, and the id to answer it with (null
// when none can be told).
struct RejectedMessage {
    Json id;
    RpcError error;
};

// The JSON value of a message body: a ParseError when it is not JSON, an
// InvalidRequest when it nests deeper than kMaxNesting.
std::expected<Json, RejectedMessage> parse_message(std::string_view body);

Incoming classify_message(Json message);

Json result_message(const Json& id, Json result);
Json error_message(const Json& id, const RpcError& error);
Json notification_message(std::string_view method, Json params);
Json request_message(const Json& id, std::string_view method, Json params);

// Compact JSON; text that is not UTF-8 is replaced, never thrown on.
std::string serialize(const Json& value);

// A text from the client as quoted in a message of ours: cut, at a
// character boundary, to a length that names a file or a method but does not
// send a huge text back.
std::string client_excerpt(std::string_view client_text);

// Fields of an object; nothing when absent or of another type.
const Json* field(const Json& object, std::string_view key);
std::optional<std::string_view> string_field(const Json& object, std::string_view key);
std::optional<int64_t> integer_field(const Json& object, std::string_view key);
bool true_field(const Json& object, std::string_view key);
std::optional<Position> position_field(const Json& object, std::string_view key);
std::optional<Range> range_field(const Json& object, std::string_view key);

Json position_json(Position position);
Json range_json(Range range);

}  // namespace tarnwick::server

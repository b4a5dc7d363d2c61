/*
 * Sorts parsed JSON into the message kinds of the protocol, builds outgoing messages and reads
 * typed fields. classify_message takes the message by value and hands its params on; malformed
 * input becomes Invalid with a reason. The typed readers build on field, which accepts
 * non-objects, so nested lookups need no type checks in between.
 */
#include "server/rpc.h"

#include <limits>
#include <utility>

namespace tarnwick::server {

namespace {

bool is_valid_id(const Json& id) { return id.is_string() || id.is_number_integer(); }

// The library keeps non-negative parsed numbers as unsigned and negative ones as signed, so the
// two are read apart. 4294967295 passes; 4294967296, -1 and 1.0 do not.
std::optional<uint32_t> unsigned_field(const Json& object, std::string_view key) {
    const Json* value = field(object, key);
    if (value == nullptr || !value->is_number_integer()) return std::nullopt;
    if (value->is_number_unsigned()) {
        const auto number = value->get<uint64_t>();
        if (number > std::numeric_limits<uint32_t>::max()) return std::nullopt;
        return static_cast<uint32_t>(number);
    }
    const auto number = value->get<int64_t>();
    if (number < 0 || number > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return static_cast<uint32_t>(number);
}

}  // namespace

Incoming classify_message(Json message) {
    if (!message.is_object()) return incoming::Invalid{nullptr, "a message must be a JSON object"};
    const Json* id = field(message, "id");
    // An id of a wrong type, such as 1.5, is replaced by null so that error replies never echo it.
    Json known_id = id != nullptr && is_valid_id(*id) ? *id : Json(nullptr);
    if (string_field(message, "jsonrpc") != "2.0") return incoming::Invalid{known_id, "jsonrpc must be \"2.0\""};
    const Json* method = field(message, "method");
    if (method == nullptr) {
        // A response needs an id as well as a result or an error; the Response value keeps none of
        // them.
        if (id != nullptr && (field(message, "result") != nullptr || field(message, "error") != nullptr))
            return incoming::Response{};
        return incoming::Invalid{known_id, "a message needs a method, or a result or error"};
    }
    if (!method->is_string()) return incoming::Invalid{known_id, "method must be a string"};
    Json params = nullptr;
    if (const Json* given = field(message, "params")) {
        if (!given->is_object() && !given->is_array())
            return incoming::Invalid{known_id, "params must be an object or an array"};
        // Moves out one member only; the pointers id and method refer to others and stay valid.
        params = std::move(message["params"]);
    }
    // No id member at all means a notification. An id that is present but null does not count as
    // one and is refused just below.
    if (id == nullptr) return incoming::Notification{method->get<std::string>(), std::move(params)};
    if (!is_valid_id(*id)) return incoming::Invalid{nullptr, "id must be an integer or a string"};
    return incoming::Request{*id, method->get<std::string>(), std::move(params)};
}

Json result_message(const Json& id, Json result) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

Json error_message(const Json& id, const RpcError& error) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", error.code}, {"message", error.message}}}};
}

Json notification_message(std::string_view method, Json params) {
    return Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

Json request_message(const Json& id, std::string_view method, Json params) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

// The replace handler turns bytes that are not UTF-8 into U+FFFD; the default handler would throw.
std::string serialize(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The pointer refers into object, so it lasts only while object lives and keeps that member.
const Json* field(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(std::string(key));
    return found == object.end() ? nullptr : &*found;
}

// The view borrows the string held by object; copy it before object changes or goes away.
std::optional<std::string_view> string_field(const Json& object, std::string_view key) {
    const Json* value = field(object, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return std::string_view(value->get_ref<const std::string&>());
}

std::optional<int64_t> integer_field(const Json& object, std::string_view key) {
    const Json* value = field(object, key);
    if (value == nullptr || !value->is_number_integer()) return std::nullopt;
    // Values above the int64_t maximum would turn negative in the conversion below.
    if (value->is_number_unsigned() && value->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
        return std::nullopt;
    return value->get<int64_t>();
}

bool true_field(const Json& object, std::string_view key) {
    const Json* value = field(object, key);
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

// Both members must be present and in range, or there is no position at all.
std::optional<Position> position_field(const Json& object, std::string_view key) {
    const Json* value = field(object, key);
    if (value == nullptr) return std::nullopt;
    auto line = unsigned_field(*value, "line");
    auto character = unsigned_field(*value, "character");
    if (!line || !character) return std::nullopt;
    return Position{*line, *character};
}

// The order of start and end is not tested here; apply_changes refuses a reversed range.
std::optional<Range> range_field(const Json& object, std::string_view key) {
    const Json* value = field(object, key);
    if (value == nullptr) return std::nullopt;
    auto start = position_field(*value, "start");
    auto end = position_field(*value, "end");
    if (!start || !end) return std::nullopt;
    return Range{*start, *end};
}

Json position_json(Position position) { return Json{{"line", position.line}, {"character", position.character}}; }

Json range_json(Range range) { return Json{{"start", position_json(range.start)}, {"end", position_json(range.end)}}; }

}  // namespace tarnwick::server

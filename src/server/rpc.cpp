/*
 * Turns message bodies into typed JSON-RPC messages and builds the JSON that goes back. A body
 * passes through parse_message, which refuses broken or too deeply nested text, and then through
 * classify_message, which checks the envelope and sorts it into one of the Incoming kinds. The
 * field readers at the end serve both this code and the request handlers: they report a missing or
 * mistyped member as nothing, so that input from the client needs no exception handling.
 */
#include "server/rpc.h"

#include <limits>
#include <utility>

namespace tarnwick::server {

namespace {

// A fractional number, a boolean or null is no id; an error about such a message is answered with
// a null id.
bool is_valid_id(const Json& id) { return id.is_string() || id.is_number_integer(); }

std::optional<uint32_t> unsigned_field(const Json& object, std::string_view key) {
    const Json* value = field(object, key);
    if (value == nullptr || !value->is_number_integer()) return std::nullopt;
    // The JSON library stores integers as either unsigned or signed, so each form is read in its
    // own type and checked before narrowing. 4294967296 therefore gives nothing instead of
    // wrapping to 0.
    if (value->is_number_unsigned()) {
        const auto number = value->get<uint64_t>();
        if (number > std::numeric_limits<uint32_t>::max()) return std::nullopt;
        return static_cast<uint32_t>(number);
    }
    const auto number = value->get<int64_t>();
    if (number < 0 || number > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return static_cast<uint32_t>(number);
}

// Whether arrays and objects nest deeper than `limit` somewhere in `body`;
// exact for JSON text, whose brackets outside strings are its structure.
bool nests_deeper_than(std::string_view body, size_t limit) {
    size_t depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (in_string) {
            // The byte after a backslash is skipped, so that an escaped quote does not end the
            // string and expose the brackets that follow it.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 2, "[[[" reaches depth 3 at the third bracket and stops there;
            // "[[],[]]" never goes beyond 2.
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The test for a depth above zero matters for text that is not JSON: a stray closing
            // bracket would otherwise wrap the unsigned count.
            --depth;
        }
    }
    return false;
}

// Reads a JSON text without building it, for the top-level "id" of an
// object: what a message too deep to take is answered with.
struct IdFinder : nlohmann::json_sax<Json> {
    size_t depth = 0;
    bool at_id = false;  // the next value is the top-level "id"
    Json id = nullptr;

    // Takes every scalar the parser meets. In {"id":7,"params":{"id":9}} the inner key arrives at
    // depth 2 and leaves at_id false, so 7 is kept. When the top-level key is repeated, the last
    // valid id wins.
    bool value(Json found) {
        if (at_id && depth == 1 && is_valid_id(found)) id = std::move(found);
        at_id = false;
        return true;
    }
    bool null() override { return value(nullptr); }
    bool boolean(bool) override { return value(nullptr); }
    bool number_integer(number_integer_t number) override { return value(number); }
    bool number_unsigned(number_unsigned_t number) override { return value(number); }
    bool number_float(number_float_t, const string_t&) override { return value(nullptr); }
    bool string(string_t& text) override { return value(std::move(text)); }
    bool binary(binary_t&) override { return value(nullptr); }
    bool start_object(std::size_t) override {
        // An array or object is not a valid id, so the flag is dropped before its contents are
        // read.
        at_id = false;
        ++depth;
        return true;
    }
    bool key(string_t& name) override {
        at_id = depth == 1 && name == "id";
        return true;
    }
    bool end_object() override {
        --depth;
        return true;
    }
    bool start_array(std::size_t) override {
        at_id = false;
        ++depth;
        return true;
    }
    bool end_array() override {
        --depth;
        return true;
    }
    // Returning false makes sax_parse fail, which parse_message reports as invalid JSON.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

RejectedMessage not_json() {
    return RejectedMessage{nullptr, {rpc_code::kParseError, "the message is not valid JSON"}};
}

}  // namespace

std::expected<Json, RejectedMessage> parse_message(std::string_view body) {
    // The nesting is measured on the raw text before any value is built, so a too deep body never
    // becomes a tree. Such a body is still read once as events, to tell broken JSON from a nesting
    // error and to find the id.
    if (!nests_deeper_than(body, kMaxNesting)) {
        // With exceptions switched off by the last argument, a syntax error comes back as a
        // discarded value.
        Json message = Json::parse(body, nullptr, false);
        if (message.is_discarded()) return std::unexpected(not_json());
        return message;
    }
    IdFinder finder;
    if (!Json::sax_parse(body, &finder)) return std::unexpected(not_json());
    return std::unexpected(RejectedMessage{
        std::move(finder.id), {rpc_code::kInvalidRequest,
                               "the message nests arrays and objects more than " + std::to_string(kMaxNesting) +
                                   " levels deep"}});
}

Incoming classify_message(Json message) {
    if (!message.is_object()) return incoming::Invalid{nullptr, "a message must be a JSON object"};
    const Json* id = field(message, "id");
    // Errors found further down carry this id where it is usable, so that the client can match
    // them to its request.
    Json known_id = id != nullptr && is_valid_id(*id) ? *id : Json(nullptr);
    if (string_field(message, "jsonrpc") != "2.0") return incoming::Invalid{known_id, "jsonrpc must be \"2.0\""};
    const Json* method = field(message, "method");
    if (method == nullptr) {
        // Without a method only a reply makes sense, and a reply must name an id next to its
        // result or error.
        if (id != nullptr && (field(message, "result") != nullptr || field(message, "error") != nullptr))
            return incoming::Response{};
        return incoming::Invalid{known_id, "a message needs a method, or a result or error"};
    }
    if (!method->is_string()) return incoming::Invalid{known_id, "method must be a string"};
    Json params = nullptr;
    // Several clients send a null for a method that takes no parameters; it
    // is taken as their absence.
    if (const Json* given = field(message, "params"); given != nullptr && !given->is_null()) {
        if (!given->is_object() && !given->is_array())
            return incoming::Invalid{known_id, "params must be an object or an array"};
        // Only the "params" member is emptied. The key is known to exist, so nothing is inserted,
        // and the pointers to the id and the method stay valid for the lines below.
        params = std::move(message["params"]);
    }
    if (id == nullptr) return incoming::Notification{method->get<std::string>(), std::move(params)};
    // Only a missing id makes a notification. An id that is present but null, or of another type,
    // ends up here as invalid.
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

std::string client_excerpt(std::string_view client_text) {
    constexpr size_t kMaxQuoted = 1024;
    if (client_text.size() <= kMaxQuoted) return std::string(client_text);
    // The byte at `cut` is the first one left out; while it continues a character, the cut moves
    // back. A three-byte character starting at 1023 has a continuation byte at 1024, so the cut
    // becomes 1023 and the character is dropped whole.
    size_t cut = kMaxQuoted;
    while (cut > 0 && (static_cast<unsigned char>(client_text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(client_text.substr(0, cut)) + "...";
}

std::string serialize(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

const Json* field(const Json& object, std::string_view key) {
    // Accepting a value of another type lets callers chain lookups without testing each level. The
    // pointer returned leads into `object` and lasts only as long as that member does.
    if (!object.is_object()) return nullptr;
    auto found = object.find(std::string(key));
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string_view> string_field(const Json& object, std::string_view key) {
    const Json* value = field(object, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    // The view refers to the string inside the JSON value, so it must not outlive the object or a
    // change to that member.
    return std::string_view(value->get_ref<const std::string&>());
}

std::optional<int64_t> integer_field(const Json& object, std::string_view key) {
    const Json* value = field(object, key);
    if (value == nullptr || !value->is_number_integer()) return std::nullopt;
    // An unsigned value above the signed maximum would come out negative from the conversion
    // below.
    if (value->is_number_unsigned() && value->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
        return std::nullopt;
    return value->get<int64_t>();
}

bool true_field(const Json& object, std::string_view key) {
    const Json* value = field(object, key);
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

std::optional<Position> position_field(const Json& object, std::string_view key) {
    const Json* value = field(object, key);
    if (value == nullptr) return std::nullopt;
    auto line = unsigned_field(*value, "line");
    auto character = unsigned_field(*value, "character");
    // Absent and malformed look the same to the caller; one that must tell them apart tests
    // field() first, as read_changes does.
    if (!line || !character) return std::nullopt;
    return Position{*line, *character};
}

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

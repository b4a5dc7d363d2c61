/*
 * Recognises calls by comparing the callee's qualified name with short fixed lists. Names are
 * resolved from the checker's current scope, so an answer holds for the point the walk has reached
 * and should be asked for there. The combined test accepts `cast(T, json.loads(s))` by running the
 * other two on the outer call and on its second argument.
 */
#include "rules/cast_calls.h"

#include <array>
#include <string_view>

namespace tarnwick {

namespace {

constexpr std::array<std::string_view, 4> kDeserializers = {"json.loads", "yaml.load", "yaml.safe_load",
                                                           "tomllib.loads"};

}  // namespace

bool is_cast_call(const RuleChecker& checker, const pyparser::Call& call) {
    static constexpr std::array<std::string_view, 1> kCast = {"typing.cast"};
    return call.func != nullptr && qualified_name_in(checker.resolver(), *call.func, checker.current_scope(), kCast);
}

bool is_deserialization_call(const RuleChecker& checker, const pyparser::Expr& expression) {
    const auto* call = expression.as<pyparser::Call>();
    if (call == nullptr || call->func == nullptr) return false;
    return qualified_name_in(checker.resolver(), *call->func, checker.current_scope(), kDeserializers);
}

bool casts_deserialized_data(const RuleChecker& checker, const pyparser::Expr& expression) {
    const auto* call = expression.as<pyparser::Call>();
    // Only positional arguments are counted: `cast(T, val=json.loads(s))` has one, so it is turned
    // down here.
    if (call == nullptr || call->args.size() < 2 || call->args[1] == nullptr) return false;
    // The second argument is seldom a call: asked first, it spares the
    // callee's resolution for nearly every call.
    return is_deserialization_call(checker, *call->args[1]) && is_cast_call(checker, *call);
}

}  // namespace tarnwick

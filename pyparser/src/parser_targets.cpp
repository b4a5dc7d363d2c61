// Assignment-like targets: validation and Store/Del contexts.
#include "parser_internal.h"

namespace pyparser::detail {

// The wording completes messages such as "Cannot assign to ". The views point at string literals,
// so they stay valid for the whole run. The outer switch has no default, which lets compiler
// switch warnings point out a newly added kind.
std::string_view expr_description(const Expr* e) {
    switch (e->kind()) {
        case ExprKind::Attribute: return "attribute";
        case ExprKind::Subscript: return "subscript";
        case ExprKind::Starred: return "starred";
        case ExprKind::Name: return "name";
        case ExprKind::List: return "list";
        case ExprKind::Tuple: return "tuple";
        case ExprKind::Lambda: return "lambda";
        case ExprKind::Call: return "function call";
        case ExprKind::BoolOp: case ExprKind::BinOp: case ExprKind::UnaryOp: return "expression";
        case ExprKind::GeneratorExp: return "generator expression";
        case ExprKind::Yield: case ExprKind::YieldFrom: return "yield expression";
        case ExprKind::Await: return "await expression";
        case ExprKind::ListComp: return "list comprehension";
        case ExprKind::SetComp: return "set comprehension";
        case ExprKind::DictComp: return "dict comprehension";
        case ExprKind::Dict: return "dict literal";
        case ExprKind::Set: return "set display";
        case ExprKind::JoinedStr: case ExprKind::FormattedValue: return "f-string expression";
        case ExprKind::TemplateStr: case ExprKind::Interpolation: return "t-string expression";
        case ExprKind::Compare: return "comparison";
        case ExprKind::IfExp: return "conditional expression";
        case ExprKind::NamedExpr: return "named expression";
        case ExprKind::Slice: return "slice";
        // Keyword constants are named individually; numbers, strings and bytes all fall to
        // "literal".
        case ExprKind::Constant:
            switch (e->as<Constant>()->kind()) {
                case ConstantKind::None: return "None";
                case ConstantKind::True: return "True";
                case ConstantKind::False: return "False";
                case ConstantKind::Ellipsis: return "ellipsis";
                default: return "literal";
            }
        case ExprKind::Invalid: return "invalid expression";
    }
    return "expression";
}

// Marks just the node itself, never its children, and silently ignores kinds that carry no
// context. Descending into elements is the job of check_target.
void Parser::set_ctx(Expr* e, ExprContext ctx) {
    if (auto* n = e->as<Name>()) n->set_ctx(ctx);
    else if (auto* a = e->as<Attribute>()) a->ctx = ctx;
    else if (auto* s = e->as<Subscript>()) s->ctx = ctx;
    else if (auto* st = e->as<Starred>()) st->ctx = ctx;
    else if (auto* l = e->as<ListExpr>()) l->ctx = ctx;
    else if (auto* t = e->as<Tuple>()) t->ctx = ctx;
}

// Validates and marks in one walk, and an error does not stop it. For `a, 1 = x`, `a` becomes
// Store, the `1` is reported as "Cannot assign to literal" at its own range, and the tuple still
// becomes Store.
void Parser::check_target(Expr* e, bool del) {
    ExprContext ctx = del ? ExprContext::Del : ExprContext::Store;
    switch (e->kind()) {
        case ExprKind::Name:
        case ExprKind::Attribute:
        case ExprKind::Subscript:
            // The walk ends here because only the outermost node is the target: in `a.b = 1` the
            // attribute is stored to, while `a` is merely read and keeps its context.
            set_ctx(e, ctx);
            return;
        case ExprKind::Tuple:
            // Nested targets such as `(a, [b, c])` are handled by recursion. An empty tuple runs
            // no iterations and is accepted.
            for (Expr* elt : e->as<Tuple>()->elts) check_target(elt, del);
            set_ctx(e, ctx);
            return;
        case ExprKind::List:
            for (Expr* elt : e->as<ListExpr>()->elts) check_target(elt, del);
            set_ctx(e, ctx);
            return;
        case ExprKind::Starred:
            if (del) {
                // The operand is not visited, so `del *1` gives one error rather than two.
                error("Cannot delete starred", e->range());
                return;
            }
            // The starred value must be a target itself, so `*f()` is reported as a function call,
            // with the range of the call and not of the star.
            check_target(e->as<Starred>()->value, del);
            set_ctx(e, ctx);
            return;
        case ExprKind::Invalid:
            // An invalid node stands for source that did not parse; a second message about the
            // same text would only be noise.
            return;
        default: {
            // The message is put together from its pieces, for example "Cannot delete " and
            // "function call".
            error2(del ? "Cannot delete " : "Cannot assign to ", expr_description(e), "", e->range());
            return;
        }
    }
}

}  // namespace pyparser::detail

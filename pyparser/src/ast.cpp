// CPython's class names of the tree's nodes.
#include "pyparser/ast.h"

namespace pyparser {

std::string_view node_class_name(const Expr& expr) {
    switch (expr.kind()) {
        case ExprKind::BoolOp: return "BoolOp";
        case ExprKind::NamedExpr: return "NamedExpr";
        case ExprKind::BinOp: return "BinOp";
        case ExprKind::UnaryOp: return "UnaryOp";
        case ExprKind::Lambda: return "Lambda";
        case ExprKind::IfExp: return "IfExp";
        case ExprKind::Dict: return "Dict";
        case ExprKind::Set: return "Set";
        case ExprKind::ListComp: return "ListComp";
        case ExprKind::SetComp: return "SetComp";
        case ExprKind::DictComp: return "DictComp";
        case ExprKind::GeneratorExp: return "GeneratorExp";
        case ExprKind::Await: return "Await";
        case ExprKind::Yield: return "Yield";
        case ExprKind::YieldFrom: return "YieldFrom";
        case ExprKind::Compare: return "Compare";
        case ExprKind::Call: return "Call";
        case ExprKind::FormattedValue: return "FormattedValue";
        case ExprKind::Interpolation: return "Interpolation";
        case ExprKind::JoinedStr: return "JoinedStr";
        case ExprKind::TemplateStr: return "TemplateStr";
        case ExprKind::Constant: return "Constant";
        case ExprKind::Attribute: return "Attribute";
        case ExprKind::Subscript: return "Subscript";
        case ExprKind::Starred: return "Starred";
        case ExprKind::Name: return "Name";
        case ExprKind::List: return "List";
        case ExprKind::Tuple: return "Tuple";
        case ExprKind::Slice: return "Slice";
        case ExprKind::Invalid: return "Invalid";
    }
    return "expr";
}

std::string_view node_class_name(const Stmt& stmt) {
    switch (stmt.kind()) {
        case StmtKind::FunctionDef:
            return stmt.as<FunctionDef>()->is_async ? "AsyncFunctionDef" : "FunctionDef";
        case StmtKind::ClassDef: return "ClassDef";
        case StmtKind::Return: return "Return";
        case StmtKind::Delete: return "Delete";
        case StmtKind::Assign: return "Assign";
        case StmtKind::TypeAlias: return "TypeAlias";
        case StmtKind::AugAssign: return "AugAssign";
        case StmtKind::AnnAssign: return "AnnAssign";
        case StmtKind::For: return stmt.as<For>()->is_async ? "AsyncFor" : "For";
        case StmtKind::While: return "While";
        case StmtKind::If: return "If";
        case StmtKind::With: return stmt.as<With>()->is_async ? "AsyncWith" : "With";
        case StmtKind::Match: return "Match";
        case StmtKind::Raise: return "Raise";
        case StmtKind::Try: return stmt.as<Try>()->is_star ? "TryStar" : "Try";
        case StmtKind::Assert: return "Assert";
        case StmtKind::Import: return "Import";
        case StmtKind::ImportFrom: return "ImportFrom";
        case StmtKind::Global: return "Global";
        case StmtKind::Nonlocal: return "Nonlocal";
        case StmtKind::Expr: return "Expr";
        case StmtKind::Pass: return "Pass";
        case StmtKind::Break: return "Break";
        case StmtKind::Continue: return "Continue";
    }
    return "stmt";
}

std::string_view node_class_name(const Pattern& pattern) {
    switch (pattern.kind()) {
        case PatternKind::MatchValue: return "MatchValue";
        case PatternKind::MatchSingleton: return "MatchSingleton";
        case PatternKind::MatchSequence: return "MatchSequence";
        case PatternKind::MatchMapping: return "MatchMapping";
        case PatternKind::MatchClass: return "MatchClass";
        case PatternKind::MatchStar: return "MatchStar";
        case PatternKind::MatchAs: return "MatchAs";
        case PatternKind::MatchOr: return "MatchOr";
    }
    return "pattern";
}

std::string_view node_class_name(const TypeParam& param) {
    switch (param.kind()) {
        case TypeParamKind::TypeVar: return "TypeVar";
        case TypeParamKind::ParamSpec: return "ParamSpec";
        case TypeParamKind::TypeVarTuple: return "TypeVarTuple";
    }
    return "type_param";
}

}  // namespace pyparser

// CPython's class names of the tree's nodes, and the names of their fields.
#include "pyparser/ast.h"

#include "pyparser/nodes.h"

namespace pyparser {

// The result depends on the record as well as its kind, since a row's ClassName may be an
// expression that tests a flag of the node.
std::string_view node_class_name(NodeRef node) {
    switch (node.kind) {
// Expands only inside a ClassName argument, because it reads the `record` that each case below
// declares.
#define PYPARSER_CLASS_NAME_IF(flag, when_set, otherwise) (record.flag ? (when_set) : (otherwise))
#define PYPARSER_NODE(Kind, Struct, ClassName, Layout) \
    case NodeKind::Struct: {                           \
        [[maybe_unused]] const Struct& record = *node.as<Struct>(); \
        return ClassName;                              \
    }
#include "pyparser/node_kinds.def"
    }
    __builtin_unreachable();
}

std::string_view node_class_name(const Expr& expr) { return node_class_name(NodeRef(expr)); }
std::string_view node_class_name(const Stmt& stmt) { return node_class_name(NodeRef(stmt)); }
std::string_view node_class_name(const Pattern& pattern) { return node_class_name(NodeRef(pattern)); }
std::string_view node_class_name(const TypeParam& param) { return node_class_name(NodeRef(param)); }

// The name is the member's spelling in node_kinds.def, stringized, so renaming a member there
// changes what callers get.
std::string_view field_name(Field field) {
    switch (field) {
#define PYPARSER_FIELD(Struct, member) \
    case Field::Struct##_##member: return #member;
#include "pyparser/node_kinds.def"
    }
    // A value with no case above is undefined behaviour here, not an empty name.
    __builtin_unreachable();
}

}  // namespace pyparser

// A walker's own choice of children: per node kind, the fields it visits
// and in what order. Walkers that deliberately see only part of a tree (the
// scope builder, the rule walker) write that choice as one table of rows
// and visit children through it, on top of the shared child access.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "pyparser/nodes.h"

namespace pyparser {

inline constexpr std::size_t kNodeKindCount = [] {
    std::size_t count = 0;
#define PYPARSER_NODE(Kind, Struct, ClassName, Layout) ++count;
#include "pyparser/node_kinds.def"
    return count;
}();

// The kind whose struct holds a field.
constexpr NodeKind field_owner(Field field) {
    switch (field) {
#define PYPARSER_FIELD(Struct, member) \
    case Field::Struct##_##member: return NodeKind::Struct;
#include "pyparser/node_kinds.def"
    }
    return NodeKind{};
}

// The children one walker visits of one kind: the listed fields in order,
// or, for kinds whose fields interleave in the text (a dict's keys and
// values), every child in source order.
struct ChildOrder {
    static constexpr std::size_t kMaxFields = 4;
    std::array<Field, kMaxFields> fields{};
    uint8_t count = 0;
    bool every_child_in_source_order = false;
};

// One row of a walk order table.
struct WalkOrderRow {
    NodeKind kind;
    ChildOrder order;

    constexpr WalkOrderRow(NodeKind node_kind, std::initializer_list<Field> listed) : kind(node_kind) {
        // A field of another kind would silently never be visited.
        if (listed.size() > ChildOrder::kMaxFields) throw "too many fields in a walk order row";
        for (Field field : listed) {
            if (field_owner(field) != node_kind) throw "a walk order row lists a field of another kind";
            order.fields[order.count++] = field;
        }
    }
    struct SourceOrder {};
    constexpr WalkOrderRow(NodeKind node_kind, SourceOrder) : kind(node_kind) {
        order.every_child_in_source_order = true;
    }
};
inline constexpr WalkOrderRow::SourceOrder kEveryChildInSourceOrder{};

// A table's rows indexed by kind; a kind without a row has no children to
// visit. Evaluated at compile time, where a kind listed twice is an error.
class WalkOrder {
public:
    template <std::size_t N>
    constexpr explicit WalkOrder(const WalkOrderRow (&rows)[N]) {
        for (const WalkOrderRow& row : rows) {
            ChildOrder& slot = by_kind_[static_cast<std::size_t>(row.kind)];
            if (slot.count != 0 || slot.every_child_in_source_order) throw "a kind listed twice in a walk order";
            slot = row.order;
        }
    }
    constexpr const ChildOrder& operator[](NodeKind kind) const { return by_kind_[static_cast<std::size_t>(kind)]; }

private:
    std::array<ChildOrder, kNodeKindCount> by_kind_{};
};

}  // namespace pyparser

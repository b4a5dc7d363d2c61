// Children of a node as a walk order table lists them, for walkers whose
// table is a compile-time constant.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "pyparser/walk_order.h"

namespace tarnwick {

// The member a field names, as a pointer to member (&Call::args for
// Field::Call_args): a walker that knows a node's struct at compile time
// reads its listed fields directly.
template <pyparser::Field F>
struct FieldMember;
#define PYPARSER_FIELD(Struct, member)                                   \
    template <>                                                          \
    struct FieldMember<pyparser::Field::Struct##_##member> {             \
        static constexpr auto pointer = &pyparser::Struct::member;       \
    };
#include "pyparser/node_kinds.def"

// pyparser::for_each_child_in_order over `Table`, with one dispatch per
// node: once the node's struct is known, so are the fields its row lists,
// and each is read directly instead of through a dispatch of its own.
template <const pyparser::WalkOrder& Table, class Visit>
void for_each_listed_child(pyparser::NodeRef node, Visit&& visit) {
    if (Table[node.kind].every_child_in_source_order) return pyparser::for_each_child(node, visit);
    pyparser::visit_node(node, [&](const auto& record) PYPARSER_INLINE {
        constexpr pyparser::ChildOrder order = Table[pyparser::NodeTraits<std::decay_t<decltype(record)>>::kind];
        [&]<size_t... I>(std::index_sequence<I...>) PYPARSER_INLINE {
            (pyparser::for_each_field(record,
                                      [&](pyparser::Field field, const auto& member) PYPARSER_INLINE {
                                          if (field == order.fields[I]) pyparser::for_each_child_in(member, visit);
                                      }),
             ...);
        }(std::make_index_sequence<order.count>{});
    });
}

}  // namespace tarnwick

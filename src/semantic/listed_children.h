// Reading the fields a walk order table lists, for walkers whose table is a
// compile-time constant: once a node's struct is known, so are the fields
// its row lists, and each is read directly instead of through a dispatch of
// its own.
#pragma once

#include "pyparser/walk_order.h"

namespace tarnwick {

// The member a field names, as a pointer to member (&Call::args for
// Field::Call_args).
template <pyparser::Field F>
struct FieldMember;
#define PYPARSER_FIELD(Struct, member)                                   \
    template <>                                                          \
    struct FieldMember<pyparser::Field::Struct##_##member> {             \
        static constexpr auto pointer = &pyparser::Struct::member;       \
    };
#include "pyparser/node_kinds.def"

}  // namespace tarnwick

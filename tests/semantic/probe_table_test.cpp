// Doubling a linear-probing table, by a fresh copy or in place: after
// every doubling each key is found by probing from its home, and none is
// lost or duplicated, whatever the clusters look like (one long cluster,
// clusters that wrap past the last slot, keys whose new home lies in the
// new half).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "semantic/probe_table.h"

namespace tarnwick::testing {
namespace {

struct Slot {
    uint32_t key = 0;
    bool used = false;
};
// Large slots, so that a table of a few hundred keys is large enough to
// double in place.
struct WideSlot {
    uint32_t key = 0;
    bool used = false;
    char padding[2040] = {};
};

using HomeOf = std::function<size_t(uint32_t key, size_t mask)>;

template <class Slot>
struct Table {
    SlotArray<Slot> slots;
    HomeOf home;
    size_t inserted = 0;

    size_t find(uint32_t key) const {
        const size_t mask = slots.size() - 1;
        for (size_t i = home(key, mask), probes = 0; probes < slots.size(); i = (i + 1) & mask, ++probes) {
            if (!slots[i].used) return SIZE_MAX;
            if (slots[i].key == key) return i;
        }
        return SIZE_MAX;
    }
    void insert(uint32_t key) {
        if (slots.empty() || (inserted + 1) * 2 > slots.size())
            double_slots(
                slots, 4, Slot{}, [this](const Slot& slot, size_t mask) { return home(slot.key, mask); },
                [](const Slot& slot) { return !slot.used; });
        const size_t mask = slots.size() - 1;
        size_t i = home(key, mask);
        while (slots[i].used) i = (i + 1) & mask;
        slots[i].key = key;
        slots[i].used = true;
        ++inserted;
    }
    // Counted over the slots, not taken from `inserted`.
    size_t count() const {
        size_t n = 0;
        for (const Slot& slot : slots) n += slot.used;
        return n;
    }
};

uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

TEST(ProbeTable, EveryKeyIsFoundAfterEachDoubling) {
    struct Case {
        const char* what;
        HomeOf home;
    };
    const Case cases[] = {
        {"one home for all: a single cluster", [](uint32_t, size_t) { return size_t{0}; }},
        {"the last slot for all: the cluster wraps", [](uint32_t, size_t mask) { return mask; }},
        {"spread homes", [](uint32_t key, size_t mask) { return static_cast<size_t>(mix(key)) & mask; }},
        // Half the keys move to the new half on each doubling, the rest stay.
        {"homes near the end, clustered", [](uint32_t key, size_t mask) { return (mask - key % 8) & mask; }},
        {"two homes", [](uint32_t key, size_t mask) { return (key % 2 ? mask / 2 : mask) & mask; }},
        // Clusters at the end of each half, the one at the end wrapping to
        // the start: on doubling, half of each moves up a half.
        {"clusters at the ends of the halves",
         [](uint32_t key, size_t mask) {
             const size_t half = (mask + 1) / 2;
             return ((mix(key) & half) | (half - 1 - key % 4)) & mask;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Table<WideSlot> table{{}, c.home};
        const uint32_t keys = 700;  // eight doublings; a single cluster costs its square
        for (uint32_t key = 1; key <= keys; ++key) {
            const size_t size_before = table.slots.size();
            table.insert(key);
            if (table.slots.size() == size_before) continue;
            // A doubling just happened: everything inserted so far is there.
            ASSERT_EQ(table.count(), key);
            for (uint32_t seen = 1; seen <= key; ++seen) ASSERT_NE(table.find(seen), SIZE_MAX) << "key " << seen;
        }
        EXPECT_EQ(table.count(), keys);
        for (uint32_t key = 1; key <= keys; ++key) EXPECT_NE(table.find(key), SIZE_MAX) << "key " << key;
        EXPECT_EQ(table.find(keys + 1), SIZE_MAX);
        // Three doublings were in place, the first ones by copy.
        EXPECT_EQ(table.slots.size(), 2048u);
    }
}

TEST(ProbeTable, LargeTableKeepsItsEntriesAcrossMappedGrowth) {
    // Past a MiB the slots live in mapped memory, which grows keeping its pages.
    Table<Slot> table{{}, [](uint32_t key, size_t mask) { return static_cast<size_t>(mix(key)) & mask; }};
    const uint32_t keys = 200000;
    for (uint32_t key = 1; key <= keys; ++key) table.insert(key);
    EXPECT_GE(table.slots.size() * sizeof(Slot), size_t{1} << 20);
    EXPECT_EQ(table.count(), keys);
    for (uint32_t key = 1; key <= keys; ++key) ASSERT_NE(table.find(key), SIZE_MAX) << "key " << key;
}

TEST(ProbeTable, CopiesAreIndependent) {
    SlotArray<Slot> slots;
    slots.grow(8, Slot{});
    slots[3] = Slot{7, true};
    SlotArray<Slot> copy = slots;
    copy[3].key = 9;
    EXPECT_EQ(slots[3].key, 7u);
    EXPECT_EQ(copy.size(), 8u);
    SlotArray<Slot> moved = std::move(copy);
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(moved[3].key, 9u);
}

}  // namespace
}  // namespace tarnwick::testing

// The start-up check of a record of calls upward: it finds the first slot
// that nobody filled.
#include <gtest/gtest.h>

#include "core/outward.h"
#include "support/quiet_records.h"

namespace {

void one() {}
int two(int) { return 2; }
const char *three() { return ""; }

struct ThreeSlots {
    void (*a)();
    int (*b)(int);
    const char *(*c)();
};

TEST(OutwardRecords, FirstEmptySlotIsFound)
{
    const struct {
        ThreeSlots record;
        int empty;
    } cases[] = {
        {{one, two, three}, -1},
        {{nullptr, two, three}, 0},
        {{one, nullptr, three}, 1},
        {{one, two, nullptr}, 2},
        {{nullptr, nullptr, nullptr}, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(first_empty_slot(&c.record, sizeof c.record), c.empty);
    EXPECT_EQ(first_empty_slot(nullptr, sizeof(ThreeSlots)), -1);
    ThreeSlots filled = {one, two, three};
    EXPECT_EQ(first_empty_slot(&filled, 0), -1);
}

// An empty core record is reported from its first slot; the tests' quiet
// record, like start-up's, leaves none empty.
TEST(OutwardRecords, AnEmptyCoreRecordIsReported)
{
    CoreOutward saved = core_outward;
    core_outward = CoreOutward();
    EXPECT_EQ(first_empty_slot(&core_outward, sizeof core_outward), 0);
    core_outward = quiet_core_outward();
    EXPECT_EQ(first_empty_slot(&core_outward, sizeof core_outward), -1);
    core_outward = saved;
}

}  // namespace

// A scratch folder with an empty "data/" and no buddy list in memory or on
// disk: the set-up of the buddy list's tests and of the safe-write tests.
#pragma once

#include <cstdio>
#include <sys/stat.h>

#include "shell/buddies.h"
#include "support/test_support.h"

class InBuddiesFolder : public InScratchFolder {
protected:
    void SetUp() override
    {
        InScratchFolder::SetUp();
        mkdir("data", 0755);
        remove(BUDDIES_PATH);
        clear_buddies();
    }
    void TearDown() override
    {
        clear_buddies();
        InScratchFolder::TearDown();
    }
};

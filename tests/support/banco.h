#pragma once
// A board in a test: the form Plancia on a test platform, its window shown
// so that activation has dealt once, with the records of that start-up
// cleared.

#include "plancia.h"
#include "testplatform.h"

struct Banco {
    Banco()
    {
        p.show();
        t.random.clear();
    }
    TestPlatform t;
    board::Plancia p{t.platform};
};

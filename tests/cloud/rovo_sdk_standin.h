// A stand-in of the rovo service SDK: records every call and answers as the
// SDK's interface says, with results the test sets.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "rovo_sdk.h"

namespace rovostandin {

struct Results {
    int init_failures = 0;        // rovo_init fails this many times first
    int token = -1;               // rovoDev_getToken
    int reg = 0;                  // rovoDev_register
    int subscribe = 0;
    int push_init = 0;
    int create = 0;               // rovoObj_create: negative fails
    std::map<std::string, std::string> objects;  // object id -> body (retrieve)
};

extern Results results;
// One line per call: "name arg arg ..." with the virtual time in ms first.
extern std::vector<std::string> calls;
extern rovo_push_fn push;
void reset();

}  // namespace rovostandin

// Every shared record with its JSON form.
#pragma once

#include "model/layout.hpp"
#include "model/node.hpp"
#include "model/record.hpp"
#include "model/run.hpp"

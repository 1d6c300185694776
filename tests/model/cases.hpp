// Table-driven reading and writing of records: each case is JSON text in and either the
// compact written form or the reading error out.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.hpp"
#include "model/record.hpp"

namespace tovrin::test {

struct Case {
    const char* in;
    const char* out;  // the compact written form, or "error: <message>"
};

// What reading `text` as a T and writing it back compact gives.
template <class T>
std::string read_write(std::string_view text) {
    auto r = model::parse_record<T>(text);
    if (!r) return "error: " + r.error();
    return dump_compact(to_json(r.value()));
}

template <class T>
void check_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(read_write<T>(c.in), c.out) << "reading " << c.in;
}

}  // namespace tovrin::test

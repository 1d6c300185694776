// Frames nested far past the JSON depth limit, as a careless or hostile peer sends them, for
// the transport tests: each must be answered with `kDeepRefusal` while the host keeps serving.
#pragma once

#include <string>
#include <vector>

#include "core/json.hpp"

namespace tovrin::test {

inline std::string nested_arrays(std::size_t depth, const std::string& inner = "1") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

inline std::string nested_objects(std::size_t depth) {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += R"({"a":)";
    return s + "1" + std::string(depth, '}');
}

inline const std::string kDeepRefusal =
    R"({"id":null,"ok":false,"error":"malformed frame: JSON nested deeper than 256 levels"})";

struct DeepFrame {
    std::string what, frame;
};

// `root` is a project folder the layout case may name.
inline std::vector<DeepFrame> deep_frames(const std::string& root) {
    return {
        {"a hundred thousand opened arrays", std::string(100000, '[')},
        {"save_layout with marks a hundred thousand deep",
         R"({"id":1,"cmd":"save_layout","args":{"root":)" + dump_compact(Json(root)) +
             R"(,"layout":{"marks":)" + nested_arrays(100000) + "}}}"},
        {"write_tabs with a state five thousand deep",
         R"({"id":2,"cmd":"write_tabs","args":{"state":)" + nested_arrays(5000) + "}}"},
        {"write_tabs one level past the limit",
         R"({"id":3,"cmd":"write_tabs","args":{"state":)" + nested_arrays(kMaxJsonDepth - 1) + "}}"},
        {"objects past the limit", R"({"id":4,"cmd":"write_tabs","args":{"state":)" + nested_objects(300) + "}}"},
    };
}

}  // namespace tovrin::test

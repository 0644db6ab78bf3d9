/*
 * Compares whole field lists from Split: empty fields at the front or in the middle count, and
 * only the one after the last '#' is dropped.
 */
#include "panel/protocol/split.h"

#include <gtest/gtest.h>

TEST(Split, CutsAtEveryDelimiterAndDropsOnlyAnEmptyTail) {
    using Fields = std::vector<std::string>;
    const struct {
        const char* text;
        Fields fields;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a#", {"a"}},
        {"a#b#", {"a", "b"}},
        {"a#b", {"a", "b"}},
        {"a##b", {"a", "", "b"}},
        {"#", {""}},
        {"#a", {"", "a"}},
        {"##", {"", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(Split(c.text, '#'), c.fields) << "text: " << c.text;
}

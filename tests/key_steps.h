#pragma once
// Key-by-key typing tests as tables: each step is one key and what the
// editor shows after it, e.g. {{"k", "క్"}, {"a", "క"}, {"space", "క "}}.
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kalamora {

struct KeyStep {
    std::string key;
    std::string shows;
};
using KeySteps = std::vector<KeyStep>;

// Feeds each step's key to press and compares show() with what the step
// expects; a mismatch names the keys typed so far.
template <typename Press, typename Show>
void expect_key_steps(const KeySteps& steps, Press press, Show show) {
    std::string typed;
    for (const auto& step : steps) {
        typed += (typed.empty() ? "" : " ") + step.key;
        press(step.key);
        EXPECT_EQ(show(), step.shows) << "after the keys: " << typed;
    }
}

}  // namespace kalamora

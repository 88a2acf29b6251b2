// Prints where the program finds each resource, and whether it exists.
#include <cstdio>
#include <filesystem>

#include "system/paths.h"

int main() {
    for (const char* name : {"data/telugu_rules.json", "icon.ico", "icon.png", "kalamora_logo.png"}) {
        const auto path = kalamora::get_resource_path(name);
        std::printf("%s %s %s\n", name, path.string().c_str(), std::filesystem::exists(path) ? "yes" : "no");
    }
    return 0;
}

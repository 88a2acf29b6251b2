#pragma once
// The bound hotkeys of a keyboard facility: hotkey string to parsed hotkey
// and callback, safe to use from the GUI thread and the facility's threads.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "keyboard/hotkey.h"
#include "keyboard/keyboard_facility.h"

namespace kalamora {

class HotkeyRegistry {
public:
    using Callback = std::function<void()>;

    // Throws KeyboardError for a malformed hotkey string.
    void add(const std::string& hotkey, Callback callback) {
        Hotkey parsed = Hotkey::parse(hotkey);
        std::lock_guard<std::mutex> lock(mutex_);
        bound_[hotkey] = {parsed, std::move(callback)};
    }

    // Throws KeyboardError when the hotkey is not bound.
    void remove(const std::string& hotkey) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (bound_.erase(hotkey) == 0) throw KeyboardError("hotkey '" + hotkey + "' is not bound");
    }

    // The callbacks of every hotkey this key press matches.
    std::vector<Callback> matching(const std::string& key_name, const Modifiers& held) const {
        std::vector<Callback> out;
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : bound_) {
            if (entry.second.first.matches(key_name, held)) out.push_back(entry.second.second);
        }
        return out;
    }

    // Whether any bound hotkey ends with this key, so a caller can skip
    // reading the modifier state for every other key.
    bool binds_key(const std::string& key_name) const {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : bound_) {
            if (entry.second.first.ends_with_key(key_name)) return true;
        }
        return false;
    }

    // The callback bound to exactly this string, if any.
    Callback find(const std::string& hotkey) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = bound_.find(hotkey);
        return it == bound_.end() ? Callback() : it->second.second;
    }

    std::vector<std::string> strings() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        for (const auto& entry : bound_) out.push_back(entry.first);
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::pair<Hotkey, Callback>> bound_;
};

}  // namespace kalamora

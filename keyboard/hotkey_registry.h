#pragma once
// The bound hotkeys of a keyboard facility, keyed by the parsed combination
// ("Alt + T" and "alt+t" are one binding), safe to use from the GUI thread
// and the facility's threads.
#include <algorithm>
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

    // Throws KeyboardError for a malformed hotkey string or a combination
    // that is already bound: a second binding never replaces the first.
    Hotkey add(const std::string& hotkey, Callback callback) {
        Hotkey parsed = Hotkey::parse(hotkey);
        std::lock_guard<std::mutex> lock(mutex_);
        if (bound_.count(parsed)) {
            throw KeyboardError("hotkey '" + quote_hotkey(hotkey) + "' is already bound as '" +
                                quote_hotkey(bound_[parsed].first) + "'");
        }
        bound_[parsed] = {hotkey, std::move(callback)};
        return parsed;
    }

    // Throws KeyboardError when the combination is not bound.
    Hotkey remove(const std::string& hotkey) {
        Hotkey parsed = Hotkey::parse(hotkey);
        std::lock_guard<std::mutex> lock(mutex_);
        if (bound_.erase(parsed) == 0) throw KeyboardError("hotkey '" + quote_hotkey(hotkey) + "' is not bound");
        return parsed;
    }

    // The callbacks of every hotkey this key press matches.
    std::vector<Callback> matching(const std::string& key_name, const Modifiers& held) const {
        std::vector<Callback> out;
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : bound_) {
            if (entry.first.matches(key_name, held)) out.push_back(entry.second.second);
        }
        return out;
    }

    // Whether any bound hotkey ends with this key, so a caller can skip
    // reading the modifier state for every other key.
    bool binds_key(const std::string& key_name) const {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : bound_) {
            if (entry.first.ends_with_key(key_name)) return true;
        }
        return false;
    }

    // The callback bound to this combination, if any.
    Callback find(const std::string& hotkey) const {
        Hotkey parsed;
        try {
            parsed = Hotkey::parse(hotkey);
        } catch (const KeyboardError&) {
            return {};
        }
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = bound_.find(parsed);
        return it == bound_.end() ? Callback() : it->second.second;
    }

    std::vector<Hotkey> combinations() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Hotkey> out;
        for (const auto& entry : bound_) out.push_back(entry.first);
        return out;
    }

    // The strings as they were bound, in order.
    std::vector<std::string> strings() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        for (const auto& entry : bound_) out.push_back(entry.second.first);
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::map<Hotkey, std::pair<std::string, Callback>> bound_;
};

}  // namespace kalamora

#pragma once
// The bound hotkeys of a keyboard facility, keyed by the parsed combination
// ("Alt + T" and "alt+t" are one binding), safe to use from the GUI thread
// and the facility's threads.
#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "keyboard/hotkey.h"
#include "keyboard/keyboard_facility.h"

namespace kalamora {

class HotkeyRegistry {
public:
    using Callback = std::function<void()>;

    // Throws KeyboardError for a combination that is already bound: a
    // second binding never replaces the first.
    void add(const Hotkey& hotkey, Callback callback) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = bound_.find(hotkey);
        if (it != bound_.end()) {
            throw KeyboardError("hotkey '" + quote_hotkey(hotkey.text) + "' is already bound as '" +
                                quote_hotkey(it->first.text) + "'");
        }
        bound_.emplace(hotkey, std::move(callback));
    }

    // Throws KeyboardError when the combination is not bound.
    void remove(const Hotkey& hotkey) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (bound_.erase(hotkey) == 0) throw KeyboardError("hotkey '" + quote_hotkey(hotkey.text) + "' is not bound");
    }

    // The callbacks of every hotkey this key press matches.
    std::vector<Callback> matching(const std::string& key_name, const Modifiers& held) const {
        std::vector<Callback> out;
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : bound_) {
            if (entry.first.matches(key_name, held)) out.push_back(entry.second);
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
    Callback find(const Hotkey& hotkey) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = bound_.find(hotkey);
        return it == bound_.end() ? Callback() : it->second;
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
        for (const auto& entry : bound_) out.push_back(entry.first.text);
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::map<Hotkey, Callback> bound_;  // each key keeps the text it was bound with
};

}  // namespace kalamora

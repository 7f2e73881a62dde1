/*
 * Builds exact key texts and judges whether the app's collation might merge distinct keys. keyText
 * tags each part with its kind and length. mayBeOneAppRow groups the keys by their integer parts
 * and compares folded texts within each group.
 */
#include "outbound/AppKeys.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace synchub::outbound {

std::string keyText(const std::vector<db::Value>& parts) {
    std::string key;
    for (const auto& part : parts) {
        const std::string text = part.asText();
        // The length prefix keeps joins apart: "ab","c" gives t2:abt1:c, while "a","bc" gives
        // t1:at2:bc.
        key += (part.kind() == db::Kind::Integer ? "i" : "t") + std::to_string(text.size()) + ":" + text;
    }
    return key;
}

bool mayBeOneAppRow(const std::vector<std::vector<db::Value>>& keys) {
    struct Group {
        std::set<std::string> folded;
        std::size_t keys = 0;
        bool wide = false;  // a text beyond printable ASCII
    };
    std::map<std::string, Group> groups;  // by the keys' numbers
    for (const auto& key : keys) {
        std::string numbers, folded;
        bool wide = false;
        for (const auto& part : key) {
            if (part.kind() == db::Kind::Integer) {
                numbers += part.asText() + ",";
                continue;
            }
            std::string text = part.asText();
            // For an all-blank text, npos + 1 wraps to 0 and the text is cleared.
            text.erase(text.find_last_not_of(' ') + 1);
            for (char& c : text) {
                const auto byte = static_cast<unsigned char>(c);
                wide = wide || byte >= 0x7f || byte < 0x20;
                c = static_cast<char>(std::tolower(byte));
            }
            folded += std::to_string(text.size()) + ":" + text;
        }
        Group& g = groups[numbers];
        g.folded.insert(folded);
        ++g.keys;
        g.wide = g.wide || wide;
    }
    return std::any_of(groups.begin(), groups.end(), [](const auto& entry) {
        const Group& g = entry.second;
        // Fewer folded texts than keys means two keys folded together. A group holding a wide text
        // and more than one key also counts.
        return g.folded.size() < g.keys || (g.wide && g.keys > 1);
    });
}

}  // namespace synchub::outbound

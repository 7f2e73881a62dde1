#include "outbound/OrderedCounterparts.h"

#include <algorithm>
#include <exception>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "outbound/AppKeys.h"

namespace synchub::outbound {
namespace {

// The app table is read ahead in parts of this size; two parts wait at most.
constexpr std::size_t kPartRows = 5000;
constexpr std::size_t kPartBytes = 1024 * 1024;

// The pass cannot stand in for the lookups of this export: they are made as usual.
struct Unusable : std::exception {};

std::string integerColumns(const TableSource& source) {
    std::string columns;
    for (const MatchKey& k : source.match) {
        if (!k.text)
            columns += (columns.empty() ? "" : ", ") + k.appColumn;
    }
    return columns;
}

}  // namespace

OrderedCounterparts::OrderedCounterparts(db::Connection& reader, const TableSource& source)
    : m_source(source) {
    const std::string order = integerColumns(source);
    if (order.empty()) {
        m_usable = false;
        return;
    }
    m_reader.emplace(reader, [sql = "select * from " + source.appTable + " order by " + order](
                                 db::Connection& con, const ChunkReader::Emit& emit) {
        con.stream(sql, kPartRows, kPartBytes, emit);
    });
}

std::optional<db::ResultSet> OrderedCounterparts::of(const db::ResultSet& chunk) {
    if (!m_usable)
        return std::nullopt;
    try {
        return find(chunk);
    } catch (const std::exception&) {
        // A failure of the pass (the app went away, a value not as expected): the lookups meet
        // whatever it was where they would have.
        m_usable = false;
        return std::nullopt;
    }
}

std::optional<db::ResultSet> OrderedCounterparts::find(const db::ResultSet& chunk) {
    if (peek() == nullptr && m_fields.empty())
        throw Unusable{};
    db::ResultSet found{m_fields, m_columns, {}, 0};
    if (chunk.rows.empty())
        return found;

    std::vector<Key> keys;
    keys.reserve(chunk.rows.size());
    for (const db::Row& row : chunk.rows) {
        auto key = sourceKey(chunk, row);
        if (!key || (!keys.empty() && key->group < keys.back().group))
            throw Unusable{};
        keys.push_back(std::move(*key));
    }
    const Group& first = keys.front().group;
    const Group& last = keys.back().group;
    if (m_open && first < m_open->group)
        throw Unusable{};
    std::vector<Group> groups;
    for (const Key& key : keys) {
        if (groups.empty() || groups.back() != key.group)
            groups.push_back(key.group);
    }

    // The app rows of the chunk's groups: those of a group the previous chunk ended with were passed
    // already.
    const bool goesOn = m_open && m_open->group == first;
    std::vector<AppRow> rows;
    if (goesOn)
        rows = std::move(m_open->appRows);
    while (const db::Row* row = peek()) {
        auto key = appKey(*row);
        if (key) {
            if (m_lastAppGroup && key->group < *m_lastAppGroup)
                throw Unusable{};
            m_lastAppGroup = key->group;
            if (key->group > last)
                break;
            if (std::binary_search(groups.begin(), groups.end(), key->group))
                rows.push_back(AppRow{*row, std::move(*key)});
        }
        ++m_next;
    }

    // The groups where the chunk's keys meet others: app rows, or keys written before in a group the
    // chunk goes on with. Elsewhere the chunk's keys only meet each other, which the chunk's export
    // judges itself.
    std::vector<Group> shared;
    for (const AppRow& app : rows) {
        if (shared.empty() || shared.back() != app.key.group)
            shared.push_back(app.key.group);
    }
    if (goesOn && (shared.empty() || shared.front() != first))
        shared.insert(shared.begin(), first);

    // Every different key the app may hold in those groups once the chunk is written.
    std::unordered_set<std::string> wanted, seen;
    std::vector<std::vector<db::Value>> all;
    const auto add = [&](const std::vector<db::Value>& parts, std::string text) {
        if (seen.insert(std::move(text)).second)
            all.push_back(parts);
    };
    for (const Key& key : keys) {
        if (!std::binary_search(shared.begin(), shared.end(), key.group))
            continue;
        std::string text = keyText(key.parts);
        wanted.insert(text);
        add(key.parts, std::move(text));
    }
    bool tellsAlone = true;
    if (goesOn) {
        for (const auto& parts : m_open->writtenKeys) {
            std::string text = keyText(parts);
            // Written again: its row is not in the table as the pass read it.
            tellsAlone = tellsAlone && wanted.count(text) == 0;
            add(parts, std::move(text));
        }
    }
    std::unordered_map<std::string, std::size_t> matches;
    for (const AppRow& app : rows) {
        std::string text = keyText(app.key.parts);
        if (wanted.count(text) != 0) {
            // Several rows for one key: which one the app returns first is its own choice.
            tellsAlone = tellsAlone && ++matches[text] == 1;
            found.rows.push_back(app.row);
        }
        add(app.key.parts, std::move(text));
    }
    tellsAlone = tellsAlone && (all.empty() || !mayBeOneAppRow(all));

    OpenGroup open{last, {}, {}};
    for (AppRow& app : rows) {
        if (app.key.group == last)
            open.appRows.push_back(std::move(app));
    }
    if (m_open && m_open->group == last)
        open.writtenKeys = std::move(m_open->writtenKeys);
    for (const Key& key : keys) {
        if (key.group == last)
            open.writtenKeys.push_back(key.parts);
    }
    m_open = std::move(open);

    if (!tellsAlone)
        return std::nullopt;
    return found;
}

std::optional<OrderedCounterparts::Key> OrderedCounterparts::sourceKey(const db::ResultSet& chunk,
                                                                       const db::Row& row) const {
    Key key;
    for (const MatchKey& k : m_source.match) {
        const auto i = chunk.columns.find(k.sourceColumn);
        if (!i)
            return std::nullopt;
        // As the counterpart query compares them: a NULL number reads 0.
        if (k.text) {
            key.parts.emplace_back(row[*i].asText());
        } else {
            key.group.push_back(row[*i].asInt());
            key.parts.emplace_back(key.group.back());
        }
    }
    return key;
}

std::optional<OrderedCounterparts::Key> OrderedCounterparts::appKey(const db::Row& row) const {
    Key key;
    for (std::size_t m = 0; m < m_source.match.size(); ++m) {
        const db::Value& value = row[m_appColumns[m]];
        // A NULL matches no key.
        if (value.isNull())
            return std::nullopt;
        if (m_source.match[m].text) {
            key.parts.emplace_back(value.asText());
        } else {
            key.group.push_back(value.asInt());
            key.parts.emplace_back(key.group.back());
        }
    }
    return key;
}

const db::Row* OrderedCounterparts::peek() {
    while (!m_ended && (!m_part || m_next >= m_part->rows.size())) {
        m_part = m_reader->next();
        m_next = 0;
        if (!m_part) {
            m_ended = true;
            break;
        }
        if (m_fields.empty()) {
            // Only columns the app compares as the lookups' literals expect: integers as numbers,
            // texts as texts.
            for (const MatchKey& k : m_source.match) {
                const auto i = m_part->columns.find(k.appColumn);
                if (!i || m_part->fields[*i].kind != (k.text ? db::Kind::Text : db::Kind::Integer))
                    throw Unusable{};
                m_appColumns.push_back(*i);
            }
            m_fields = m_part->fields;
            m_columns = m_part->columns;
        }
    }
    return m_ended ? nullptr : &m_part->rows[m_next];
}

}  // namespace synchub::outbound

/*
 * Derives the match keys of a chunk's source rows and splits the rows into writes and withdrawals.
 * It then builds the app SQL that looks up or deletes those keys, and maps the app's answer back
 * to key text. The constructor throws NeedsReplay for chunks whose outcome only one-row chunks can
 * settle. These are a key both written and withdrawn, or text keys the app might fold into one
 * row. counterparts throws the same way for an answer that does not map back byte for byte.
 */
#include "outbound/ChunkKeys.h"

#include <algorithm>

#include "db/Error.h"
#include "db/Names.h"
#include "outbound/AppKeys.h"
#include "outbound/SourceColumns.h"

namespace synchub::outbound {

ChunkKeys::ChunkKeys(const TableSource& source, const db::ResultSet& rows) : m_source(source), m_rows(rows) {
    // A receivables source keeps no keys, so its writes and withdrawals stay empty.
    if (source.receivables)
        return;
    // A key both written and withdrawn in one chunk depends on the order of the statements, which
    // only chunks of one row keep.
    std::map<std::string, bool> withdrawnKey;
    for (std::size_t r = 0; r < rows.rows.size(); ++r) {
        Key key = keyOf(r);
        const std::string text = keyText(key);
        // A row is withdrawn only under withdrawHidden, when its mostrarnoapp is not the done
        // text.
        const bool withdraw =
            source.withdrawHidden && SourceColumns(rows, r)("mostrarnoapp").asText() != names::kDoneText;
        // For example, two rows with key 7, one withdrawn and one written, throw here. Two written
        // rows with the same key do not.
        if (const auto it = withdrawnKey.find(text); it != withdrawnKey.end() && it->second != withdraw)
            throw NeedsReplay("a key both written and withdrawn");
        withdrawnKey.emplace(text, withdraw);
        if (withdraw) {
            m_withdrawKeys.push_back(std::move(key));
        } else {
            m_writes.push_back(r);
            // A duplicate key keeps one entry in m_writeKeys, while every one of its rows stays in
            // m_writes.
            if (m_requested.emplace(text, m_writeKeys.size()).second)
                m_writeKeys.push_back(std::move(key));
        }
    }
    const bool textKeys =
        std::any_of(source.match.begin(), source.match.end(), [](const MatchKey& k) { return k.text; });
    if (textKeys && mayBeOneAppRow(m_writeKeys))
        throw NeedsReplay("keys the app may take for one row");
}

ChunkKeys::Key sourceKeyOf(const TableSource& source, const db::ResultSet& rows, std::size_t row) {
    ChunkKeys::Key key;
    const SourceColumns columns(rows, row);
    for (const MatchKey& k : source.match) {
        const db::Value& v = columns(k.sourceColumn);
        key.push_back(k.text ? db::Value(v.asText()) : db::Value(v.asInt()));
    }
    return key;
}

// Returns nullopt when a match column is absent from the answer or its value fails to convert.
std::optional<ChunkKeys::Key> appKeyOf(const TableSource& source, const db::ResultSet& found,
                                       std::size_t row) {
    ChunkKeys::Key key;
    for (const MatchKey& k : source.match) {
        const auto i = found.columns.find(k.appColumn);
        if (!i)
            return std::nullopt;
        try {
            key.push_back(k.text ? db::Value(found.rows[row][*i].asText())
                                 : db::Value(found.rows[row][*i].asInt()));
        } catch (const db::Error&) {
            return std::nullopt;
        }
    }
    return key;
}

ChunkKeys::Key ChunkKeys::keyOf(std::size_t row) const {
    return sourceKeyOf(m_source, m_rows, row);
}

std::string ChunkKeys::columns() const {
    std::string cols;
    for (const MatchKey& k : m_source.match)
        cols += (cols.empty() ? "" : ", ") + k.appColumn;
    // A key of several columns becomes a tuple, as in "(a, b)", matching the tuples list builds.
    return m_source.match.size() > 1 ? "(" + cols + ")" : cols;
}

std::string ChunkKeys::list(db::Connection& app, const std::vector<Key>& keys) const {
    std::string list;
    for (const auto& key : keys) {
        std::string tuple;
        for (const auto& part : key)
            tuple += (tuple.empty() ? "" : ", ") + app.literal(part);
        list += (list.empty() ? "" : ", ") + (key.size() > 1 ? "(" + tuple + ")" : tuple);
    }
    return list;
}

std::string ChunkKeys::counterpartQuery(db::Connection& app) const {
    // The empty string means there is nothing to look up, and callers skip the query.
    if (m_writeKeys.empty())
        return {};
    return "select * from " + m_source.appTable + " where " + columns() + " in (" + list(app, m_writeKeys) +
           ")";
}

std::unordered_map<std::string, std::size_t> ChunkKeys::counterparts(const db::ResultSet& found) const {
    std::unordered_map<std::string, std::size_t> first;
    // With a single key there is no need to decode the answer: its first row is taken as the
    // counterpart.
    if (m_writeKeys.size() == 1) {
        // One key: whatever the app returned for it is its counterpart, as its lookup would find it.
        if (!found.rows.empty())
            first.emplace(keyText(m_writeKeys.front()), 0);
        return first;
    }
    for (std::size_t r = 0; r < found.rows.size(); ++r) {
        const auto key = appKeyOf(m_source, found, r);
        if (!key)
            throw NeedsReplay("no match column, or a match value that is not a number");
        const std::string text = keyText(*key);
        // The app matched it by its own rules (a collation) where the bytes differ.
        if (m_requested.find(text) == m_requested.end())
            throw NeedsReplay("a counterpart matched by collation");
        // emplace keeps the first app row for a key when the app returns several.
        first.emplace(text, r);
    }
    return first;
}

}  // namespace synchub::outbound

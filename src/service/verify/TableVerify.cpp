#include "service/verify/TableVerify.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "db/Literal.h"
#include "db/Names.h"
#include "db/RowChecksum.h"
#include "outbound/AppKeys.h"
#include "outbound/ChunkKeys.h"
#include "outbound/ChunkMarkers.h"
#include "outbound/RangeSums.h"
#include "outbound/SourceColumns.h"

namespace synchub::service::verify {
namespace {

using outbound::RangeSums;

constexpr std::size_t kChunkRows = 10000;
constexpr std::size_t kChunkBytes = 1024 * 1024;

// A key as the operator reads it: its parts joined by "/".
std::string shown(const std::vector<db::Value>& key) {
    std::string out;
    for (const db::Value& part : key)
        out += (out.empty() ? "" : "/") + part.asText();
    return out;
}

class TableComparison {
  public:
    TableComparison(db::Connection& erp, db::Connection& app, const outbound::TableSource& source)
        : m_erp(erp), m_app(app), m_source(source), m_compared(source) {
        // An app marker column holds the row's marker as it was read, pending, where the ERP's now
        // reads carried; values made up as the selection reads were never the ERP's.
        if (!source.comparedByRanges && source.mark != outbound::Mark::None)
            m_compared.skip.push_back(names::kSincronizado);
        m_compared.skip.insert(m_compared.skip.end(), source.madeUp.begin(), source.madeUp.end());
        // A customer that came from the app keeps what the salesperson typed where the export derives
        // a value of its own (the neighbourhood's name where the ERP holds its code, the razao
        // upper-cased for an empty fantasia): those columns are left out.
        if (source.fill == outbound::Fill::Cliente)
            m_compared.skip.insert(m_compared.skip.end(), {names::kBairro, "fantasia"});
    }

    TableReport run(bool repair) {
        TableReport report;
        report.table = m_source.appTable;
        report.nextCycle = !m_source.comparedByRanges  ? NextCycle::Nothing
                           : m_source.clearSql.empty() ? NextCycle::RewritesRanges
                                                       : NextCycle::ReplacesWhole;
        m_appShape = m_app.select("select * from " + db::identifier(m_source.appTable) + " limit 0");
        m_erp.stream(m_source.carriedSql, kChunkRows, kChunkBytes, [&](db::ResultSet& chunk) {
            if (!m_sums)
                start(chunk);
            report.compared += chunk.rows.size();
            for (std::size_t r = 0; r < chunk.rows.size(); ++r)
                sum(chunk, r);
        });
        const auto differing = differingRanges();
        if (differing.empty())
            return report;
        const std::set<RangeSums::Key> wanted(differing.begin(), differing.end());
        // The app's rows of the ranges it holds and the ERP's rows of every range that differs.
        std::vector<RangeSums::Key> inApp;
        std::copy_if(differing.begin(), differing.end(), std::back_inserter(inApp),
                     [&](const RangeSums::Key& k) { return m_appRanges.count(k) != 0; });
        db::ResultSet appRows = m_appShape;
        if (!inApp.empty())
            appRows = m_app.select("select * from " + db::identifier(m_source.appTable) + " where " +
                                   m_sums->condition(inApp));
        db::ResultSet sourceRows;
        m_erp.stream(m_source.carriedSql, kChunkRows, kChunkBytes, [&](db::ResultSet& chunk) {
            if (sourceRows.fields.empty())
                sourceRows = db::ResultSet{chunk.fields, chunk.columns, {}, 0};
            for (db::Row& row : chunk.rows) {
                if (wanted.count(m_sums->rangeOf(row)) != 0)
                    sourceRows.rows.push_back(std::move(row));
            }
        });
        const db::ResultSet toRepair = compareRows(sourceRows, appRows, report);
        if (repair && report.nextCycle == NextCycle::Nothing && !toRepair.rows.empty())
            report.repaired = setPending(toRepair);
        return report;
    }

  private:
    struct SourceRange {
        db::RowChecksum::Sums sums;
        bool unreadable = false;  // a value could not be converted: its rows are compared one by one
    };

    void start(const db::ResultSet& chunk) {
        m_sums.emplace(m_compared, m_appShape, chunk, true);
        m_appRanges = m_sums->readApp(m_app);
    }

    void sum(const db::ResultSet& chunk, std::size_t r) {
        SourceRange& range = m_sourceRanges[m_sums->rangeOf(chunk.rows[r])];
        if (!withdrawn(chunk, r) && !m_sums->add(range.sums, chunk.rows[r]))
            range.unreadable = true;
    }

    // A price list item whose list is not shown: the export deletes its app row.
    bool withdrawn(const db::ResultSet& rows, std::size_t r) const {
        return m_source.withdrawHidden &&
               outbound::SourceColumns(rows, r)("mostrarnoapp").asText() != names::kDoneText;
    }

    // The ranges whose sums differ. An app range without ERP rows counts only for a table compared
    // whole: elsewhere the app may hold rows the ERP has not carried (pending ones, the app's own).
    std::vector<RangeSums::Key> differingRanges() const {
        std::vector<RangeSums::Key> out;
        for (const auto& [key, range] : m_sourceRanges) {
            const auto app = m_appRanges.find(key);
            const db::RowChecksum::Sums appSums =
                app == m_appRanges.end() ? db::RowChecksum::Sums{} : app->second.sums;
            if (range.unreadable || !(range.sums == appSums))
                out.push_back(key);
        }
        if (m_source.comparedByRanges) {
            for (const auto& [key, range] : m_appRanges) {
                if (range.sums.rows > 0 && m_sourceRanges.count(key) == 0)
                    out.push_back(key);
            }
        }
        return out;
    }

    // Whether source row `r` leaves the app as it holds it: `app` is its app row, or null for none.
    bool holds(const db::ResultSet& rows, std::size_t r, const db::Row* app) const {
        if (withdrawn(rows, r))
            return app == nullptr;
        if (app == nullptr)
            return !m_sums->counts(rows.rows[r]);  // no app row is made for a stock group at zero
        try {
            const std::vector<db::Value> expected = m_sums->expected(rows.rows[r]);
            const auto& columns = m_sums->appColumns();
            for (std::size_t i = 0; i < columns.size(); ++i) {
                if (!db::sameStored(expected[i], (*app)[columns[i]]))
                    return false;
            }
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    // Compares the rows of the differing ranges key by key; returns the ERP rows to set pending.
    db::ResultSet compareRows(const db::ResultSet& rows, const db::ResultSet& appRows,
                              TableReport& report) const {
        std::unordered_map<std::string, std::size_t> appByKey;
        for (std::size_t r = 0; r < appRows.rows.size(); ++r) {
            if (const auto key = outbound::appKeyOf(m_source, appRows, r))
                appByKey.emplace(outbound::keyText(*key), r);  // the first, as the export's lookup takes it
        }
        // A key may come more than once (a user with two employee rows): the app holds one of them.
        std::map<std::string, std::vector<std::size_t>> byKey;
        std::vector<std::pair<std::string, std::vector<db::Value>>> order;
        for (std::size_t r = 0; r < rows.rows.size(); ++r) {
            auto key = outbound::sourceKeyOf(m_source, rows, r);
            const std::string text = outbound::keyText(key);
            auto& list = byKey[text];
            if (list.empty())
                order.emplace_back(text, std::move(key));
            list.push_back(r);
        }
        db::ResultSet toRepair{rows.fields, rows.columns, {}, 0};
        for (const auto& [text, key] : order) {
            const auto it = appByKey.find(text);
            const db::Row* app = it == appByKey.end() ? nullptr : &appRows.rows[it->second];
            const auto& list = byKey.at(text);
            if (std::any_of(list.begin(), list.end(), [&](std::size_t r) { return holds(rows, r, app); }))
                continue;
            (app != nullptr ? report.differing : report.missing).add(shown(key));
            for (const std::size_t r : list)
                toRepair.rows.push_back(rows.rows[r]);
        }
        if (m_source.comparedByRanges) {
            // Rows the app holds that no ERP row accounts for; a stock row at zero counts on neither side.
            const auto quantity = m_source.newRowsWhenPositive.empty()
                                      ? std::nullopt
                                      : appRows.columns.find(m_source.newRowsWhenPositive);
            for (std::size_t r = 0; r < appRows.rows.size(); ++r) {
                const auto key = outbound::appKeyOf(m_source, appRows, r);
                if (key && byKey.count(outbound::keyText(*key)) != 0)
                    continue;
                const db::Value& q = quantity ? appRows.rows[r][*quantity] : db::Value();
                if (quantity && !q.isNull() && q.asFloat() == 0)
                    continue;
                report.extra.add(key ? shown(*key) : std::string("?"));
            }
        }
        return toRepair;
    }

    // Sets the markers of `rows` back to pending; returns how many rows were asked.
    std::uint64_t setPending(const db::ResultSet& rows) {
        try {
            outbound::markPending(m_erp, m_source, rows);
        } catch (const outbound::NeedsReplay&) {
            // Only one row at a time can be found without a key of one column.
            for (const db::Row& row : rows.rows)
                outbound::markPending(m_erp, m_source, db::ResultSet{rows.fields, rows.columns, {row}, 0});
        }
        return rows.rows.size();
    }

    db::Connection& m_erp;
    db::Connection& m_app;
    const outbound::TableSource& m_source;
    outbound::TableSource m_compared;  // the source with the columns left out of the comparison
    db::ResultSet m_appShape;
    std::optional<RangeSums> m_sums;
    std::map<RangeSums::Key, RangeSums::Range> m_appRanges;
    std::map<RangeSums::Key, SourceRange> m_sourceRanges;
};

}  // namespace

TableReport verifyTable(db::Connection& erp, db::Connection& app, const outbound::TableSource& source,
                        bool repair) {
    return TableComparison(erp, app, source).run(repair);
}

}  // namespace synchub::service::verify

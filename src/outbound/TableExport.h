#pragma once

#include <functional>
#include <string>

#include "db/Query.h"
#include "outbound/TableSource.h"

namespace synchub::outbound {

class Outbound;

// The mechanics every outbound table shares: select the source, then for each row find its app
// counterpart, insert or update it (or withdraw it), copy the columns, write, and mark the source
// row; at the end close and disconnect. The steps are separate so that a caller may batch them.
// Failures leave as exceptions; rows before a failing one stay written and marked.
class TableExport {
  public:
    // `sourceQuery` holds the source rows: qinterno in table mode, qfotos in photo mode.
    TableExport(Outbound& module, std::string tabela, TableSource source, db::Query& sourceQuery);

    // The whole export: chunk by chunk (set-based) when the batch size is above 1, otherwise row by row.
    void run();

    // Opens the source selection on the current first row, then empties the app table where the
    // table is mirrored whole.
    void openSource();
    // Carries the current source row over and marks it.
    void exportRow();
    // Closes both result sets and disconnects the app, then the ERP connection.
    void finish();

    // The where clause that finds the app counterpart of the current source row.
    std::string matchCondition() const;
    // Looks up the counterpart and starts editing its first row, or a new row.
    void findAppRow();
    // Copies the source row into the app row by column name, then sets derived columns.
    void fillAppRow();
    // Writes the app row.
    void postAppRow();
    // Deletes the counterpart from the app.
    void withdrawAppRow();
    // Marks the current source row in the ERP.
    void markSourceRow();

  private:
    RowContext context();
    // The set-based export: the source read in chunks, each written with few statements.
    void runChunks(std::size_t lote);
    // Reads the source chunk by chunk on the ERP's reading session and hands each chunk over.
    void readSource(std::size_t lote, const std::function<void(db::ResultSet&)>& onChunk);
    // Exports the rows of `chunk` one by one, exactly as the row-by-row export does.
    void replay(const db::ResultSet& chunk);

    Outbound& m_module;
    std::string m_tabela;
    TableSource m_source;
    db::Query& m_rows;
};

}  // namespace synchub::outbound

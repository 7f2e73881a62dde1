#pragma once

#include <string>
#include <vector>

namespace synchub::outbound {

// One column of the key that finds the app counterpart of a source row.
struct MatchKey {
    std::string appColumn;
    std::string sourceColumn;
    bool text = false;  // compared as a quoted string; otherwise as the integer (NULL reads 0)
};

// App columns derived rather than copied, set after the copy.
enum class Fill {
    None,
    Cliente,         // the neighbourhood's name, id_interno, fantasia and the app key
    ZeroItemCodigo,  // the app numbers its price list items itself: codigo is written as 0
};

// How the source rows are marked in the ERP once carried over.
enum class Mark {
    None,
    SourceRow,  // the row's own table, by its key: sincronizado = "S"
    ByCodigo,   // `markTable` by the source's codigo: sincronizado = "S"
    Cliente,    // cliente: id_internet takes the app key, sincronizado = 1
};

// What a refused write or marker reports in the monitor log.
enum class FailureText {
    Database,  // the database's own message
    Fixed,     // a fixed text naming the table (and the row, for a write)
};

// Everything an export chooses per table, as data; TableExport and ChunkExport do the rest.
struct TableSource {
    std::string sourceSql;  // selection on the ERP
    // The rows carried over already (marker set), or every row of a table compared whole; what
    // --verify compares with the app. Empty for a table the app rebuilds (the receivables).
    std::string carriedSql;
    std::vector<std::string> madeUp;  // source columns made up as the selection reads (a time stamp)
    std::string appTable;             // table written in the app
    std::vector<MatchKey> match;      // finds the app row to update (or to withdraw)
    std::string clearSql;             // run on the app before the first row; empty for none
    std::vector<std::string> skip;    // source columns the copy leaves out (exact names)
    Fill fill = Fill::None;
    Mark mark = Mark::None;
    std::string markTable;            // table of a ByCodigo marker
    std::string markKind;             // names the row in a fixed marker failure ("produto", "cliente")
    bool withdrawHidden = false;      // rows whose mostrarnoapp is not "S" are deleted from the app
    bool receivables = false;         // rows go to financeiro, insert only
    std::string newRowsWhenPositive;  // an app column a new app row needs above 0; others only update
    FailureText writeFailure = FailureText::Database;
    FailureText markFailure = FailureText::Database;

    // How the source is read: by `chunkKey` in key order; whole and cut into chunks when a join may
    // repeat a key; streamed when there is no key (a grouped selection).
    std::string chunkKey;
    bool wholeSource = false;
    bool orderedKeys = false;  // the selection comes ordered by its key's integer columns (grouped)
    // Compared whole every cycle (not only its pending rows): only the rows of key ranges whose
    // checksums differ from the app's are exported (see ChangedRanges).
    bool comparedByRanges = false;
};

// The choices of a table-mode export of `tabela` (the name the cycle passes).
TableSource tableSource(const std::string& tabela);
// The choices of a photo-mode export of `tabela`.
TableSource photoSource(const std::string& tabela);

}  // namespace synchub::outbound

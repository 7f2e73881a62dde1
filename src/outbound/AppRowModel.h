#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/Connection.h"
#include "outbound/ChunkKeys.h"
#include "outbound/TableSource.h"

namespace synchub::outbound {

// The app rows of a chunk as the export leaves them: each counterpart as the app holds it and with
// what the export sets on it, and the new rows. From it come the chunk's app statements: new rows
// in multi-row INSERTs, changed rows updated by key, withdrawn rows deleted; unchanged rows cost
// nothing.
class AppRowModel {
  public:
    AppRowModel(db::Connection& app, const TableSource& source, const db::ResultSet& rows,
                const ChunkKeys& keys);

    // Takes the app counterparts of the chunk's written keys (what the counterpart query read).
    void setCounterparts(db::ResultSet found);
    // The copy and the derived columns of source row `r` onto its counterpart or a new app row;
    // `bairro` is the neighbourhood's name of a customer.
    void apply(std::size_t r, const std::string& bairro);

    // The app statements, in the order they run; `updates` tells which are updates by key.
    struct Statements {
        std::vector<std::string> sql;
        std::vector<bool> isUpdate;
        bool readsKeys = false;  // the last one reads the new customers' generated keys
    };
    Statements statements();
    // Takes what the key-reading statement returned (codigo, id_interno).
    void setGeneratedKeys(const db::ResultSet& keys);

    // The app codigo of the customer row of key text `key` after the write.
    std::int64_t appCodigo(const std::string& key) const;
    // The source rows written into each app row, by key text.
    const std::map<std::string, std::vector<std::size_t>>& rowsOf() const { return m_rowsOf; }
    // Source rows whose app counterpart already held their values.
    std::size_t unchanged() const { return m_unchanged; }

  private:
    struct AppRow {
        bool isNew = true;
        db::Row original;
        db::Row values;
        std::vector<bool> assigned;
        std::int64_t sourceCodigo = 0;  // the last source row written into it
        bool listed = false;            // in m_order already
    };
    void assign(AppRow& app, std::string_view name, const db::Value& value);
    bool anyGeneratedKey() const;

    db::Connection& m_app;
    const TableSource& m_source;
    const db::ResultSet& m_rows;
    const ChunkKeys& m_keys;
    std::vector<db::Field> m_fields;
    db::ColumnMap m_columns;
    std::unordered_map<std::string, AppRow> m_model;
    std::vector<std::string> m_order;                       // keys of m_model in the order their rows came
    std::vector<std::optional<std::size_t>> m_copyTargets;  // app column of each source column
    std::map<std::string, std::vector<std::size_t>> m_rowsOf;
    std::unordered_map<std::int64_t, std::int64_t> m_generated;  // id_interno -> new app codigo
    std::size_t m_unchanged = 0;
};

}  // namespace synchub::outbound

#pragma once

#include <cstddef>
#include <string>

#include "db/Connection.h"
#include "outbound/ChunkReader.h"
#include "outbound/TableSource.h"

namespace synchub::outbound {

// The source of one export, read before its step runs, on an ERP session and a thread of its own:
// for a selection the ERP takes long to begin answering (the stock, grouped whole), whose wait then
// passes while the steps before it work. Its chunks wait, at most two, until the export takes them.
class SourceReadAhead {
  public:
    SourceReadAhead(db::Connection& session, std::string tabela, std::size_t lote);
    // Stops the reading and closes the session.
    ~SourceReadAhead();
    SourceReadAhead(const SourceReadAhead&) = delete;
    SourceReadAhead& operator=(const SourceReadAhead&) = delete;

    const std::string& tabela() const { return m_tabela; }
    ChunkReader& reader() { return m_reader; }

  private:
    db::Connection& m_session;
    std::string m_tabela;
    TableSource m_source;
    ChunkReader m_reader;
};

}  // namespace synchub::outbound

#include "outbound/SourceReadAhead.h"

#include <utility>

#include "outbound/SourceChunks.h"

namespace synchub::outbound {

SourceReadAhead::SourceReadAhead(db::Connection& session, std::string tabela, std::size_t lote)
    : m_session(session),
      m_tabela(std::move(tabela)),
      m_source(tableSource(m_tabela)),
      m_reader(session, [this, lote](db::Connection& con, const ChunkReader::Emit& emit) {
          // The server holds the answer until the export takes it, perhaps longer than it would
          // wait for a reader by default.
          con.execute("set session net_write_timeout = greatest(@@session.net_write_timeout, 3600)");
          readChunks(m_source, m_tabela, con, lote, emit);
      }) {}

SourceReadAhead::~SourceReadAhead() {
    m_reader.stop();
    m_session.disconnect();
}

}  // namespace synchub::outbound

#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "db/Connection.h"

namespace synchub::outbound {

// Reads a source's chunks ahead, on a connection of its own and a thread of its own, while the
// caller writes the chunks before them: reading the ERP and writing the app overlap. At most
// `depth` chunks wait, so memory stays bounded by the chunk size.
class ChunkReader {
  public:
    using Emit = std::function<void(db::ResultSet&)>;
    // `read` runs on the reader's thread with `connection` and hands each chunk to its Emit,
    // which takes the chunk's rows (the columns stay).
    using Read = std::function<void(db::Connection& connection, const Emit& emit)>;

    ChunkReader(db::Connection& connection, Read read, std::size_t depth = 2);
    // Stops the reading (a chunk being read is read to its end) and waits for the thread.
    ~ChunkReader();
    void stop();
    ChunkReader(const ChunkReader&) = delete;
    ChunkReader& operator=(const ChunkReader&) = delete;

    // The next chunk, nothing after the last one. A failure of the reading is thrown here, where
    // the reading in line would have met it.
    std::optional<db::ResultSet> next();

  private:
    struct Stopped {};
    void emit(db::ResultSet& chunk);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<db::ResultSet> m_chunks;
    std::size_t m_depth;
    bool m_done = false;
    bool m_stop = false;
    std::exception_ptr m_failure;
    std::thread m_thread;
};

}  // namespace synchub::outbound

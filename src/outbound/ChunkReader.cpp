/*
 * Overlaps reading and writing: a thread of its own runs `read`, and each chunk it emits joins a
 * queue that holds at most `depth` chunks, while next() hands them out in order. Both sides share
 * one mutex and condition variable. stop() sets a flag that makes the next emit throw Stopped,
 * which unwinds `read` quietly. Any other failure is kept and thrown by next() once the queued
 * chunks are gone.
 */
#include "outbound/ChunkReader.h"

#include <utility>

namespace synchub::outbound {

ChunkReader::ChunkReader(db::Connection& connection, Read read, std::size_t depth) : m_depth(depth) {
    // `connection` is captured by reference, so it must outlive the reader.
    m_thread = std::thread([this, &connection, read = std::move(read)] {
        std::exception_ptr failure;
        try {
            read(connection, [this](db::ResultSet& chunk) { emit(chunk); });
        } catch (const Stopped&) {
        } catch (...) {
            failure = std::current_exception();
        }
        // m_done is set only after the last emit returns, so next() never reports the end while a
        // chunk is still on its way.
        const std::lock_guard lock(m_mutex);
        m_failure = failure;
        m_done = true;
        m_changed.notify_all();
    });
}

ChunkReader::~ChunkReader() {
    stop();
}

void ChunkReader::stop() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
        m_changed.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
}

void ChunkReader::emit(db::ResultSet& chunk) {
    std::unique_lock lock(m_mutex);
    // The reader blocks while `depth` chunks wait, until next() takes one or stop() is called.
    m_changed.wait(lock, [&] { return m_stop || m_chunks.size() < m_depth; });
    if (m_stop)
        throw Stopped{};
    // The rows are moved out and the chunk's rows left empty, so `read` can fill the same chunk
    // again.
    m_chunks.push_back(db::ResultSet{chunk.fields, chunk.columns, std::move(chunk.rows), chunk.bytes});
    chunk.rows.clear();
    m_changed.notify_all();
}

std::optional<db::ResultSet> ChunkReader::next() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return !m_chunks.empty() || m_done; });
    // Queued chunks are handed out before a failure or the end is reported.
    if (!m_chunks.empty()) {
        db::ResultSet chunk = std::move(m_chunks.front());
        m_chunks.pop_front();
        m_changed.notify_all();
        return chunk;
    }
    if (m_failure)
        std::rethrow_exception(m_failure);
    return std::nullopt;
}

}  // namespace synchub::outbound

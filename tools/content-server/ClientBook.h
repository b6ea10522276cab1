// What one client (one peer address) holds at the content server's request gate (GuardedServer.h), and
// what a request takes from its client's share and the gate's bounds until it is done: a place among the
// answers under way, and the bytes of a complete request until its worker is done with them. Books are
// made on the gate's thread; their atomics follow requests onto the workers and answers until they are
// done, and whoever holds a place or the bytes last gives them back.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tunavo::content {

struct ClientBook {
    std::atomic<size_t> answers{0};  // requests past their head and answers under way
    std::atomic<uint64_t> held{0};   // bytes of complete requests not yet done with
    uint64_t bytesThisTurn = 0;      // the gate's thread: held and gathering, as counted this turn
};

// A place among the answers under way, in all and for one client, from a request's head until its answer
// is done.
class AnswerSlot {
public:
    AnswerSlot(std::shared_ptr<ClientBook> book, std::atomic<size_t>& total)
        : m_book(std::move(book)), m_total(total) {
        ++m_book->answers;
        ++m_total;
    }
    ~AnswerSlot() {
        --m_book->answers;
        --m_total;
    }
    AnswerSlot(const AnswerSlot&) = delete;
    AnswerSlot& operator=(const AnswerSlot&) = delete;

private:
    std::shared_ptr<ClientBook> m_book;
    std::atomic<size_t>& m_total;
};

// The bytes a complete request counts against the gate's bound and its client's share, from the moment it
// is complete until its worker is done with them.
class HeldBytes {
public:
    HeldBytes(std::shared_ptr<ClientBook> book, std::atomic<uint64_t>& total, uint64_t bytes)
        : m_book(std::move(book)), m_total(total), m_bytes(bytes) {
        m_book->held += m_bytes;
        m_total += m_bytes;
    }
    ~HeldBytes() {
        m_book->held -= m_bytes;
        m_total -= m_bytes;
    }
    HeldBytes(const HeldBytes&) = delete;
    HeldBytes& operator=(const HeldBytes&) = delete;

private:
    std::shared_ptr<ClientBook> m_book;
    std::atomic<uint64_t>& m_total;
    uint64_t m_bytes;
};

}  // namespace tunavo::content

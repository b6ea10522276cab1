// What one client (one peer address) holds at the content server's request gate (GuardedServer.h), and
// what a request takes from its client's share and the gate's bounds until it is done: an answer place,
// from its head until its answer is taken; the memory of a complete request until its worker is done with
// it; the disk its body takes. Books are made on the gate's thread; their atomics follow requests onto the
// workers and answers until they are done, and whoever holds a place, the memory or the disk last gives
// them back.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

namespace tunavo::content {

class AnswerSlot;

struct ClientBook {
    std::atomic<size_t> answers{0};  // answer places held
    std::atomic<uint64_t> held{0};   // bytes in memory of complete requests not yet done with
    std::atomic<uint64_t> disk{0};   // disk taken by bodies, from their head until their worker is done
    uint64_t bytesThisTurn = 0;      // the gate's thread: held and gathering, as counted this turn
    std::mutex placesMutex;
    std::list<AnswerSlot*> places;  // the places held, the oldest first
};

// An answer place, in all and for one client, from a request's head until its answer is done. The gate
// may take it back for a client holding less than its fair share (giveBackOldest): the count is given back
// at once, and whoever holds the place ends its connection when it next looks (givenUp).
class AnswerSlot {
public:
    AnswerSlot(std::shared_ptr<ClientBook> book, std::atomic<size_t>& total)
        : m_book(std::move(book)), m_total(total) {
        std::lock_guard lock(m_book->placesMutex);
        m_place = m_book->places.insert(m_book->places.end(), this);
        ++m_book->answers;
        ++m_total;
    }
    ~AnswerSlot() {
        std::lock_guard lock(m_book->placesMutex);
        if (!m_givenUp) giveBackLocked();
    }
    AnswerSlot(const AnswerSlot&) = delete;
    AnswerSlot& operator=(const AnswerSlot&) = delete;

    // Whether the gate took the place back for another client: its connection is to end.
    bool givenUp() const { return m_givenUp; }

    // Takes back the oldest place of a client for another; false when it holds none.
    static bool giveBackOldest(ClientBook& book) {
        std::lock_guard lock(book.placesMutex);
        if (book.places.empty()) return false;
        book.places.front()->giveBackLocked();
        return true;
    }

private:
    void giveBackLocked() {
        m_book->places.erase(m_place);
        m_givenUp = true;
        --m_book->answers;
        --m_total;
    }

    std::shared_ptr<ClientBook> m_book;
    std::atomic<size_t>& m_total;
    std::list<AnswerSlot*>::iterator m_place;
    std::atomic<bool> m_givenUp{false};
};

// Bytes a request counts against a bound of the gate and its client's share (the memory of a complete
// request, the disk of a body), from the moment it takes them until it is done with them.
class HeldBytes {
public:
    HeldBytes(std::shared_ptr<ClientBook> book, std::atomic<uint64_t> ClientBook::*share,
              std::atomic<uint64_t>& total, uint64_t bytes)
        : m_book(std::move(book)), m_share(share), m_total(total), m_bytes(bytes) {
        (*m_book).*m_share += m_bytes;
        m_total += m_bytes;
    }
    ~HeldBytes() {
        (*m_book).*m_share -= m_bytes;
        m_total -= m_bytes;
    }
    HeldBytes(const HeldBytes&) = delete;
    HeldBytes& operator=(const HeldBytes&) = delete;

private:
    std::shared_ptr<ClientBook> m_book;
    std::atomic<uint64_t> ClientBook::*m_share;
    std::atomic<uint64_t>& m_total;
    uint64_t m_bytes;
};

}  // namespace tunavo::content

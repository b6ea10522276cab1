// The fixed-size lock-free queue on which the render side hands messages to the main thread. Posting never
// blocks and never allocates: a full queue drops the message and counts it. Any number of posting threads,
// one draining thread (the main thread).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kit {

template <class Message, size_t Capacity>
class RenderMessageQueue {
    static_assert((Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");

public:
    RenderMessageQueue() {
        for (size_t i = 0; i < Capacity; ++i) m_cells[i].sequence.store(i, std::memory_order_relaxed);
    }

    // Any thread; never blocks. False (and one more drop counted) when the queue is full.
    bool post(const Message& message) {
        size_t position = m_tail.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = m_cells[position & (Capacity - 1)];
            const size_t sequence = cell.sequence.load(std::memory_order_acquire);
            const intptr_t difference = intptr_t(sequence) - intptr_t(position);
            if (difference == 0) {
                if (m_tail.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    cell.message = message;
                    cell.sequence.store(position + 1, std::memory_order_release);
                    return true;
                }
            } else if (difference < 0) {
                m_dropped.fetch_add(1, std::memory_order_relaxed);
                return false;
            } else {
                position = m_tail.load(std::memory_order_relaxed);
            }
        }
    }

    // The draining thread only.
    bool pop(Message& message) {
        const size_t position = m_head.load(std::memory_order_relaxed);
        Cell& cell = m_cells[position & (Capacity - 1)];
        const size_t sequence = cell.sequence.load(std::memory_order_acquire);
        if (intptr_t(sequence) - intptr_t(position + 1) < 0) return false;
        message = cell.message;
        cell.sequence.store(position + Capacity, std::memory_order_release);
        m_head.store(position + 1, std::memory_order_relaxed);
        return true;
    }

    bool empty() const {
        const size_t position = m_head.load(std::memory_order_relaxed);
        return m_cells[position & (Capacity - 1)].sequence.load(std::memory_order_acquire) != position + 1;
    }

    uint64_t dropped() const { return m_dropped.load(std::memory_order_relaxed); }

private:
    struct Cell {
        std::atomic<size_t> sequence{0};
        Message message{};
    };
    std::array<Cell, Capacity> m_cells;
    alignas(64) std::atomic<size_t> m_tail{0};
    alignas(64) std::atomic<size_t> m_head{0};
    std::atomic<uint64_t> m_dropped{0};
};

}  // namespace kit

#pragma once

#include <atomic>

/** Raises an atomic to value if value is larger, with a compare-and-swap loop, so that a reader
    may take the value by exchange with 0 at any moment. Lock-free; safe on the mixer thread. */
template <typename Number>
void raiseAtomic (std::atomic<Number>& target, Number value) noexcept
{
    Number current = target.load();
    while (value > current && ! target.compare_exchange_weak (current, value))
    {
    }
}

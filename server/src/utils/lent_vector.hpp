#pragma once
// A vector lent out for one pass and given back with its capacity, so that a pass repeated on every
// tick allocates nothing once it has seen its largest list. That matters beyond the allocation
// itself: the broadcast frees many small blocks at the end of each tick, and the next large request
// the heap serves makes it sort all of them back first.
//
// The lent vector starts empty. A pass that runs again inside itself (a handler that starts the same
// pass) finds nothing to borrow and works on a fresh vector of its own; the larger of the two is
// kept. `Tag` tells the lenders apart, one per kind of pass.
//
//   struct PawnsToPlan {};
//   LentVector<EntityHandle, PawnsToPlan> waiting;
//   world.store.each<Job>([&](EntityHandle pawn, const Job&) { waiting->push_back(pawn); });

#include <utility>
#include <vector>

template <class T, class Tag>
class LentVector {
public:
    LentVector() : items_(std::move(kept())) {
        kept() = {};
        items_.clear();
    }
    ~LentVector() {
        items_.clear();
        if (items_.capacity() > kept().capacity()) kept() = std::move(items_);
    }
    LentVector(const LentVector&) = delete;
    LentVector& operator=(const LentVector&) = delete;

    std::vector<T>& operator*() { return items_; }
    std::vector<T>* operator->() { return &items_; }

private:
    // One kept vector per thread: the worlds of one thread run one pass at a time.
    static std::vector<T>& kept() {
        thread_local std::vector<T> vector;
        return vector;
    }

    std::vector<T> items_;
};

#pragma once
// The line limiters of the entities that wrote limited lines lately (GameWorld::line_limiter), with
// what lets the once-a-tick sweep over them visit only the few it has something to do with.
//
// The sweep's rule for one limiter: an entity that is gone reports all it held back and its limiter
// is forgotten; an idle limiter is forgotten; any other reports what came due and is kept. The counts
// are written in the hash map's order, and forgetting changes where later limiters land in it, so the
// map stays the one container and the sweep's order stays its order.
//
// A limiter the sweep kept runs a second and has nothing due, and the rule leaves it exactly so until
// that second ends, it writes a line, or its entity goes. So the sweep looks only at the limiters
// written to since the last sweep, those whose second has ended (kept in order of their ends), and
// those of the entities the caller names as maybe gone; when more than one of them has a count to
// report (their order is the map's), when the clock went back, or after any other walk, it walks the
// whole map as before.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <queue>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/limits.hpp"
#include "entity_handle.hpp"
#include "log.hpp"

class LineLimiters {
public:
    using Limiter = logging::LineLimiter;
    using Clock = Limiter::Clock;

    // The entity's limiter, made on first use with the log's rate of lines an entity may write again
    // and again (a colonist's walk that finds no path), or with `per_second` lines a second.
    Limiter& of(EntityHandle entity) { return get(entity, base::limits::kLogLinesPerSecond); }
    Limiter& get(EntityHandle entity, std::size_t per_second) {
        written_.push_back(entity);
        return map_.try_emplace(entity, per_second).first->second;
    }
    void erase(EntityHandle entity) { map_.erase(entity); }
    void clear() {
        map_.clear();
        written_.clear();
        ends_ = {};
        last_sweep_ = Clock::time_point{};
        trusted_ = true;
    }

    std::size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }
    bool contains(EntityHandle entity) const { return map_.contains(entity); }
    // f(entity, limiter) for every limiter, in the map's order.
    template <class F>
    void each(F&& f) const {
        for (const auto& [entity, limiter] : map_) f(entity, limiter);
    }

    // Calls keep(entity, limiter) for every limiter, in the map's order, and forgets those for which
    // it returns false. The next sweep() walks the whole map again.
    template <class F>
    void walk(F&& keep) {
        for (auto it = map_.begin(); it != map_.end();) {
            it = keep(it->first, it->second) ? std::next(it) : map_.erase(it);
        }
        trusted_ = false;
    }

    // The sweep at `now` (see the top of this file): report(entity, count) for every count, in the
    // map's order. gone(entity) tells whether the entity is gone; every entity with a limiter for
    // which it can be true must be among `maybe_gone`.
    template <class MaybeGone, class Gone, class Report>
    void sweep(Clock::time_point now, const MaybeGone& maybe_gone, Gone&& gone, Report&& report) {
        if (!trusted_ || now < last_sweep_) return sweep_all(now, gone, report);
        last_sweep_ = now;
        looked_.swap(written_);
        written_.clear();
        while (!ends_.empty() && ends_.top().first <= now) {
            looked_.push_back(ends_.top().second);
            ends_.pop();
        }
        if (!map_.empty()) {
            for (const EntityHandle entity : maybe_gone) {
                if (map_.contains(entity)) looked_.push_back(entity);
            }
        }
        std::sort(looked_.begin(), looked_.end());
        looked_.erase(std::unique(looked_.begin(), looked_.end()), looked_.end());

        std::size_t reporting = 0;
        for (const EntityHandle entity : looked_) {
            const auto it = map_.find(entity);
            if (it == map_.end()) continue;
            Limiter copy = it->second;
            if (apply(copy, gone(entity), now).count > 0 && ++reporting > 1) return sweep_all(now, gone, report);
        }
        for (const EntityHandle entity : looked_) {
            const auto it = map_.find(entity);
            if (it == map_.end()) continue;
            const Outcome outcome = apply(it->second, gone(entity), now);
            if (outcome.count > 0) report(entity, outcome.count);
            if (outcome.keep) {
                ends_.emplace(it->second.second_end(), entity);
            } else {
                map_.erase(it);
            }
        }
        looked_.clear();
    }

private:
    struct Outcome {
        std::size_t count;
        bool keep;
    };
    static Outcome apply(Limiter& lines, bool gone, Clock::time_point now) {
        if (gone) return {lines.flush(), false};
        if (lines.idle(now)) return {0, false};
        return {lines.due(now), true};
    }

    template <class Gone, class Report>
    void sweep_all(Clock::time_point now, Gone& gone, Report& report) {
        ends_ = {};
        for (auto it = map_.begin(); it != map_.end();) {
            const Outcome outcome = apply(it->second, gone(it->first), now);
            if (outcome.count > 0) report(it->first, outcome.count);
            if (outcome.keep) {
                ends_.emplace(it->second.second_end(), it->first);
                ++it;
            } else {
                it = map_.erase(it);
            }
        }
        written_.clear();
        looked_.clear();
        last_sweep_ = now;
        trusted_ = true;
    }

    using End = std::pair<Clock::time_point, EntityHandle>;

    std::unordered_map<EntityHandle, Limiter> map_;
    // Entities whose limiter was asked for since the last sweep (repeats included).
    std::vector<EntityHandle> written_;
    // When each kept limiter's second ends, earliest first; an entry whose limiter has been forgotten
    // or has started another second since is looked at for nothing.
    std::priority_queue<End, std::vector<End>, std::greater<>> ends_;
    // The sweep's list of limiters to look at, kept for its storage.
    std::vector<EntityHandle> looked_;
    Clock::time_point last_sweep_{};
    // False after a walk: the next sweep walks the whole map.
    bool trusted_ = true;
};

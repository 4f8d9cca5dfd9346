#pragma once
// A test's look at the bookkeeping GameWorld keeps private: the changed set, the queued despawns and
// exits, the id maps, the tile counts, the area index and the line limiters. Tests read them (and empty the changed set
// to start from a quiet world); the server itself only reaches them through GameWorld's operations.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "utils/string_map.hpp"
#include "world/core/area_index.hpp"
#include "world/core/game_world.hpp"
#include "world/core/id_index.hpp"
#include "world/core/tile_key.hpp"

struct WorldInternals {
    // The world's index and id maps, as const as the world they are asked of.
    template <class W>
    static auto& areas_of(W& w) {
        if constexpr (std::is_const_v<W>) return std::as_const(*w.areas_);
        else return *w.areas_;
    }
    template <class W>
    static auto& ids_of(W& w) {
        if constexpr (std::is_const_v<W>) return std::as_const(*w.ids_);
        else return *w.ids_;
    }
    template <class W>
    static auto& changed(W& w) {
        return w.changed_;
    }
    template <class W>
    static auto& pending_despawns(W& w) {
        return w.pending_despawns_;
    }
    template <class W>
    static auto& pending_area_exits(W& w) {
        return w.pending_area_exits_;
    }
    template <class W>
    static const EntityIdTable& entity_to_id(W& w) {
        return ids_of(w).table();
    }
    // The id -> entity side, read as a map (a copy of the pairs when made); erase goes to the world.
    template <class Ids>
    struct IdNames {
        Ids* ids;
        std::map<std::string, EntityHandle, std::less<>> names;
        EntityHandle at(std::string_view id) const {
            const std::optional<EntityHandle> h = ids->registered(id);
            if (!h) throw std::out_of_range(std::string(id));
            return *h;
        }
        void erase(std::string_view id) { ids->drop(id); }
        std::size_t size() const { return names.size(); }
        bool empty() const { return names.empty(); }
        bool contains(std::string_view id) const { return ids->registered(id).has_value(); }
        std::size_t count(std::string_view id) const { return ids->registered(id) ? 1 : 0; }
        auto begin() const { return names.begin(); }
        auto end() const { return names.end(); }
    };
    template <class W>
    static auto id_to_entity(W& w) {
        IdNames<std::remove_reference_t<decltype((ids_of(w)))>> out{&ids_of(w), {}};
        ids_of(w).each_name([&](std::string_view id, EntityHandle h) { out.names.emplace(std::string(id), h); });
        return out;
    }
    // The entity's slot forgets its id (the id may still name it).
    static void forget_id(GameWorld& w, EntityHandle e) { ids_of(w).forget(e); }
    // The tile counts, each area by its name.
    template <class Index>
    struct TileCounts {
        Index* index;
        std::uint32_t count(std::string_view area, std::int32_t x, std::int32_t y) const {
            return index->tile_count(area, x, y);
        }
        // The count of the tile; throws std::out_of_range when it counts nothing.
        std::uint32_t at(const TileKey& tile) const {
            const std::uint32_t n = count(tile.area, tile.x, tile.y);
            if (n == 0) throw std::out_of_range("tile counts nothing");
            return n;
        }
        std::size_t size() const { return index->tiles_.size(); }
        bool empty() const { return size() == 0; }
        void clear() { index->tiles_.clear(); }
        TileOccupancy counts() const { return index->tiles_.counts(*index->ids_); }
        // Equal counts on equal tiles (the counted sets follow from the placements).
        template <class Other>
        friend bool operator==(const TileCounts& a, const TileCounts<Other>& b) {
            return a.counts() == b.counts();
        }
    };
    template <class W>
    static auto tile_occupancy(W& w) {
        return TileCounts<std::remove_reference_t<decltype((areas_of(w)))>>{&areas_of(w)};
    }
    // One list of each area the index keeps (its members, or those with one of the indexed
    // components), read and written as a map by area name; an area whose list is empty is not in it.
    template <class Index>
    struct SetsByName {
        using Set = std::conditional_t<std::is_const_v<Index>, const AreaSet, AreaSet>;
        Index* index;
        Set& (*list)(Index&, std::size_t);

        // Holds a copy of the proxy, so that it outlives the proxy it came from.
        class iterator {
        public:
            using value_type = std::pair<const std::string&, Set&>;
            iterator(const SetsByName& sets, std::size_t at) : sets_(sets), at_(at) { skip(); }
            value_type operator*() const { return {sets_.index->ids_->name(AreaId{std::uint32_t(at_)}), sets_.at(at_)}; }
            const value_type* operator->() const {
                shown_.emplace(**this);
                return &*shown_;
            }
            iterator& operator++() {
                ++at_;
                skip();
                return *this;
            }
            friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }

        private:
            void skip() {
                while (at_ < sets_.index->areas_.size() && sets_.at(at_).empty()) ++at_;
            }
            SetsByName sets_;
            std::size_t at_;
            mutable std::optional<value_type> shown_;
        };

        Set& at(std::size_t id) const { return list(*index, id); }
        iterator begin() const { return iterator(*this, 0); }
        iterator end() const { return iterator(*this, index->areas_.size()); }
        iterator find(std::string_view area) const {
            const std::optional<AreaId> id = index->ids_->find(area);
            if (!id || id->value >= index->areas_.size() || at(id->value).empty()) return end();
            return iterator(*this, id->value);
        }
        bool contains(std::string_view area) const { return find(area) != end(); }
        std::size_t count(std::string_view area) const { return contains(area) ? 1 : 0; }
        Set& at(std::string_view area) const {
            const auto it = find(area);
            if (it == end()) throw std::out_of_range(std::string(area));
            return (*it).second;
        }
        std::size_t size() const {
            std::size_t n = 0;
            for (auto it = begin(); it != end(); ++it) ++n;
            return n;
        }
        bool empty() const { return begin() == end(); }
        // The list of the area, made (the name interned) when it has none: a bare setup.
        AreaSet& operator[](std::string_view area) const {
            const AreaId id = index->intern(area);
            index->area_entry(id);
            return at(id.value);
        }
        void clear() const {
            for (std::size_t id = 0; id < index->areas_.size(); ++id) at(id) = AreaSet{};
        }
        operator StringMap<AreaSet>() const {
            StringMap<AreaSet> out;
            for (const auto& [area, set] : *this) out.emplace(area, set);
            return out;
        }
        friend bool operator==(const SetsByName& a, const StringMap<AreaSet>& b) { return StringMap<AreaSet>(a) == b; }
    };
    template <class W>
    static auto entities_by_area(W& w) {
        using Index = std::remove_reference_t<decltype((areas_of(w)))>;
        using Sets = SetsByName<Index>;
        return Sets{&areas_of(w), [](Index& index, std::size_t id) -> typename Sets::Set& { return index.areas_[id].members; }};
    }
    template <class C, class W>
    static auto members_with_by_area(W& w) {
        using Index = std::remove_reference_t<decltype((areas_of(w)))>;
        using Sets = SetsByName<Index>;
        return Sets{&areas_of(w), [](Index& index, std::size_t id) -> typename Sets::Set& {
                        return index.areas_[id].with[area_index_of<C>];
                    }};
    }
    // The id of an area the world has placed something in; throws std::out_of_range for a name it has
    // none for.
    static AreaId area_id(const GameWorld& w, std::string_view area) {
        const std::optional<AreaId> id = areas_of(w).id_of(area);
        if (!id) throw std::out_of_range(std::string(area));
        return *id;
    }
    // The area's id, given to the name now when it has none: a bare setup of a queued exit or despawn.
    static AreaId intern_area(GameWorld& w, std::string_view area) { return areas_of(w).intern(area); }
    template <class W>
    static auto& despawn_queued(W& w) {
        return w.despawn_queued_;
    }
    // The callers that read them include world/line_limiters.hpp.
    template <class W>
    static auto& line_limiters(W& w) {
        return *w.line_limiters_;
    }
    static void tile_occupancy_inc(GameWorld& w, std::string_view area, std::int32_t x, std::int32_t y) {
        areas_of(w).count_bare(area, x, y);
    }
    static void tile_occupancy_dec(GameWorld& w, std::string_view area, std::int32_t x, std::int32_t y) {
        areas_of(w).uncount_bare(area, x, y);
    }
    static void index_placement(GameWorld& w, EntityHandle e) { w.index_placement(e); }
    static void untrack_entity_area(GameWorld& w, EntityHandle e, std::string_view area) {
        areas_of(w).untrack(e, area, w.area_indexed_held(e));
    }
    static void track_entity_area(GameWorld& w, EntityHandle e, std::string_view area) {
        areas_of(w).track(e, area, w.area_indexed_held(e));
    }
    // A component written in place with no change recorded: test setup that builds a situation by hand.
    template <class C>
    static C* edit(GameWorld& w, EntityHandle e) {
        return w.store.entities_.get<C>(e);
    }
    // The store's own insert and remove, with no mark, no record and no index: a bare setup.
    template <class C>
    static auto* insert_bare(GameWorld& w, EntityHandle e, C&& c) {
        return w.store.entities_.insert(e, std::forward<C>(c));
    }
    template <class C>
    static std::optional<C> remove_bare(GameWorld& w, EntityHandle e) {
        return w.store.entities_.remove<C>(e);
    }
    // The store's own despawn: the ids, marks and indexes keep whatever they held.
    static void despawn_bare(GameWorld& w, EntityHandle e) { w.store.entities_.despawn(e); }
    // Forgets every change mark, as a broadcast does, without sending anything.
    static void clear_changes(GameWorld& w) { w.clear_changes(); }
};

// The marked entities of the change record are exactly the set's (in any order).
inline bool operator==(const ChangeRecord& record, const EntitySet& set) {
    if (record.size() != set.size()) return false;
    for (EntityHandle e : set) {
        if (!record.contains(e)) return false;
    }
    return true;
}

#pragma once
// A tile of an area as a hash key (tile sets, budgets), and the world's table of what is counted on
// each tile: the occupancy count with the counted entities, kept per area by its AreaId.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "entity_handle.hpp"
#include "utils/area_set.hpp"
#include "world/core/area_ids.hpp"

// A tile of an area, as the key of the occupancy count.
struct TileRef {
    std::string_view area;
    std::int32_t x = 0;
    std::int32_t y = 0;
};
struct TileKey {
    std::string area;
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend bool operator==(const TileKey&, const TileKey&) = default;
};
struct TileKeyHash {
    using is_transparent = void;
    std::size_t operator()(const TileRef& t) const noexcept {
        std::size_t h = std::hash<std::string_view>{}(t.area);
        std::uint64_t xy = (std::uint64_t(std::uint32_t(t.x)) << 32) | std::uint32_t(t.y);
        xy *= 0x9e3779b97f4a7c15ull;
        return h ^ std::size_t(xy ^ (xy >> 29));
    }
    std::size_t operator()(const TileKey& t) const noexcept { return (*this)(TileRef{t.area, t.x, t.y}); }
};
struct TileKeyEq {
    using is_transparent = void;
    static TileRef ref(const TileKey& k) { return TileRef{k.area, k.x, k.y}; }
    static TileRef ref(const TileRef& r) { return r; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        TileRef ra = ref(a), rb = ref(b);
        return ra.x == rb.x && ra.y == rb.y && ra.area == rb.area;
    }
};
// Tile counts keyed by (area, x, y): the whole table as one value, for comparisons.
using TileOccupancy = std::unordered_map<TileKey, std::uint32_t, TileKeyHash, TileKeyEq>;

// A set of tiles, each (area, x, y).
using TileSet = std::unordered_set<TileKey, TileKeyHash, TileKeyEq>;

// The occupancy count of each tile and the entities counted there, kept per area: an area's tiles are
// found by its AreaId (an index into the areas), then by their coordinates alone, so no look-up hashes
// or compares the area's name per tile and one area's tiles stay together however large the world
// grows.
//
//   TileTable t;
//   t.add(e, a, 2, 3);             // count 1, counted {e} (a: the AreaId of "map_a")
//   t.count(a, 2, 3);              // 1
//   t.counted(a, 2, 3);            // the set {e}; null on a tile that counts nothing
//   t.remove(e, a, 2, 3);          // the tile's entry goes with its last count
class TileTable {
public:
    // One tile's entry: its count and the entities counted there, in ascending slot.
    struct Cell {
        std::uint32_t count = 0;
        AreaSet counted;
    };

    std::uint32_t count(AreaId area, std::int32_t x, std::int32_t y) const {
        const Cell* c = find(area, x, y);
        return c ? c->count : 0;
    }
    // The counted entities of the tile in ascending slot; null when none.
    const AreaSet* counted(AreaId area, std::int32_t x, std::int32_t y) const {
        const Cell* c = find(area, x, y);
        return c && !c->counted.empty() ? &c->counted : nullptr;
    }
    // The tile's entry, count and entities together (one look-up for both); null when it has none.
    // Valid until the table changes.
    const Cell* find(AreaId area, std::int32_t x, std::int32_t y) const {
        return area.value < areas_.size() ? areas_[area.value].find(pack(x, y)) : nullptr;
    }
private:
    class Cells;

public:
    // One area's entries, found once for a walk over many of its tiles (a zone's); empty when the area
    // has none. Valid until the table changes.
    class AreaTiles {
    public:
        const Cell* find(std::int32_t x, std::int32_t y) const { return cells_ ? cells_->find(pack(x, y)) : nullptr; }
        // Starts loading the line the tile's entry would be found on; changes nothing.
        void prefetch(std::int32_t x, std::int32_t y) const {
            if (cells_) cells_->prefetch(pack(x, y));
        }

    private:
        friend class TileTable;
        explicit AreaTiles(const Cells* cells) : cells_(cells) {}
        const Cells* cells_ = nullptr;
    };
    AreaTiles area_tiles(AreaId area) const {
        return AreaTiles(area.value < areas_.size() ? &areas_[area.value] : nullptr);
    }
    // The entries of an area that has none: what an area without an id holds.
    static AreaTiles no_tiles() { return AreaTiles(nullptr); }

    // The count and the entity, together.
    void add(EntityHandle entity, AreaId area, std::int32_t x, std::int32_t y) {
        Cell& c = cells_of(area).get_or_add(pack(x, y));
        if (c.count != UINT32_MAX) ++c.count;
        c.counted.insert(entity);
    }
    void remove(EntityHandle entity, AreaId area, std::int32_t x, std::int32_t y) {
        change(area, x, y, [&](Cell& c) {
            if (c.count > 0) --c.count;
            c.counted.erase(entity);
        });
    }
    // The count alone (a count with no entity behind it: a bare setup).
    void inc(AreaId area, std::int32_t x, std::int32_t y) {
        Cell& c = cells_of(area).get_or_add(pack(x, y));
        if (c.count != UINT32_MAX) ++c.count;
    }
    void dec(AreaId area, std::int32_t x, std::int32_t y) {
        change(area, x, y, [](Cell& c) {
            if (c.count > 0) --c.count;
        });
    }

    // How many tiles count something.
    std::size_t size() const {
        std::size_t n = 0;
        for (const Cells& cells : areas_) cells.each([&](std::uint64_t, const Cell& c) { n += c.count > 0 ? 1 : 0; });
        return n;
    }
    bool empty() const { return size() == 0; }
    void clear() { areas_.clear(); }
    // Every counted tile with its count, each area named by `ids` (the table that gave the ids).
    TileOccupancy counts(const AreaIds& ids) const {
        TileOccupancy out;
        for (std::uint32_t n = 0; n < areas_.size(); ++n) {
            const std::string& name = ids.name(AreaId{n});
            areas_[n].each([&](std::uint64_t xy, const Cell& c) {
                if (c.count > 0) out.emplace(TileKey{name, unpack_x(xy), unpack_y(xy)}, c.count);
            });
        }
        return out;
    }

private:

    // One area's entries by packed tile, in one open-addressed array (linear probing, at most 3/4
    // full): a look-up reads the line its tile hashes to, where a node map reads its bucket and then
    // each node of the chain, all of them cold in a large world.
    class Cells {
    public:
        const Cell* find(std::uint64_t key) const {
            if (slots_.empty()) return nullptr;
            for (std::size_t i = home(key);; i = (i + 1) & mask()) {
                const Slot& s = slots_[i];
                if (!s.used) return nullptr;
                if (s.key == key) return &s.cell;
            }
        }
        Cell* find(std::uint64_t key) { return const_cast<Cell*>(std::as_const(*this).find(key)); }
        void prefetch(std::uint64_t key) const {
            if (!slots_.empty()) __builtin_prefetch(&slots_[home(key)]);
        }
        Cell& get_or_add(std::uint64_t key) {
            if (Cell* c = find(key)) return *c;
            if ((used_ + 1) * 4 > slots_.size() * 3) grow();
            std::size_t i = home(key);
            while (slots_[i].used) i = (i + 1) & mask();
            slots_[i].used = true;
            slots_[i].key = key;
            ++used_;
            return slots_[i].cell;
        }
        // Removes the entry of the key, if any; the entries after it in its run move back into the hole,
        // so that every entry stays reachable from its home slot.
        void erase(std::uint64_t key) {
            if (slots_.empty()) return;
            std::size_t hole = home(key);
            while (true) {
                if (!slots_[hole].used) return;
                if (slots_[hole].key == key) break;
                hole = (hole + 1) & mask();
            }
            for (std::size_t i = (hole + 1) & mask(); slots_[i].used; i = (i + 1) & mask()) {
                const std::size_t h = home(slots_[i].key);
                // The entry may fill the hole when its home does not lie cyclically in (hole, i].
                const bool stays = hole <= i ? (hole < h && h <= i) : (hole < h || h <= i);
                if (stays) continue;
                slots_[hole] = std::move(slots_[i]);
                hole = i;
            }
            slots_[hole] = Slot{};
            --used_;
        }
        template <class F>
        void each(F&& f) const {
            for (const Slot& s : slots_)
                if (s.used) f(s.key, s.cell);
        }

    private:
        struct Slot {
            std::uint64_t key = 0;
            bool used = false;
            Cell cell;
        };
        std::size_t mask() const { return slots_.size() - 1; }
        std::size_t home(std::uint64_t key) const {
            const std::uint64_t h = key * 0x9e3779b97f4a7c15ull;
            return static_cast<std::size_t>(h ^ (h >> 31)) & mask();
        }
        void grow() {
            std::vector<Slot> old = std::move(slots_);
            slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
            used_ = 0;
            for (Slot& s : old) {
                if (s.used) get_or_add(s.key) = std::move(s.cell);
            }
        }

        std::vector<Slot> slots_;
        std::size_t used_ = 0;
    };

    static std::uint64_t pack(std::int32_t x, std::int32_t y) {
        return (std::uint64_t(std::uint32_t(x)) << 32) | std::uint32_t(y);
    }
    static std::int32_t unpack_x(std::uint64_t xy) { return std::int32_t(std::uint32_t(xy >> 32)); }
    static std::int32_t unpack_y(std::uint64_t xy) { return std::int32_t(std::uint32_t(xy)); }

    Cells& cells_of(AreaId area) {
        if (area.value >= areas_.size()) areas_.resize(std::size_t(area.value) + 1);
        return areas_[area.value];
    }
    // Applies f to the tile's entry, if any, and drops the entry once it counts nothing and holds no one.
    template <class F>
    void change(AreaId area, std::int32_t x, std::int32_t y, F&& f) {
        if (area.value >= areas_.size()) return;
        Cells& cells = areas_[area.value];
        Cell* c = cells.find(pack(x, y));
        if (!c) return;
        f(*c);
        if (c->count == 0 && c->counted.empty()) cells.erase(pack(x, y));
    }

    // By AreaId; an area none of whose tiles was ever counted may have no entry.
    std::vector<Cells> areas_;
};

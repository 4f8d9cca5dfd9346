// The view the broadcast writes from its cache of field bytes is, byte for byte, the full encode of
// the entity, for every shown entity of a played world on every tick, through area changes, deaths,
// size changes, lost components, an item changed while carried, a carrier's items changed, destroyed,
// named before they exist or renamed while the carrier is not sent, walking colonists given new paths
// (loudly, quietly, after a step or before one) or none and then one again, and a reload; and every
// view that could be served from its cached bytes is.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <boost/mp11/algorithm.hpp>
#include <gtest/gtest.h>

#include "common/played_world.hpp"
#include "common/world_internals.hpp"
#include "components.hpp"
#include "components/place.hpp"
#include "connections/connection_manager.hpp"
#include "log.hpp"
#include "server_messages.hpp"
#include "wire/encode.hpp"
#include "wire/msgpack_reader.hpp"
#include "wire/msgpack_writer.hpp"
#include "world/construction.hpp"
#include "world/core/game_world.hpp"
#include "world/core/id_index.hpp"
#include "world/item_stack.hpp"
#include "world/persistence/load.hpp"
#include "world/persistence/save.hpp"
#include "world/serialize.hpp"
#include "world/view_cache.hpp"
#include "world_fixture.hpp"

namespace {

// The bytes `write` gives a fresh writer.
template <class Write>
std::vector<std::uint8_t> encoded(Write&& write) {
    std::vector<std::uint8_t> out;
    wire::MsgpackWriter writer(out);
    write(writer);
    writer.finish();
    return out;
}

std::vector<std::uint8_t> full_view(const GameWorld& w, EntityHandle e) {
    return encoded([&](wire::MsgpackWriter& out) { world::serialize::write_entity_view(w, out, e); });
}
// What the cache's next write of the entity would give, with nothing kept.
std::vector<std::uint8_t> preview_view(const GameWorld& w, EntityHandle e) {
    return encoded([&](wire::MsgpackWriter& out) { w.view_cache().preview(out, w, e); });
}
std::vector<std::uint8_t> cached_write(GameWorld& w, EntityHandle e) {
    return encoded([&](wire::MsgpackWriter& out) { w.view_cache().write(out, w, e); });
}
// The entry's bytes as a whole view: the array header the writer puts before the fields, then them.
std::vector<std::uint8_t> entry_view(const ViewCache& cache, const ViewCache::Entry& entry) {
    return encoded([&](wire::MsgpackWriter& out) {
        out.array_header(ViewCache::kFields);
        out.raw(cache.bytes(entry));
    });
}

// What a client sees, per entity, tick to tick: its area, its Size and which components it holds.
struct Seen {
    std::string area;
    std::optional<Size> size;
    std::set<std::size_t> components;
    std::optional<std::vector<AreaStep>> path;  // the MovePath's segments
};

Seen seen_of(const GameWorld& w, EntityHandle e) {
    Seen s;
    if (const Position* p = w.store.get<Position>(e)) s.area = p->area;
    if (const Size* size = w.store.get<Size>(e)) s.size = *size;
    if (const MovePath* path = w.store.get<MovePath>(e)) s.path = path->segments;
    std::size_t i = 0;
    boost::mp11::mp_for_each<boost::mp11::mp_transform<std::type_identity, AllComponents>>([&](auto type) {
        if (w.store.has<typename decltype(type)::type>(e)) s.components.insert(i);
        ++i;
    });
    return s;
}

std::vector<EntityHandle> shown_entities(const GameWorld& w) {
    std::vector<EntityHandle> out;
    for (const auto& [area, set] : WorldInternals::entities_by_area(w)) {
        for (EntityHandle e : set) out.push_back(e);
    }
    return out;
}

// One Full delta of a state update: the entity's id and the bytes of its snapshot.
struct FullDelta {
    std::string id;
    std::vector<std::uint8_t> snapshot;
};

// Reads a text value.
std::string read_str(wire::MsgpackReader& r) {
    wire::Head head;
    std::string_view text;
    EXPECT_TRUE(r.read_head(head) && head.family == wire::Family::Str && r.read_payload(head.length, text));
    return std::string(text);
}

// The Full deltas of one encoded StateUpdate: its bytes are the envelope of an update of its area
// without deltas or events, then the deltas' array.
std::vector<FullDelta> full_deltas(const std::vector<std::uint8_t>& update) {
    std::vector<FullDelta> out;
    std::string area;
    {
        wire::MsgpackReader r(update);
        wire::Head head;
        EXPECT_TRUE(r.read_head(head) && head.family == wire::Family::Map);
        if (read_str(r) != "StateUpdate") return out;
        EXPECT_TRUE(r.read_head(head) && head.family == wire::Family::Array);
        area = read_str(r);
    }
    std::vector<std::uint8_t> envelope;
    encode_server_message_into(ServerMessage{ServerMessage::StateUpdate{area, {}}}, envelope);
    envelope.pop_back();  // the empty events array
    if (update.size() < envelope.size() || !std::equal(envelope.begin(), envelope.end(), update.begin())) {
        ADD_FAILURE() << "a state update of " << area << " in another form";
        return out;
    }
    wire::MsgpackReader r(std::span<const std::uint8_t>(update).subspan(envelope.size()));
    wire::Head head;
    EXPECT_TRUE(r.read_head(head) && head.family == wire::Family::Array);
    for (std::uint32_t i = 0; i < head.length && !r.failed(); ++i) {
        wire::Head pair, kind;
        EXPECT_TRUE(r.read_head(pair));
        const std::string id = read_str(r);
        EXPECT_TRUE(r.read_head(kind));
        if (kind.family != wire::Family::Map) {  // "Destroy"
            r.skip_after(kind);
            continue;
        }
        EXPECT_EQ(read_str(r), "Full");
        const std::size_t from = envelope.size() + r.position();
        EXPECT_TRUE(r.skip_value());
        out.push_back(FullDelta{id, std::vector<std::uint8_t>(update.begin() + std::ptrdiff_t(from),
                                                                           update.begin() + std::ptrdiff_t(envelope.size() + r.position()))});
    }
    EXPECT_FALSE(r.failed()) << (r.failed() ? r.error()->text : "");
    return out;
}

// A connection that follows every area of the world, so that every area's update reaches the test.
class Watcher {
public:
    explicit Watcher(played::PlayedWorld& played) : played_(played) {
        auto q = make_bounded_queue<OutboundItem>(kOutboundCapacity);
        played.cm.register_connection(kConn, std::move(q.first));
        inbox_.emplace(std::move(q.second));
    }
    // Joins the rooms of every area anything stands in now.
    void follow_every_area() {
        for (const auto& [area, set] : WorldInternals::entities_by_area(played_.world)) {
            if (!set.empty()) played_.cm.join_room(kConn, area);
        }
    }
    // The Full deltas of every state update sent since the last call; the other connections' queues
    // emptied as well.
    std::vector<FullDelta> take_full_deltas() {
        std::vector<FullDelta> out;
        OutboundItem item;
        while (inbox_->try_receive(item) == RecvStatus::Item) {
            const auto* bytes = std::get_if<SharedBytes>(&item);
            if (bytes == nullptr) continue;
            for (FullDelta& d : full_deltas(**bytes)) out.push_back(std::move(d));
        }
        for (auto& [conn, inbox] : played_.inbox) {
            while (inbox.try_receive(item) == RecvStatus::Item) {
            }
        }
        return out;
    }

private:
    static constexpr std::uint64_t kConn = 99;
    played::PlayedWorld& played_;
    std::optional<OutboundReceiver> inbox_;
};

struct Coverage {
    std::size_t area_changes = 0, deaths = 0, size_changes = 0, lost_components = 0;
    // A path replaced by another; a path given to an entity that had walked one before and then had none.
    std::size_t new_paths = 0, paths_given_again = 0;
    std::set<EntityHandle> walked;
};

void note_changes(const GameWorld& w, std::map<EntityHandle, Seen>& before, Coverage& coverage) {
    std::map<EntityHandle, Seen> now;
    for (EntityHandle e : shown_entities(w)) now.emplace(e, seen_of(w, e));
    for (const auto& [e, was] : before) {
        if (!w.store.alive(e)) {
            ++coverage.deaths;
            continue;
        }
        const Seen is = seen_of(w, e);
        if (!was.area.empty() && !is.area.empty() && is.area != was.area) ++coverage.area_changes;
        const auto same_size = [](const std::optional<Size>& a, const std::optional<Size>& b) {
            return a.has_value() == b.has_value() && (!a || (a->width == b->width && a->height == b->height));
        };
        if (!same_size(was.size, is.size)) ++coverage.size_changes;
        if (was.path && is.path && *was.path != *is.path) ++coverage.new_paths;
        if (!was.path && is.path && coverage.walked.contains(e)) ++coverage.paths_given_again;
        if (is.path) coverage.walked.insert(e);
        for (std::size_t c : was.components) {
            if (!is.components.contains(c)) {
                ++coverage.lost_components;
                break;
            }
        }
    }
    before = std::move(now);
}

std::optional<EntityHandle> first_of_type_in(GameWorld& w, const std::string& type, const std::string& area) {
    for (EntityHandle e : w.store.query<EntityType, Position>()) {
        if (*w.store.get<EntityType>(e) == type && w.store.get<Position>(e)->area == area) return e;
    }
    return std::nullopt;
}

// Runs one tick and checks what its broadcast wrote against the full encode, and what it served from
// the cache against the entries held before it. `written_before` holds every incarnation whose view
// was written on an earlier tick: a view is kept from its second write on.
void tick_and_check(played::PlayedWorld& played, Watcher& watcher, std::size_t& reused_total,
                    std::set<EntityHandle>& written_before) {
    GameWorld& w = played.world;
    watcher.follow_every_area();
    // Which entities, by id, held an entry before the tick.
    std::map<std::string, EntityHandle> held;
    w.ids().each([&](EntityHandle e, const std::string& id) {
        if (w.view_cache().find(e) != nullptr) held.emplace(id, e);
    });
    const ViewCache::Counts before = w.view_cache().counts();

    played.run_ticks(1);
    const std::uint64_t tick = played.tick;

    const std::vector<FullDelta> written = watcher.take_full_deltas();
    const ViewCache::Counts after = w.view_cache().counts();
    ASSERT_EQ(after.writes - before.writes, written.size()) << "every view written reached a client, tick " << tick;
    std::size_t could_reuse = 0;
    std::set<std::string> written_ids;
    std::vector<EntityHandle> written_now;
    for (const FullDelta& d : written) {
        written_ids.insert(d.id);
        const auto was = held.find(d.id);
        if (was != held.end()) ++could_reuse;
        const std::optional<EntityHandle> e = w.entity_by_id(d.id);
        if (!e) continue;  // despawned by this broadcast: sent, then removed
        if (was != held.end()) {
            EXPECT_EQ(was->second, *e);
        }
        ASSERT_EQ(d.snapshot, full_view(w, *e)) << d.id << " as sent at tick " << tick;
        const ViewCache::Entry* entry = w.view_cache().find(*e);
        if (d.snapshot.size() > ViewCache::kMaxBytes) {
            EXPECT_EQ(entry, nullptr) << d.id;
            continue;
        }
        if (written_before.contains(*e)) {
            ASSERT_NE(entry, nullptr) << d.id << " written again but not kept at tick " << tick;
        }
        if (entry != nullptr) {
            EXPECT_EQ(entry_view(w.view_cache(), *entry), d.snapshot) << d.id << " kept at tick " << tick;
        }
        written_now.push_back(*e);
    }
    written_before.insert(written_now.begin(), written_now.end());
    // Every view that could be served from its entry was.
    EXPECT_EQ(after.reused - before.reused, could_reuse) << "tick " << tick;
    reused_total += could_reuse;

    // An entry is dropped only with a change the broadcast did not send: off the map, or gone.
    for (const auto& [id, e] : held) {
        if (!w.store.alive(e) || written_ids.contains(id)) continue;
        if (w.view_cache().find(e) == nullptr) {
            EXPECT_FALSE(w.store.has<Position>(e)) << id << " lost its entry on the map at tick " << tick;
        }
    }
    // Every shown entity, written or not: the next write from its entry is its full encode.
    for (EntityHandle e : shown_entities(w)) {
        if (w.view_cache().find(e) == nullptr) continue;
        const std::string* id = w.id_of(e);
        ASSERT_EQ(preview_view(w, e), full_view(w, e)) << (id ? *id : "an entity without id") << " at tick " << tick;
    }
}

TEST(ViewCache, EveryShownEntityIsServedFromTheCacheWhenItCanBeAndWrittenAsItsFullEncodeOnEveryTick) {
    logging::Capture log;
    played::PlayedWorld played;
    GameWorld& w = played.world;
    // The fixture puts the haul's item into the colonist's inventory by hand, with no record of the
    // change: the views it cached before that are dropped.
    w.view_cache().clear();
    Watcher watcher(played);

    Coverage coverage;
    std::map<EntityHandle, Seen> before;
    note_changes(w, before, coverage);
    std::size_t reused = 0;
    std::set<EntityHandle> written_before;
    const std::uint64_t slots_reused_before = w.view_cache().counts().slots_reused;
    const std::uint64_t paths_reused_before = w.view_cache().counts().paths_reused;
    std::size_t quiet_paths = 0;

    // A carrier that nothing but this test writes, holding items off the map. Its items change while
    // it is not sent (their own changes are cleared by that tick's broadcast), so only what its entry
    // kept of them can tell that its slots are stale.
    const std::string kNotYetNamed = "an-id-naming-nothing-yet";
    EntityHandle carrier{}, counted{}, destroyed{}, again{}, swapped_item{};
    std::string counted_id, destroyed_id;
    const auto expect_carrier_quiet = [&](int step) {
        EXPECT_FALSE(w.changes().contains(carrier)) << "the carrier is not sent at step " << step;
        EXPECT_NE(w.view_cache().find(carrier), nullptr) << "the carrier holds its entry at step " << step;
    };
    // An item off the map under a chosen id, as a spawn leaves it.
    const auto new_item_named = [&](const std::string& id, EntityType type, ItemStack stack) {
        const EntityHandle item = w.store.spawn(std::move(type), stack);
        w.register_id(item, id);
        w.mark_view_changed(item, ComponentMask::all());
    };

    for (int step = 0; step < 300 && !testing::Test::HasFatalFailure(); ++step) {
        if (step == 20 || step == 120) {
            // A log carried over to the other island, and back.
            const std::string from = step == 20 ? "map_ann" : "map_bob";
            const std::string to = step == 20 ? "map_bob" : "map_ann";
            if (auto log_item = first_of_type_in(w, "Log", from)) {
                world::item_stack::place_item_at(w, *log_item, to, 3, 3);
            }
        }
        if (step == 40 || step == 140) {
            // The blueprints finished: a new footprint, the site's components gone.
            for (EntityHandle e : w.store.query<UnderConstruction, EntityType>()) world::construction::finalize_construction(w, e);
        }
        if (step == 60) {
            // A tree felled in one go, and another of a third of its size.
            if (auto tree = first_of_type_in(w, "Tree", "map_ann")) w.destroy_entity(*tree);
            if (auto tree = first_of_type_in(w, "Tree", "map_bob")) w.insert(*tree, Size{3, 1});
        }
        if (step == 80) {
            // An item picked up and changed while carried, then put down: its changes while off the
            // map are not sent, so its entry must not serve the next write.
            if (auto log_item = first_of_type_in(w, "Log", "map_bob")) {
                ASSERT_TRUE(world::item_stack::take_item_off_map(w, *log_item));
                w.patch<ItemStack>(*log_item, [](ItemStack& s) { s.count += 1; });
                played.run_ticks(1);
                watcher.take_full_deltas();
                world::item_stack::place_item_at(w, *log_item, "map_bob", 4, 4);
            }
        }
        if (step == 90) {
            // Two items, and the carrier naming them.
            std::tie(counted, counted_id) = w.spawn_off_map(EntityType{"Log"}, ItemStack{2, 10}, Perishable{900});
            std::tie(destroyed, destroyed_id) = w.spawn_off_map(EntityType{"Stone"}, ItemStack{1, 5});
            carrier = w.spawn_raw(Position{2, 2, "map_ann"}, Inventory{{counted_id, destroyed_id}, 5}).first;
        }
        if (step == 91) {
            // The carrier written a second time, so that its view is kept from here on.
            w.mark_view_changed(carrier, ComponentMask{});
        }
        if (step == 94 || step == 100 || step == 106 || step == 110 || step == 112) {
            // The carrier sent for a change that is not its Inventory: its slots may be copied only
            // when nothing they show changed.
            w.mark_view_changed(carrier, ComponentMask{});
        }
        if (step == 92) {
            // An item's stack grows on a tick its carrier is not sent.
            ASSERT_TRUE(w.patch<ItemStack>(counted, [](ItemStack& s) { s.count += 3; }));
            expect_carrier_quiet(step);
        }
        if (step == 96) {
            // The carrier names an id that names nothing.
            w.patch<Inventory>(carrier, [&](Inventory& inv) { inv.items.push_back(kNotYetNamed); });
        }
        if (step == 98) {
            // The id that named nothing now names an item.
            new_item_named(kNotYetNamed, EntityType{"Plank"}, ItemStack{6, 20});
            expect_carrier_quiet(step);
        }
        if (step == 102) {
            // An item destroyed and gone from the store at once, its store slot taken by a new item:
            // the carrier's slot names nothing.
            w.destroy_entity(destroyed);
            w.despawn_now(destroyed);
            again = w.spawn_off_map(EntityType{"Stone"}, ItemStack{4, 5}).first;
            ASSERT_EQ(again.index, destroyed.index);
            expect_carrier_quiet(step);
        }
        if (step == 104) {
            // The new item registered under the old id.
            w.register_id(again, destroyed_id);
            expect_carrier_quiet(step);
        }
        if (step == 108) {
            // Another live item takes the id of one the carrier names.
            new_item_named(counted_id, EntityType{"Log"}, ItemStack{9, 10});
            expect_carrier_quiet(step);
        }
        if (step == 114) {
            // The carrier's view changes length before its slots: they are copied to a new place,
            // and so is what its entry kept of their items.
            ASSERT_NE(w.insert(carrier, Size{2, 2}), nullptr);
        }
        if (step == 116) {
            // Then an item it names grows on a tick it is not sent.
            const std::optional<EntityHandle> named = w.entity_by_id(counted_id);
            ASSERT_TRUE(named);
            ASSERT_TRUE(w.patch<ItemStack>(*named, [](ItemStack& s) { s.count -= 1; }));
            expect_carrier_quiet(step);
        }
        if (step == 118 || step == 124) w.mark_view_changed(carrier, ComponentMask{});
        if (step == 120) {
            // One item swapped for another just like it: the slots keep their length, and the entry
            // must follow the new item.
            const auto [swapped, swapped_id] = w.spawn_off_map(EntityType{"Stone"}, ItemStack{4, 5});
            ASSERT_TRUE(w.patch<Inventory>(carrier, [&](Inventory& inv) {
                std::replace(inv.items.begin(), inv.items.end(), destroyed_id, swapped_id);
            }));
            swapped_item = swapped;
        }
        if (step == 122) {
            // The new item changes on a tick the carrier is not sent.
            ASSERT_TRUE(w.patch<ItemStack>(swapped_item, [](ItemStack& s) { s.count -= 1; }));
            expect_carrier_quiet(step);
        }
        if (step >= 150 && step < 160) {
            // The paths of the walking colonists replaced quietly by paths over the same tiles (an empty
            // segment first), right after a broadcast: their next steps must not write the segments
            // their views kept.
            for (EntityHandle pawn : w.store.query<Pawn, MovePath, ActiveTask>()) {
                if (w.view_cache().find(pawn) == nullptr) continue;
                MovePath path = *w.store.get<MovePath>(pawn);
                if (path.seg_idx >= path.segments.size()) continue;
                path.segments.insert(path.segments.begin(), AreaStep{path.segments[path.seg_idx].area, {}});
                ++path.seg_idx;
                w.insert_quietly(pawn, std::move(path));
                ++quiet_paths;
            }
        }
        if (step == 200) {
            // Saved and loaded: every handle is new, slots are used again from the start.
            ASSERT_TRUE(world::persistence::load_from_json(w, world::persistence::save_to_json(w)).ok());
            before.clear();
        }
        if (step == 200) written_before.clear();
        tick_and_check(played, watcher, reused, written_before);
        note_changes(w, before, coverage);
    }

    EXPECT_GT(reused, 0u);
    EXPECT_GT(w.view_cache().counts().slots_reused, slots_reused_before) << "no inventory's slots were copied";
    EXPECT_GT(coverage.area_changes, 0u);
    EXPECT_GT(coverage.deaths, 0u);
    EXPECT_GT(coverage.size_changes, 0u);
    EXPECT_GT(coverage.lost_components, 0u);
    EXPECT_GT(w.view_cache().counts().paths_reused, paths_reused_before) << "no stepped path was written from its kept segments";
    EXPECT_GT(coverage.new_paths, 0u);
    EXPECT_GT(coverage.paths_given_again, 0u);
    EXPECT_GT(quiet_paths, 0u);
}

// A view is kept from its second write on; dropped, it is kept again by the next write, and a new
// incarnation of the slot starts over.
TEST(ViewCache, AViewIsKeptFromItsSecondWriteOn) {
    GameWorld w = make_test_world();
    const EntityHandle e = w.store.spawn(Position{1, 1, "m"}, Inventory{{}, 5});
    w.register_id(e, "carrier");

    EXPECT_EQ(cached_write(w, e), full_view(w, e));
    EXPECT_EQ(w.view_cache().find(e), nullptr) << "a first write is not kept";
    const std::vector<std::uint8_t> second = cached_write(w, e);
    EXPECT_EQ(second, full_view(w, e));
    const ViewCache::Entry* entry = w.view_cache().find(e);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry_view(w.view_cache(), *entry), second);

    w.view_cache().forget(e);
    EXPECT_EQ(w.view_cache().find(e), nullptr);
    EXPECT_EQ(cached_write(w, e), full_view(w, e));
    EXPECT_NE(w.view_cache().find(e), nullptr) << "kept again once dropped";

    w.destroy_entity(e);
    w.despawn_now(e);
    const EntityHandle next = w.store.spawn(Position{2, 2, "m"}, Inventory{{}, 5});
    ASSERT_EQ(next.index, e.index);
    EXPECT_EQ(cached_write(w, next), full_view(w, next));
    EXPECT_EQ(w.view_cache().find(next), nullptr) << "a new incarnation's first write is not kept";
    EXPECT_EQ(w.view_cache().find(e), nullptr);
    EXPECT_EQ(cached_write(w, next), full_view(w, next));
    EXPECT_NE(w.view_cache().find(next), nullptr);
}

// Kept views stay whole while another kept view grows again and again, its old room given up and the
// kept bytes packed together now and then.
TEST(ViewCache, KeptViewsStayWholeWhileAnotherGrows) {
    GameWorld w = make_test_world();
    const EntityHandle growing = w.store.spawn(Position{1, 1, "m"}, Inventory{{}, 5});
    w.register_id(growing, "growing");
    std::vector<EntityHandle> still;
    for (int i = 0; i < 3; ++i) {
        still.push_back(w.store.spawn(Position{2 + i, 2, "m"}, Inventory{{"an-item-" + std::to_string(i)}, 5}));
        w.register_id(still.back(), "still-" + std::to_string(i));
    }
    for (int write = 0; write < 2; ++write) {
        for (EntityHandle e : still) cached_write(w, e);
        cached_write(w, growing);
    }
    for (int round = 0; round < 40; ++round) {
        w.patch<Inventory>(growing, [&](Inventory& inv) { inv.items.push_back("a-longer-item-id-" + std::to_string(round)); });
        ASSERT_EQ(cached_write(w, growing), full_view(w, growing)) << "round " << round;
        for (EntityHandle e : std::vector<EntityHandle>{still[0], still[1], still[2], growing}) {
            const ViewCache::Entry* entry = w.view_cache().find(e);
            ASSERT_NE(entry, nullptr) << "round " << round;
            EXPECT_EQ(entry_view(w.view_cache(), *entry), full_view(w, e)) << *w.id_of(e) << " round " << round;
        }
        if (round % 10 == 9) {
            // One of the still views dropped and kept again among the moved ones.
            w.view_cache().forget(still[1]);
            cached_write(w, still[1]);
        }
    }
}

// A kept portal changed in one field at a time, growing and shrinking it, the last of the view's fields
// among them: each write re-encodes that field alone between copied ones and gives the full encode.
TEST(ViewCache, OneFieldChangedAtATimeIsWrittenBetweenTheKeptOnes) {
    GameWorld w = make_test_world();
    const EntityHandle portal = w.store.spawn(Position{4, 4, "m"}, Teleporter{"m", 1, 1, "gate"},
                                              PortalLink{false}, PendingPortalOffers{});
    w.register_id(portal, "portal");
    cached_write(w, portal);
    cached_write(w, portal);
    ASSERT_NE(w.view_cache().find(portal), nullptr);

    const PortalOfferRef offer{"a-portal-somewhere-else", "a-player"};
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Step> steps{
        {"offers gain one", [&] { w.patch<PendingPortalOffers>(portal, [&](auto& o) { o.incoming.push_back(offer); }); }},
        {"position", [&] { w.patch<Position>(portal, [](Position& p) { p.x = 200; }); }},
        {"offers gain an outgoing one", [&] { w.patch<PendingPortalOffers>(portal, [&](auto& o) { o.outgoing = offer; }); }},
        {"link opens", [&] { w.patch<PortalLink>(portal, [](PortalLink& l) { l.is_open = true; }); }},
        {"offers emptied", [&] { w.patch<PendingPortalOffers>(portal, [](auto& o) { o = PendingPortalOffers{}; }); }},
        {"teleporter relabelled", [&] { w.patch<Teleporter>(portal, [](Teleporter& t) { t.label = "a longer label"; }); }},
        {"offers removed", [&] { w.remove<PendingPortalOffers>(portal); }},
        {"offers back", [&] { w.insert(portal, PendingPortalOffers{{offer, offer}, offer}); }},
    };
    for (const Step& step : steps) {
        step.change();
        const std::uint64_t reused = w.view_cache().counts().reused;
        EXPECT_EQ(cached_write(w, portal), full_view(w, portal)) << step.what;
        EXPECT_EQ(w.view_cache().counts().reused, reused + 1) << step.what << ": served from the kept view";
        const ViewCache::Entry* entry = w.view_cache().find(portal);
        ASSERT_NE(entry, nullptr) << step.what;
        EXPECT_EQ(entry_view(w.view_cache(), *entry), full_view(w, portal)) << step.what;
        w.clear_changes();
    }
}

// A view too long to keep is written whole each time and not kept; once short again it is kept.
TEST(ViewCache, AViewTooLongToKeepIsWrittenWholeAndNotKept) {
    GameWorld w = make_test_world();
    std::vector<std::string> many(ViewCache::kMaxBytes / 16, "an-item-id-long");
    const EntityHandle e = w.store.spawn(Position{1, 1, "m"}, Inventory{many, 5});
    w.register_id(e, "carrier");

    EXPECT_EQ(cached_write(w, e), full_view(w, e));
    EXPECT_EQ(w.view_cache().find(e), nullptr);

    w.patch<Inventory>(e, [](Inventory& inv) { inv.items.resize(3); });
    EXPECT_EQ(cached_write(w, e), full_view(w, e));
    EXPECT_NE(w.view_cache().find(e), nullptr);
}

// A walking pawn's path is written from the segments its view kept while only steps moved it since
// that view was written, and encoded whole after any other write of the path, whatever came between.
TEST(ViewCache, APathIsWrittenFromItsKeptSegmentsOnlyWhileStepsAloneMovedIt) {
    GameWorld w = make_test_world();
    const MovePath first{{AreaStep{"m", {{2, 1}, {3, 1}, {4, 1}}}, AreaStep{"n", {{0, 0}, {0, 1}}}}, 0, 0};
    const MovePath other = MovePath::from_single_area("m", {{1, 2}, {1, 3}});
    const EntityHandle pawn = w.store.spawn(Position{1, 1, "m"}, first);
    w.register_id(pawn, "walker");
    cached_write(w, pawn);
    cached_write(w, pawn);
    ASSERT_NE(w.view_cache().find(pawn), nullptr);
    w.clear_changes();

    const auto step = [&](std::uint64_t seg, std::uint64_t index) { ASSERT_TRUE(w.step_path(pawn, seg, index)); };
    struct Case {
        const char* what;
        std::function<void()> change;
        bool from_kept;  // the path's head copied from the kept view
    };
    const std::vector<Case> cases{
        {"a step", [&] { step(0, 1); }, true},
        {"steps into the next segment", [&] { step(0, 2), step(1, 0); }, true},
        {"indices that take more bytes", [&] { step(300, 70000); }, true},
        {"and fewer again", [&] { step(1, 1); }, true},
        {"a new path inserted quietly, then a step", [&] { w.insert_quietly(pawn, MovePath(other)), step(0, 1); }, false},
        {"a step, then a new path inserted quietly", [&] { step(0, 1), w.insert_quietly(pawn, MovePath(first)); }, false},
        {"a new path inserted quietly on a tick the pawn is not sent, then a step",
         [&] { w.insert_quietly(pawn, MovePath(other)), w.clear_changes(), step(0, 1); }, false},
        {"a step of the new path", [&] { step(1, 0); }, true},
        {"the segments patched, then a step",
         [&] { w.patch<MovePath>(pawn, [](MovePath& p) { p.segments[0].steps.push_back({1, 4}); }), step(0, 2); }, false},
        {"a step", [&] { step(0, 3); }, true},
        {"the path removed quietly and the pawn sent", [&] { w.remove_quietly<MovePath>(pawn), w.mark_view_changed(pawn, {}); }, false},
        {"the pawn sent without a path", [&] { w.mark_view_changed(pawn, ComponentMask{}); }, false},
        {"the path given again, then a step", [&] { w.insert(pawn, MovePath(first)), step(0, 1); }, false},
        {"a step", [&] { step(0, 2); }, true},
        {"the view grows before the path, and a step", [&] { w.insert(pawn, Size{2, 2}), step(1, 0); }, true},
        {"and after it, and a step", [&] { w.insert(pawn, Vitality{}), step(1, 1); }, true},
        {"the indices patched to where a step would put them", [&] { w.patch<MovePath>(pawn, [](MovePath& p) { p.step_idx = 0; }); }, false},
        {"the path patched quietly, then a step",
         [&] { w.patch_quietly<MovePath>(pawn, [](MovePath& p) { p.segments[1].area = "a-longer-area-name"; }), step(1, 0); },
         false},
        {"every component marked, then a step", [&] { w.mark_view_changed(pawn, ComponentMask::all()), step(0, 1); }, false},
        {"a step", [&] { step(0, 2); }, true},
    };
    for (const Case& c : cases) {
        c.change();
        const std::uint64_t reused = w.view_cache().counts().reused;
        const std::uint64_t paths_reused = w.view_cache().counts().paths_reused;
        ASSERT_TRUE(w.changes().contains(pawn)) << c.what;
        EXPECT_EQ(preview_view(w, pawn), full_view(w, pawn)) << c.what;
        EXPECT_EQ(cached_write(w, pawn), full_view(w, pawn)) << c.what;
        EXPECT_EQ(w.view_cache().counts().reused, reused + 1) << c.what << ": served from the kept view";
        EXPECT_EQ(w.view_cache().counts().paths_reused, paths_reused + (c.from_kept ? 1 : 0)) << c.what;
        const ViewCache::Entry* entry = w.view_cache().find(pawn);
        ASSERT_NE(entry, nullptr) << c.what;
        EXPECT_EQ(entry_view(w.view_cache(), *entry), full_view(w, pawn)) << c.what;
        w.clear_changes();
    }

    // A view dropped, or a reload, writes the path whole: the next write keeps it again.
    step(0, 1);
    w.view_cache().forget(pawn);
    const std::uint64_t paths_reused = w.view_cache().counts().paths_reused;
    EXPECT_EQ(cached_write(w, pawn), full_view(w, pawn));
    w.clear_changes();
    step(0, 2);
    EXPECT_EQ(cached_write(w, pawn), full_view(w, pawn));
    EXPECT_EQ(w.view_cache().counts().paths_reused, paths_reused + 1) << "kept again from the whole write";
}

}  // namespace

/*
 * Sends editing commands through process_message as connection 1 and compares the exact replies
 * with the expected ones, then looks at what each command left behind in the world. The trail of a
 * command is read from four places: the component store, the set of changed entities, the list of
 * pending despawns and the captured log. The acting player is whatever id cm.players binds to
 * connection 1, so tests rebind or erase that entry to act as somebody else. Tests that check the
 * changed set empty it after their spawns, so that it holds the commands' marks alone. Build area
 * resolution and map name cleaning are called directly, as tables of cases.
 */
#include "base/metrics.hpp"
#include "common/world_internals.hpp"
#include "commands/save.hpp"
#include "commands/commands.hpp"

#include "base/bounded_queue.hpp"
#include "commands_fixture.hpp"
#include "components/buildings.hpp"
#include "components/designation.hpp"
#include "components/jobs.hpp"
#include "components/pawn.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "components/zone.hpp"
#include "log.hpp"
#include "registry/registry.hpp"
#include "text_escape.hpp"
#include "world/cartographer.hpp"
#include "world/core/game_world.hpp"
#include "jobs/clear_job.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Crop can be planted but not built, and Shed can be built and has an interior, so one registry
// reaches the planting path, the blueprint path and the refusal to construct a plant.
Registry registry_with_crop() {
    Registry r;
    EntityDef crop;
    crop.id = "Crop";
    crop.display_name = "Crop";
    crop.render = RenderDef{1, 1, 1};
    crop.plantable = PlantableDef{{}, 30.0, false};
    r.entities.emplace(crop.id, crop);
    EntityDef shed;
    shed.id = "Shed";
    shed.display_name = "Shed";
    shed.render = RenderDef{1, 1, 1};
    // Assigned first because the next two lines reach into it with the arrow operator.
    shed.buildable = BuildableDef{};
    shed.buildable->creates_interior = true;
    // With a 4 by 4 interior the valid door coordinates run from 0 to 3, which the construction
    // test relies on for its corner door and its default door.
    shed.buildable->interior_size = U32Pair{4, 4};
    r.entities.emplace(shed.id, shed);
    return r;
}

// Every test starts with a fresh world in which ann and bob each own a map but nobody owns a
// positioned entity, and in which connection 1 has joined no room. A test that needs a home area
// or a subscription has to set it up itself.
class EditingTest : public testing::Test {
protected:
    // The fixed seed makes the world's random sequence the same in every run. The player binding
    // is written straight into the manager, so no Connect command is processed first.
    EditingTest() : world(registry_with_crop(), Events{}, ChaCha12::from_seed_u64(9)) {
        rx = register_client(cm, 1);
        cm.players[1] = "ann";
        world.cartographer().insert_map(Carte{"map_ann", {}, 10, 10, "", std::string("ann")});
        world.cartographer().insert_map(Carte{"map_bob", {}, 10, 10, "", std::string("bob")});
    }

    // Takes everything queued for connection 1, so the result holds the replies to this one
    // command, plus any room broadcast that reaches the connection. Nothing is left over for the
    // next call.
    std::vector<ServerMessage> run(ClientMessage::Value message) {
        commands::process_message(1, ClientMessage{std::move(message)}, world, cm, saves, metrics);
        return take_all(rx);
    }
    // Compared as a whole vector, so a match means exactly one reply with exactly this text.
    static std::vector<ServerMessage> error(std::string text) { return {ServerMessage::Error{std::move(text)}}; }
    // Most successful edits here answer with silence; an unexpected message would make this
    // comparison fail.
    static std::vector<ServerMessage> none() { return {}; }

    GameWorld world;
    ConnectionManager cm;
    base::metrics::MetricsState metrics;
    // Needed only as an argument of process_message, since no test in this group sends a save
    // request.
    commands::SaveService saves{commands::no_save_folder()};
    // The receiving end of connection 1's queue, which run() drains.
    OutboundReceiver rx;
};

// Covers the order of the refusals, the replacing of an existing designation, and the default,
// overwriting and removal of a leisure tag.
TEST_F(EditingTest, DesignationAndLeisureTags) {
    // The tree has no Owner, so any player may designate or tag it, while the second entity is
    // reserved for bob.
    auto [tree, tree_id] = world.spawn_raw(Position{1, 1, "map_ann"});
    auto [bobs, bobs_id] = world.spawn_raw(Position{2, 1, "map_ann"}, Owner{"bob"});
    WorldInternals::changed(world).clear();
    // These log lines show the first eight characters of an entity id.
    const std::string tree_short = tree_id.substr(0, 8);

    EXPECT_EQ(run(ClientMessage::CreateDesignation{"nope", "Chop"}), error("Entity not found"));
    // The ownership test comes before the kind.
    EXPECT_EQ(run(ClientMessage::CreateDesignation{bobs_id, "bogus"}), error("Not owner of target entity"));
    // Kind names are case sensitive: 'harvest' is refused here and 'Harvest' is accepted below.
    EXPECT_EQ(run(ClientMessage::CreateDesignation{tree_id, "harvest"}), error("Unknown designation kind 'harvest'"));
    EXPECT_FALSE(world.store.has<Designated>(tree));
    // Capturing starts after the refusals, so the list checked at the end belongs to the commands
    // from here on.
    logging::Capture cap;
    EXPECT_EQ(run(ClientMessage::CreateDesignation{tree_id, "Harvest"}), none());
    EXPECT_EQ(*world.store.get<Designated>(tree), (Designated{DesignationKind::Harvest, "ann"}));
    cm.players[1] = "cat";  // another player replaces kind and owner on an unowned entity
    EXPECT_EQ(run(ClientMessage::CreateDesignation{tree_id, "Mine"}), none());
    EXPECT_EQ(*world.store.get<Designated>(tree), (Designated{DesignationKind::Mine, "cat"}));

    // A tag sent without a quality gets 1.0, and a second tag overwrites the first instead of
    // being refused.
    EXPECT_EQ(run(ClientMessage::TagLeisure{tree_id, std::nullopt}), none());
    EXPECT_EQ(world.store.get<LeisureItem>(tree)->quality, 1.0);
    EXPECT_EQ(run(ClientMessage::TagLeisure{tree_id, 2.5}), none());
    EXPECT_EQ(world.store.get<LeisureItem>(tree)->quality, 2.5);
    // The requester is cat by now, who is not bob either.
    EXPECT_EQ(run(ClientMessage::TagLeisure{bobs_id, 2.5}), error("Not owner of target entity"));
    EXPECT_EQ(run(ClientMessage::UntagLeisure{tree_id}), none());
    EXPECT_FALSE(world.store.has<LeisureItem>(tree));
    EXPECT_EQ(run(ClientMessage::UntagLeisure{tree_id}), none());  // nothing to remove: still fine
    // Six accepted commands give six lines, including the second removal that found nothing to
    // remove. The refused tag on bob's entity adds none, and a quality of 1.0 is written as 1.
    EXPECT_EQ(cap.lines(), (Lines{"[game] Designation 'Harvest' on '" + tree_short + "'",
                                  "[game] Designation 'Mine' on '" + tree_short + "'",
                                  "[game] LeisureItem (quality 1) on '" + tree_short + "'",
                                  "[game] LeisureItem (quality 2.5) on '" + tree_short + "'",
                                  "[game] LeisureItem removed from '" + tree_short + "'",
                                  "[game] LeisureItem removed from '" + tree_short + "'"}));
    // Bob's entity was only the target of refused commands, so it must not be marked.
    EXPECT_EQ(WorldInternals::changed(world), EntitySet{tree});
}

// A refused quality must neither overwrite an existing tag nor create a new one, hence one tagged
// and one plain entity.
TEST_F(EditingTest, LeisureQualityMustBeFinite) {
    auto [tagged, tagged_id] = world.spawn_raw(Position{1, 1, "map_ann"}, LeisureItem{4.0});
    auto [plain, plain_id] = world.spawn_raw(Position{2, 1, "map_ann"});
    WorldInternals::changed(world).clear();
    logging::Capture cap;
    // NaN and both infinities are tried separately because a plain range comparison can let one of
    // them through: NaN compares false with every bound.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(run(ClientMessage::TagLeisure{tagged_id, bad}), error("Leisure quality must be a finite number"));
        EXPECT_EQ(run(ClientMessage::TagLeisure{plain_id, bad}), error("Leisure quality must be a finite number"));
    }
    EXPECT_EQ(world.store.get<LeisureItem>(tagged)->quality, 4.0);
    EXPECT_FALSE(world.store.has<LeisureItem>(plain));
    // A refusal leaves no change mark and no log line, so nothing downstream sees the attempt.
    EXPECT_TRUE(WorldInternals::changed(world).empty());
    EXPECT_TRUE(cap.lines().empty());
    // The largest finite qualities are still accepted.
    EXPECT_EQ(run(ClientMessage::TagLeisure{plain_id, -std::numeric_limits<double>::max()}), none());
    // The accepted value is the most negative finite double, which shows that only finiteness is
    // tested, not sign or size.
    EXPECT_EQ(world.store.get<LeisureItem>(plain)->quality, -std::numeric_limits<double>::max());
}

// Calls the resolver directly with a player id, so the connection needs no player binding; only
// its rooms and the world's contents matter.
TEST_F(EditingTest, BuildAreaResolution) {
    // One row gives the requester, the requested area and the rooms joined, with an empty area
    // standing for the player's home.
    struct Case {
        const char* name;
        std::string player;
        std::string area;
        std::vector<std::string> rooms;
        // Both alternatives have the same type, so the index alone tells success from failure.
        // That is why the rows construct it with in_place_index: a bare string would be ambiguous.
        std::variant<std::string, std::string> expected;  // index 0: area, 1: error text
    };
    // Gives bob a home: an owned entity with a position on map_bob. Ann and cat own no such entity
    // in this test.
    auto [pawn, pawn_id] = world.spawn_raw(Position{1, 1, "map_bob"}, Owner{"bob"});
    const std::string subscribe = "Subscribe to that area before building (use GoToArea / SubscribeToArea)";
    // Membership of a room does not stand in for the map: the third row has joined map_none and is
    // still told that the area is unknown. The home row needs no room at all.
    const std::vector<Case> cases = {
        {"joined map", "ann", "map_ann", {"map_ann"}, std::variant<std::string, std::string>(std::in_place_index<0>, "map_ann")},
        {"not joined", "ann", "map_ann", {"map_bob"}, std::variant<std::string, std::string>(std::in_place_index<1>, subscribe)},
        {"room but no map", "ann", "map_none", {"map_none"},
         std::variant<std::string, std::string>(std::in_place_index<1>, "Unknown area 'map_none'")},
        {"home of a player with a positioned entity, no room needed", "bob", "", {},
         std::variant<std::string, std::string>(std::in_place_index<0>, "map_bob")},
        {"no home", "cat", "", {"map_ann"},
         std::variant<std::string, std::string>(std::in_place_index<1>, "No home area for player")},
    };
    for (const auto& c : cases) {
        // A new manager for each case keeps the rooms of one row from satisfying the next.
        ConnectionManager local;
        for (const auto& room : c.rooms) local.rooms[room].insert(1);
        auto r = commands::resolve_build_area(world, local, 1, c.player, c.area);
        if (c.expected.index() == 0) {
            // Asserted before value() is read, because a failed result holds no value; the same
            // guard protects error() below.
            ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
            EXPECT_EQ(r.value(), std::get<0>(c.expected)) << c.name;
        } else {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error(), std::get<1>(c.expected)) << c.name;
        }
    }
}

// Follows zones and planting sites from the area check to removal, with the home area tried both
// before and after the player has one.
TEST_F(EditingTest, ZonesAndPlantings) {
    EXPECT_EQ(run(ClientMessage::CreateZone{"map_ann", 1, 2, 3, 4, ZoneType::Stockpile, false}),
              error("Subscribe to that area before building (use GoToArea / SubscribeToArea)"));
    // Owning the map is not enough for a home: a player owns nothing positioned yet.
    EXPECT_EQ(run(ClientMessage::CreateZone{"", 1, 2, 3, 4, ZoneType::Harvest, false}), error("No home area for player"));
    // The two refused requests must not have left a half-made zone behind.
    EXPECT_TRUE(world.store.query<Zone>().empty());
    // This entity is what turns map_ann into ann's home; the map's ownership was already there and
    // did not suffice.
    world.spawn_raw(Position{0, 0, "map_ann"}, Owner{"ann"});
    // The empty area is the player's home (where ann's entity stands), with no room joined.
    EXPECT_EQ(run(ClientMessage::CreateZone{"", 1, 2, 3, 4, ZoneType::Harvest, false}), none());
    auto home_zones = world.store.query<Zone>();
    ASSERT_EQ(home_zones.size(), 1u);
    EXPECT_EQ(world.store.get<Position>(home_zones[0])->area, "map_ann");
    // The first zone is taken out completely and the despawn list emptied, so that the later query
    // finds one zone and the final check counts one despawn.
    world.destroy_entity(home_zones[0]);
    world.despawn_now(home_zones[0]);
    WorldInternals::pending_despawns(world).clear();
    // From here on the area is named explicitly, which needs the subscription that the home area
    // did not.
    cm.join_room(1, "map_ann");
    // A width of 0 is accepted and stored as it is, neither refused nor raised to 1.
    EXPECT_EQ(run(ClientMessage::CreateZone{"map_ann", 1, 2, 0, 4, ZoneType::Stockpile, true}), none());
    auto zones = world.store.query<Zone>();
    ASSERT_EQ(zones.size(), 1u);
    // Copied now, while the zone is certain to exist, for the removal and the log check below.
    const std::string zone_id = *world.id_of(zones[0]);
    EXPECT_EQ(world.store.get<Zone>(zones[0])->width, 0u);
    EXPECT_EQ(world.store.get<Owner>(zones[0])->id, "ann");

    // Weed is absent from the registry, which holds only Crop and Shed.
    EXPECT_EQ(run(ClientMessage::CreatePlanting{"map_ann", "Weed", 3, 3}), error("Unknown plant: Weed"));
    EXPECT_EQ(run(ClientMessage::CreatePlanting{"map_ann", "Crop", 3, 3}), none());
    auto sites = world.store.query<BeingPlanted>();
    ASSERT_EQ(sites.size(), 1u);

    // RemoveZone: owner test first, then the zone test.
    auto [bob_pawn, bob_pawn_id] = world.spawn_raw(Position{5, 5, "map_ann"}, Owner{"bob"}, Pawn{});
    // Neither pawn is a zone. Bob's is refused for its owner and ann's for its kind, which pins
    // the order of the two tests.
    auto [ann_pawn, ann_pawn_id] = world.spawn_raw(Position{6, 5, "map_ann"}, Owner{"ann"}, Pawn{});
    EXPECT_EQ(run(ClientMessage::RemoveZone{"nope"}), error("Entity not found"));
    EXPECT_EQ(run(ClientMessage::RemoveZone{bob_pawn_id}), error("Not your zone"));
    EXPECT_EQ(run(ClientMessage::RemoveZone{ann_pawn_id}), error("Not a zone"));
    logging::Capture cap;
    EXPECT_EQ(run(ClientMessage::RemoveZone{zone_id}), none());
    EXPECT_EQ(cap.lines(), Lines{"[game] Zone '" + zone_id.substr(0, 8) + "' removed by player 'ann'"});
    // Removing a zone queues its despawn, and the entry carries the full id while the log shows
    // the short one.
    ASSERT_EQ(WorldInternals::pending_despawns(world).size(), 1u);
    EXPECT_EQ(WorldInternals::pending_despawns(world)[0].id, zone_id);
}

// Every refusal comes before anything is placed, and the sequence of requests shows which check is
// reached first.
TEST_F(EditingTest, CreateConstructionResolvesTheAreaThenPlaces) {
    // A 4 by 4 grid with no cell set and the door at (0, 0), a corner of the Shed's interior.
    const InteriorLayout bad_door{{{false, false, false, false}, {false, false, false, false},
                                   {false, false, false, false}, {false, false, false, false}},
                                  0, 0};
    // The map's existence is tested before the subscription: neither area is joined here, yet the
    // two requests get different errors.
    EXPECT_EQ(run(ClientMessage::CreateConstruction{"map_none", "Shed", 1, 1, std::nullopt}),
              error("Unknown area 'map_none'"));
    EXPECT_EQ(run(ClientMessage::CreateConstruction{"map_ann", "Shed", 1, 1, std::nullopt}),
              error("Subscribe to that area before building (use GoToArea / SubscribeToArea)"));
    // Rebinding the connection is enough to act as a player without a home.
    cm.players[1] = "cat";  // owns nothing anywhere
    EXPECT_EQ(run(ClientMessage::CreateConstruction{"", "Shed", 1, 1, std::nullopt}), error("No home area for player"));
    cm.players[1] = "ann";
    world.spawn_raw(Position{0, 0, "map_ann"}, Owner{"ann"});  // ann's home
    // The area is resolved before the building is looked at.
    EXPECT_EQ(run(ClientMessage::CreateConstruction{"map_bob", "Nope", 1, 1, std::nullopt}),
              error("Subscribe to that area before building (use GoToArea / SubscribeToArea)"));
    // The home area resolves without a joined room, so this request and the next two get as far as
    // the building checks.
    EXPECT_EQ(run(ClientMessage::CreateConstruction{"", "Nope", 1, 1, std::nullopt}), error("Unknown buildable: Nope"));
    // Crop is known to the registry, so it gets a message of its own instead of the one for an
    // unknown name.
    EXPECT_EQ(run(ClientMessage::CreateConstruction{"", "Crop", 1, 1, std::nullopt}),
              error("'Crop' is planted via the plant menu, not construction"));
    EXPECT_EQ(run(ClientMessage::CreateConstruction{"", "Shed", 1, 1, bad_door}),
              error("interior door cannot be on a map corner"));
    // None of the refusals above may leave a blueprint.
    EXPECT_TRUE(world.store.query<UnderConstruction>().empty());

    // The map belongs to bob, and ann may still build there once she has joined its room; the
    // blueprint is hers, not the map owner's.
    cm.join_room(1, "map_bob");
    logging::Capture cap;
    EXPECT_EQ(run(ClientMessage::CreateConstruction{"map_bob", "Shed", 2, 3, std::nullopt}), none());
    EXPECT_EQ(cap.lines(), Lines{"[game] Blueprint 'Shed' placed at (2,3) in 'map_bob'"});
    const auto blueprints = world.store.query<UnderConstruction>();
    ASSERT_EQ(blueprints.size(), 1u);
    EXPECT_EQ(*world.store.get<Position>(blueprints[0]), (Position{2, 3, "map_bob"}));
    EXPECT_EQ(world.store.get<Owner>(blueprints[0])->id, "ann");
    // No layout was sent, yet the blueprint carries one. Its door lies in row 3, the last of the
    // rows 0 to 3.
    EXPECT_EQ(world.store.get<InteriorLayout>(blueprints[0])->door_y, 3u);
    EXPECT_TRUE(WorldInternals::changed(world).contains(blueprints[0]));
}

// Cancelling a site must free each pawn working on it and leave the workers of other sites alone.
TEST_F(EditingTest, CancelSitesClearTheirWorkers) {
    auto [blueprint, blueprint_id] = world.spawn_raw(Position{1, 1, "map_ann"}, Owner{"ann"}, UnderConstruction{});
    auto [site, site_id] = world.spawn_raw(Position{2, 1, "map_ann"}, Owner{"ann"}, BeingPlanted{});
    // Has no Owner, and is refused like another player's site: cancelling needs an owner that
    // matches, unlike designating.
    auto [orphan, orphan_id] = world.spawn_raw(Position{3, 1, "map_ann"}, UnderConstruction{});
    auto [w1, w1_id] = world.spawn_raw(Position{4, 1, "map_ann"}, Pawn{});
    jobs::reserve(world, blueprint, w1);  // the worker holding the blueprint releases it
    auto [w2, w2_id] = world.spawn_raw(Position{5, 1, "map_ann"}, Pawn{});
    auto [other, other_id] = world.spawn_raw(Position{6, 1, "map_ann"}, Pawn{});
    // Two pawns work on the blueprint and only w1 holds the reservation, so w2 is found through
    // the target in its job. The third pawn works on the planting site.
    world.insert(w1, Job{JobType::Construct, 2, job_data::Construction{blueprint, {}}, {}});
    // A task in progress has to go together with the job, or the pawn would keep walking to a site
    // that is gone.
    world.insert(w1, ActiveTask{task::MoveTo{1, 2, "map_ann"}, 0});
    world.insert(w2, Job{JobType::Construct, 1, job_data::Construction{blueprint, {}}, {}});
    world.insert(other, Job{JobType::Plant, 1, job_data::Planting{site, {}}, {}});

    EXPECT_EQ(run(ClientMessage::CancelConstruction{"nope"}), error("Entity not found"));
    // Each cancel command accepts its own kind of site only, even when ann owns the target.
    EXPECT_EQ(run(ClientMessage::CancelConstruction{site_id}), error("Not under construction"));
    EXPECT_EQ(run(ClientMessage::CancelConstruction{orphan_id}), error("Not your construction"));
    EXPECT_EQ(run(ClientMessage::CancelPlanting{blueprint_id}), error("Not being planted"));
    logging::Capture cap;
    EXPECT_EQ(run(ClientMessage::CancelConstruction{blueprint_id}), none());
    EXPECT_FALSE(world.store.has<Job>(w1));
    EXPECT_FALSE(world.store.has<ActiveTask>(w1));
    EXPECT_FALSE(world.store.has<Job>(w2));
    EXPECT_FALSE(world.store.has<Reserved>(blueprint));
    // Still employed, because its job targets the planting site; cancelling that site below
    // releases it.
    EXPECT_TRUE(world.store.has<Job>(other));
    EXPECT_EQ(run(ClientMessage::CancelPlanting{site_id}), none());
    EXPECT_FALSE(world.store.has<Job>(other));
    // These lines carry the full entity ids, unlike the shortened ones for designations and zones.
    EXPECT_EQ(cap.lines(), (Lines{"[game] Construction '" + blueprint_id + "' cancelled by 'ann'",
                                  "[game] Planting '" + site_id + "' cancelled by 'ann'"}));
    // Both sites wait for despawn in the order in which they were cancelled.
    ASSERT_EQ(WorldInternals::pending_despawns(world).size(), 2u);
    EXPECT_EQ(WorldInternals::pending_despawns(world)[0].id, blueprint_id);
    EXPECT_EQ(WorldInternals::pending_despawns(world)[1].id, site_id);
}

// Resuming removes the suspension from the entity, without a reply or a log line.
TEST_F(EditingTest, ResumeSuspendedWork) {
    auto [mine, mine_id] = world.spawn_raw(Position{1, 1, "map_ann"}, Owner{"ann"}, SuspendedWorkOrder{5, "blocked"});
    auto [theirs, theirs_id] = world.spawn_raw(Position{2, 1, "map_ann"}, Owner{"bob"}, SuspendedWorkOrder{5, "x"});
    auto [idle, idle_id] = world.spawn_raw(Position{3, 1, "map_ann"}, Owner{"bob"});
    WorldInternals::changed(world).clear();
    // The idle entity belongs to bob, yet the answer is about the missing suspension, so that test
    // comes before the one for the owner.
    EXPECT_EQ(run(ClientMessage::ResumeSuspendedWork{idle_id}), error("Nothing suspended here"));
    EXPECT_EQ(run(ClientMessage::ResumeSuspendedWork{theirs_id}), error("Not your work order"));
    logging::Capture cap;
    EXPECT_EQ(run(ClientMessage::ResumeSuspendedWork{mine_id}), none());
    EXPECT_TRUE(cap.lines().empty());
    EXPECT_FALSE(world.store.has<SuspendedWorkOrder>(mine));
    EXPECT_TRUE(world.store.has<SuspendedWorkOrder>(theirs));
    // The change mark is the sole notice of the resumed work, and the two refused targets have
    // none.
    EXPECT_EQ(WorldInternals::changed(world), EntitySet{mine});
}

// Without a binding a request is not turned away as such; it acts as the player with the empty id.
TEST_F(EditingTest, BeforeConnectThePlayerIdIsEmpty) {
    cm.players.erase(1);
    auto [tree, tree_id] = world.spawn_raw(Position{1, 1, "map_ann"});
    auto [mine, mine_id] = world.spawn_raw(Position{2, 1, "map_ann"}, Owner{"ann"}, Zone{});
    EXPECT_EQ(run(ClientMessage::CreateDesignation{tree_id, "Haul"}), none());
    // An unowned entity accepts the designation, and the empty id is recorded as its owner.
    EXPECT_EQ(world.store.get<Designated>(tree)->owner_id, "");
    // The empty id matches no named owner, so ann's entity is closed even to the connection that
    // was hers.
    EXPECT_EQ(run(ClientMessage::CreateDesignation{mine_id, "Haul"}), error("Not owner of target entity"));
    EXPECT_EQ(run(ClientMessage::RemoveZone{mine_id}), error("Not your zone"));
}

// Pins the order of the cleaning steps: control characters are dropped, white space is collapsed
// and trimmed, and only then is the name cut to 30 characters.
TEST(CleanMapName, Table) {
    const std::string thirty(30, 'a');
    // Thirty two-byte characters make 60 bytes, so a limit counted in bytes would cut this name in
    // half.
    const std::string two_byte_30 = [] {
        std::string s;
        for (int i = 0; i < 30; ++i) s += "\xc3\xa9";
        return s;
    }();
    // Some literals are split because a hex escape takes in every hex digit after it: without the
    // split, the b after \xa0 would become part of the escape.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  My\tnew   island ", "Mynew island"},  // the tab is dropped before white space is collapsed
        {"Home", "Home"},
        {" \t\n\x01 ", ""},
        {"", ""},
        {"a\xc2\xa0" "b\xe3\x80\x80" "c\xe2\x80\x83" "d", "a b c d"},  // NBSP, ideographic and em spaces
        {"x\xc2\x85y", "xy"},                                  // U+0085 is a control character
        {thirty + "b", thirty},                                 // 31 letters: the first 30
        {thirty + " more", thirty},
        {std::string(29, 'a') + " bc", std::string(29, 'a') + " "},  // the cut can leave a trailing space
        {two_byte_30, two_byte_30},                             // counted in characters, not bytes
        {two_byte_30 + "\xc3\xa9", two_byte_30},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(commands::clean_map_name(in), out) << testing::PrintToString(in);
    // Removes DEL, U+009F and U+001F, and nothing else from the text.
    EXPECT_EQ(commands::strip_control_chars("a\x7f\xc2\x9f" "b\x1f"), "ab");
}

// A rename changes the map, relabels the portals that lead to it and tells everyone in the map's
// room.
TEST_F(EditingTest, RenameOwnedMap) {
    // Both portals stand on map_bob, and only this one leads to map_ann. What counts for
    // relabelling is the destination, not the place.
    auto [portal, portal_id] = world.spawn_raw(Position{1, 1, "map_bob"}, Teleporter{"map_ann", 2, 2, "old label"});
    auto [elsewhere, elsewhere_id] = world.spawn_raw(Position{2, 1, "map_bob"}, Teleporter{"map_bob", 1, 1, "stay"});
    WorldInternals::changed(world).clear();
    // A watcher of the map's room (not the requester).
    auto wq = make_bounded_queue<OutboundItem>(kOutboundCapacity);
    // The manager takes over the sending half, and the test reads the watcher's copy from the
    // receiving half.
    cm.register_connection(2, std::move(wq.first));
    cm.join_room(2, "map_ann");
    // The requester joins too, so it gets the broadcast in addition to its own Ok.
    cm.join_room(1, "map_ann");

    // The name is cleaned and tested before the map is looked up: this one is empty after
    // cleaning, and the missing map goes unmentioned.
    EXPECT_EQ(run(ClientMessage::RenameOwnedMap{"map_none", "  \t "}), error("Map name cannot be empty"));
    EXPECT_EQ(run(ClientMessage::RenameOwnedMap{"map_none", "Name"}), error("Area 'map_none' not found"));
    EXPECT_EQ(run(ClientMessage::RenameOwnedMap{"map_bob", "Mine now"}), error("You do not own this map"));
    // A map without an owner can be renamed by nobody, in contrast to unowned entities, which
    // anybody may designate.
    world.cartographer().insert_map(Carte{"map_wild", {}, 1, 1, "", std::nullopt});
    EXPECT_EQ(run(ClientMessage::RenameOwnedMap{"map_wild", "Mine"}), error("You do not own this map"));

    // The tab goes first, then the three spaces left between the words become one, which gives
    // 'Sunny Shore'.
    auto got = run(ClientMessage::RenameOwnedMap{"map_ann", "  Sunny\t   Shore "});
    const ServerMessage meta = ServerMessage::MapMetaUpdated{"map_ann", "Sunny Shore", std::string("ann")};
    EXPECT_EQ(got, (std::vector<ServerMessage>{ServerMessage::Ok{}, meta}));  // Ok first, then the room's copy
    OutboundItem item;
    ASSERT_EQ(wq.second.try_receive(item), RecvStatus::Item);
    EXPECT_EQ(std::get<ServerMessage>(item), meta);
    EXPECT_EQ(world.cartographer().get_map("map_ann")->display_name, "Sunny Shore");
    EXPECT_EQ(world.store.get<Teleporter>(portal)->label, "Go to Sunny Shore");
    EXPECT_EQ(world.store.get<Teleporter>(elsewhere)->label, "stay");
    // The rename marks the relabelled portal alone, not the one that leads elsewhere.
    EXPECT_EQ(WorldInternals::changed(world), EntitySet{portal});

    // Renaming refuses an unbound connection outright, where designating goes on with the empty
    // id.
    cm.players.erase(1);
    EXPECT_EQ(run(ClientMessage::RenameOwnedMap{"map_ann", "x"}), error("Not connected"));
}

}  // namespace

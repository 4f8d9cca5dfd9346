#pragma once
// Names the world for headers that only pass it by reference, without including world/core/game_world.hpp
// (and everything it brings).

struct GameWorld;

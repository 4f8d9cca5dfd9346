// Start-up cost of the registry: loading the bundled data directory, and reading one entity file.
// Run from the build directory (the build links data/ beside the binaries), or pass the data
// directory in VOSKEL_DATA_DIR.

#include "registry/registry.hpp"
#include "registry/toml_record_reader.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

std::string data_dir() {
    const char* dir = std::getenv("VOSKEL_DATA_DIR");
    return dir != nullptr && *dir != '\0' ? dir : "data";
}

void BM_LoadBundledData(benchmark::State& state) {
    const std::string dir = data_dir();
    for (auto _ : state) {
        auto registry = Registry::try_load(dir);
        if (!registry) {
            state.SkipWithError(registry.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(registry->entities.size());
    }
}
BENCHMARK(BM_LoadBundledData)->Unit(benchmark::kMicrosecond);

const char* const kPlant =
    "id = \"AppleTree\"\n"
    "display_name = \"Apple Tree\"\n"
    "sprite = [0, 12]\n"
    "render = { width = 1, height = 1, layer = 3 }\n"
    "plantable = { requirements = [{ type = \"AppleSeed\", count = 1 }], work_required = 60.0 }\n"
    "growable = { max = 20.0, growth_sprites = [[0, 12], [1, 12], [2, 12], [3, 12]], post_harvest_stage = 3 }\n"
    "harvestable = { work_required = 40 }\n"
    "harvest_yields = [{ type = \"Apple\", count = 3 }, { type = \"AppleSeed\", count = 1, chance = 0.3 }]\n"
    "choppable = { work_required = 150 }\n"
    "chop_yields = [{ type = \"Log\", count = 3 }]\n";

void BM_ReadEntityDef(benchmark::State& state) {
    for (auto _ : state) {
        auto def = registry::read_entity_def_text(kPlant);
        benchmark::DoNotOptimize(def.ok());
    }
}
BENCHMARK(BM_ReadEntityDef)->Unit(benchmark::kMicrosecond);

}  // namespace

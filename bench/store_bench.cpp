// The settings store: parsing and writing a hive of many values.
#include "platform/store.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Times a settings hive as text, parsed and serialized in memory, and on disk, one value written
// through the store. The benchmarks share one generated hive: a single key holding Setting0 as "2:
// 0", Setting1 as "2: 1" and so on. The text benchmarks take the number of values as their
// argument; the disk one fixes it at 100.
platform::StoreKey HiveWith(int values) {
  platform::StoreKey root;
  platform::StoreKey* key = root.CreateKey("Software\\Tolvane\\Orbiqua 3D Screensaver");
  for (int i = 0; i < values; ++i) {
    key->SetValue("Setting" + std::to_string(i), platform::StoreValue::String("2: " + std::to_string(i)));
  }
  return root;
}

void BM_StoreParse(benchmark::State& state) {
  const std::string text = platform::SerializeStore(HiveWith(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    // A new root per pass keeps a parse from meeting the last one's values; its construction and
    // destruction are timed too.
    platform::StoreKey root;
    std::string error;
    benchmark::DoNotOptimize(platform::ParseStoreText(text, &root, &error));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_StoreParse)->Arg(100)->Arg(2000);

void BM_StoreSerialize(benchmark::State& state) {
  const platform::StoreKey root = HiveWith(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(platform::SerializeStore(root));
}
BENCHMARK(BM_StoreSerialize)->Arg(100)->Arg(2000);

// One whole transaction (lock, read, change, write, sync, rename) on a hive of 100 values.
void BM_StoreWriteValue(benchmark::State& state) {
  // A writable array, since mkdtemp replaces the X's in place.
  char tmpl[] = "/tmp/orbiqua-store-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  platform::Store store(std::string(tmpl) + "/store");
  store.Update(platform::RootKey::kLocalMachine, "", [](platform::StoreKey& root) {
    root = HiveWith(100);
    return true;
  });
  int i = 0;
  for (auto _ : state) {
    // Alternates "2: 0" and "2: 1", so each write differs from the one before.
    store.WriteValue(platform::RootKey::kLocalMachine, "Software\\Tolvane\\Orbiqua 3D Screensaver", "MusicInWallpaper",
                     platform::StoreValue::String("2: " + std::to_string(i++ % 2)));
  }
  std::filesystem::remove_all(tmpl);
}
BENCHMARK(BM_StoreWriteValue)->Unit(benchmark::kMillisecond);

}  // namespace

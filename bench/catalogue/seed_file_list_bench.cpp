// The seed-file catalogue at 25,000, 50,000 and 100,000 records: loading "../dat/seedfiles.dat",
// saving it and copying the loaded files, each beside a reference that does the same file or
// memory work plainly (reading the lines and checking each media file and seed index record;
// writing the same bytes; copying the same records). The complexity fit shows that each grows
// linearly with the number of records.
#include "platform/logging/log.h"
#include "tessera/catalogue/seed_file_list.h"
#include "tessera/core/seed_host_app.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string hex40(std::uint64_t n, char pad) {
  char text[41];
  std::snprintf(text, sizeof text, "%c%c%c%c%036llX", pad, pad, pad, pad, static_cast<unsigned long long>(n));
  return text;
}

// An install tree whose bin/ is the working directory, with `records` media files (empty: the
// catalogue only checks that they exist), their seed index records and the catalogue file.
class Tree {
 public:
  explicit Tree(int records) {
    std::string pattern = (fs::temp_directory_path() / "kx-catalogue-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    for (const char* sub : {"bin", "conf", "dat", "sysfile", "media"}) fs::create_directories(root_ / sub);
    std::ofstream(root_ / "conf/seedhost.conf") << "system.file.path=../sysfile/\n";
    std::ofstream(root_ / "conf/log.properties")
        << "log4cplus.rootLogger=ERROR, N\nlog4cplus.appender.N=log4cplus::NullAppender\n";
    std::string catalogue;
    for (int i = 0; i < records; ++i) {
      const std::string media = (root_ / "media" / ("film-" + std::to_string(i) + ".rmvb")).string();
      ::close(::open(media.c_str(), O_WRONLY | O_CREAT, 0644));
      std::string index = media + ".idx";
      for (char& c : index) {
        if (c == '/') c = '_';
      }
      std::ofstream(root_ / "sysfile" / index) << "## DO NOT MODIFY THIS FILE!!\nmid=1\nbuf_adv=\nvod_length=3600\n";
      catalogue += "666{|}" + hex40(i, 'C') + "{|}" + hex40(i, 'D') + "{|}" + media + "{|}" +
                   std::to_string(700000000 + i) + "{|}000{|}1{|}3600\n";
      paths_.push_back(media);
      indexes_.push_back((root_ / "sysfile" / index).string());
    }
    std::ofstream(root_ / "dat/seedfiles.dat") << catalogue;
    bytes_ = catalogue.size();
  }
  ~Tree() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Makes this tree the program's folder and settings.
  void enter() const {
    fs::current_path(root_ / "bin");
    kxlog::configure("../conf/log.properties");
    SeedHostApp::instance().set_config_file_name("../conf/seedhost.conf");
    SeedHostApp::instance().load_conf();
  }

  const std::vector<std::string>& paths() const { return paths_; }
  const std::vector<std::string>& indexes() const { return indexes_; }
  std::size_t bytes() const { return bytes_; }

 private:
  fs::path root_;
  std::vector<std::string> paths_;
  std::vector<std::string> indexes_;
  std::size_t bytes_ = 0;
};

// One tree per size, made on first use and kept for the run.
Tree& tree(int records) {
  static std::map<int, std::unique_ptr<Tree>> trees;
  auto& t = trees[records];
  if (!t) {
    t = std::make_unique<Tree>(records);
    t->enter();
    // The first load adds each record's play URL, as records the service wrote already hold;
    // later loads then measure the usual start, not a one-off rewrite of every record.
    SeedFileList warm_up;
    warm_up.load_from_file();
  }
  t->enter();
  return *t;
}

void BM_Load(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  tree(n);
  for (auto _ : state) {
    SeedFileList list;
    if (!list.load_from_file() || list.size() != static_cast<std::size_t>(n)) state.SkipWithError("load failed");
    state.PauseTiming();
    list.clear();
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
  state.SetItemsProcessed(state.iterations() * n);
}

// Reading the lines and, per line, finding the media file and the seed index record and reading
// the record: the file work of a load without the catalogue.
void BM_Load_Reference(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Tree& t = tree(n);
  for (auto _ : state) {
    std::ifstream in("../dat/seedfiles.dat");
    std::string line;
    std::size_t i = 0;
    while (std::getline(in, line)) {
      struct stat st {};
      benchmark::DoNotOptimize(::stat(t.paths()[i].c_str(), &st));
      benchmark::DoNotOptimize(::stat(t.indexes()[i].c_str(), &st));
      std::ifstream index(t.indexes()[i]);
      std::string text((std::istreambuf_iterator<char>(index)), std::istreambuf_iterator<char>());
      benchmark::DoNotOptimize(text);
      ++i;
    }
  }
  state.SetComplexityN(n);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Save(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  tree(n);
  SeedFileList list;
  list.load_from_file();
  for (auto _ : state) {
    if (!list.save_seedfilelist_to_file("../dat/saved.dat")) state.SkipWithError("save failed");
  }
  state.SetComplexityN(n);
  state.SetItemsProcessed(state.iterations() * n);
}

// Writing the same bytes to a temporary file and renaming it.
void BM_Save_Reference(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  tree(n);
  std::ifstream in("../dat/seedfiles.dat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (auto _ : state) {
    std::FILE* out = std::fopen("../dat/plain.tmp", "w");
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    std::rename("../dat/plain.tmp", "../dat/plain.dat");
  }
  state.SetComplexityN(n);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_GetLoadedFiles(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  tree(n);
  SeedFileList list;
  list.load_from_file();
  std::vector<SeedFileInfo> copy;
  for (auto _ : state) {
    list.get_loaded_files(copy);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetComplexityN(n);
  state.SetItemsProcessed(state.iterations() * n);
}

// Copying the same records out of a plain vector.
void BM_GetLoadedFiles_Reference(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  tree(n);
  SeedFileList list;
  list.load_from_file();
  std::vector<SeedFileInfo> records;
  list.get_loaded_files(records);
  std::vector<SeedFileInfo> copy;
  for (auto _ : state) {
    copy = records;
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetComplexityN(n);
  state.SetItemsProcessed(state.iterations() * n);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(25000)->Arg(50000)->Arg(100000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Load)->Apply(sizes)->Iterations(3);
BENCHMARK(BM_Load_Reference)->Apply(sizes)->Iterations(3);
BENCHMARK(BM_Save)->Apply(sizes);
BENCHMARK(BM_Save_Reference)->Apply(sizes);
BENCHMARK(BM_GetLoadedFiles)->Apply(sizes);
BENCHMARK(BM_GetLoadedFiles_Reference)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();

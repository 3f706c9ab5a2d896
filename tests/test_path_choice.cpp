// The choice of a run's arithmetic path: what SORVEK_PATH asks for on CPUs
// with given features, the self-check of every path this CPU runs against
// the portable path, and the fallback when a path's results are wrong.
#include "driver/path_choice.hpp"

#include "arith/batch/lane_engine.hpp"
#include "candidate/path_self_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <utility>

namespace sorvek {
namespace {

constexpr cpu_feature_set every_feature = ~cpu_feature_set{0};

// The table's names that a CPU with have runs, as the refusal lists them.
std::string names_on(cpu_feature_set have) {
  std::string names;
  for (const arith_path& p : arith_paths) {
    if (!path_runs_on(p, have)) continue;
    names += names.empty() ? "" : ", ";
    names += p.name;
  }
  return names;
}

TEST(PathChoice, UnsetOrEmptyAsksForTheFastestPathOfTheCpu) {
  for (const cpu_feature_set have : {cpu_feature_set{0}, cpu_feature_set{feature_mulx_adx},
                                     every_feature, cpu_features()}) {
    SCOPED_TRACE("features " + std::to_string(have));
    // The fastest is the last entry the CPU runs, and every later entry
    // needs something it lacks.
    const arith_path& fastest = fastest_arith_path(have);
    EXPECT_TRUE(path_runs_on(fastest, have));
    for (std::size_t i = path_index(fastest) + 1; i < arith_path_count; ++i) {
      EXPECT_FALSE(path_runs_on(arith_paths[i], have)) << arith_paths[i].name;
    }
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
      const path_request got = request_path(value, have);
      EXPECT_EQ(got.path, &fastest);
      EXPECT_EQ(got.rejection, "");
    }
  }
  EXPECT_EQ(&fastest_arith_path(0), &portable_path);
  EXPECT_EQ(fastest_arith_path(every_feature).name, arith_paths[arith_path_count - 1].name);
}

TEST(PathChoice, EachNameOfTheTableIsTakenWhereTheCpuRunsIt) {
  std::set<std::string> names;
  for (const arith_path& p : arith_paths) {
    SCOPED_TRACE(p.name);
    EXPECT_TRUE(names.insert(p.name).second) << "two entries share a name";
    for (const cpu_feature_set have : {cpu_feature_set{0}, p.needs, every_feature}) {
      const path_request got = request_path(p.name, have);
      if (path_runs_on(p, have)) {
        EXPECT_EQ(got.path, &p);
        EXPECT_EQ(got.rejection, "");
      } else {
        EXPECT_EQ(got.path, nullptr);
        EXPECT_EQ(got.rejection, "sorvek: SORVEK_PATH=" + std::string(p.name) +
                                     " needs what this CPU or its operating system lacks; "
                                     "the paths here are " + names_on(have));
      }
    }
  }
}

TEST(PathChoice, UnknownNamesAreRefusedWithThePathsOfTheCpu) {
  for (const char* name : {"fastest", "PORTABLE", "avx2_fma", " portable", "mulx"}) {
    SCOPED_TRACE(name);
    for (const cpu_feature_set have : {cpu_feature_set{0}, every_feature}) {
      const path_request got = request_path(name, have);
      EXPECT_EQ(got.path, nullptr);
      EXPECT_EQ(got.rejection, "sorvek: SORVEK_PATH=" + std::string(name) +
                                   " names no arithmetic path; the paths here are " +
                                   names_on(have));
    }
  }
}

// A name is shown as the rejected arguments of the command line are:
// escaped, and cut after 64 bytes with its length.
TEST(PathChoice, AnUnknownNameIsShownEscapedAndCut) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"avx2\x1b[2J\n", "avx2\\x1b[2J\\x0a"},
      {std::string(100000, 'p'), std::string(64, 'p') + " (100000 bytes, the first 64 shown)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const path_request got = request_path(c.name.c_str(), every_feature);
    EXPECT_EQ(got.rejection, "sorvek: SORVEK_PATH=" + c.shown +
                                 " names no arithmetic path; the paths here are " +
                                 names_on(every_feature));
  }
}

TEST(PathSelfCheck, EveryPathOfThisCpuComputesThePortableResults) {
  const std::vector<residue704> reference = self_check_residues(portable_path);
  std::size_t candidates = 0;
  for (const self_check_shape& cs : self_check_shapes()) candidates += cs.count;
  // A verdict and 12 residues per candidate.
  ASSERT_EQ(reference.size(), candidates * 13);
  // Residues that all looked alike would hide a wrong kernel.
  const std::set<residue704> distinct(reference.begin(), reference.end());
  EXPECT_GT(distinct.size(), candidates * 12 - 4);
  for (const arith_path* p : arith_paths_of_this_cpu()) {
    SCOPED_TRACE(p->name);
    EXPECT_TRUE(self_check_residues(*p) == reference);
  }
}

// The kernel shapes (s, digits of K) that the self-check's candidates reach
// in engine E: groups of its lanes for the Fermat tests, and single
// candidates for the screens. The kernels are compiled once per shape, so
// a shape the check missed would go unchecked.
template <class E>
std::set<std::pair<int, int>> shapes_reached() {
  std::set<std::pair<int, int>> reached;
  const auto reach = [&](const std::uint64_t* k, int count, std::uint32_t n) {
    const typename E::modulus m = E::make_modulus(k, count, n);
    reached.insert({m.s, m.k_digits});
  };
  for (const self_check_shape& cs : self_check_shapes()) {
    for (int first = 0; first < cs.count; first += E::lanes) {
      reach(&cs.k[first], std::min(E::lanes, cs.count - first), cs.n);
    }
    for (int i = 0; i < cs.count; ++i) reach(&cs.k[i], 1, cs.n);
  }
  return reached;
}

TEST(PathSelfCheck, TheCandidatesReachEveryKernelShapeOfBothBatchEngines) {
  const std::set<std::pair<int, int>> every_shape = {{13, 1}, {12, 1}, {12, 2}, {11, 2}, {11, 3}};
  constexpr lane_ops ops = lane_ops::intrinsics;
  EXPECT_EQ((shapes_reached<lane_engine<batch_engine::avx2_fma, ops, 4>>()), every_shape);
  EXPECT_EQ((shapes_reached<lane_engine<batch_engine::avx512_ifma, ops, 8>>()), every_shape);
  EXPECT_EQ((shapes_reached<lane_engine<batch_engine::avx512_ifma, ops, 4>>()), every_shape);
}

// The self-check's results with one bit of one residue flipped for the
// paths named in faulty: a kernel that is wrong in a single bit.
std::set<std::string> faulty;
std::vector<residue704> results_with_faults(const arith_path& path) {
  std::vector<residue704> r = self_check_residues(path);
  if (faulty.count(path.name) != 0) r[r.size() / 2][5] ^= std::uint64_t{1} << 33;
  return r;
}

struct checked_choice {
  std::string name;
  std::string messages;
};

checked_choice check_with_faults(const arith_path& wanted, const std::set<std::string>& faults) {
  faulty = faults;
  std::FILE* err = std::tmpfile();
  const arith_path& chosen = checked_path(wanted, err, results_with_faults);
  std::rewind(err);
  std::string messages;
  for (int ch; (ch = std::fgetc(err)) != EOF;) messages += static_cast<char>(ch);
  std::fclose(err);
  faulty.clear();
  return {chosen.name, messages};
}

// The paths this CPU runs, fastest first, so that falling back is moving
// one step along this list.
std::vector<const arith_path*> fastest_first() {
  std::vector<const arith_path*> paths = arith_paths_of_this_cpu();
  return {paths.rbegin(), paths.rend()};
}

TEST(PathSelfCheck, APathWithWrongResultsFallsBackToTheNextThatPasses) {
  const std::vector<const arith_path*> paths = fastest_first();
  if (paths.size() < 2) GTEST_SKIP() << "this CPU runs the portable path alone";
  for (std::size_t i = 0; i + 1 < paths.size(); ++i) {
    const arith_path& wanted = *paths[i];
    SCOPED_TRACE(std::string("wanted ") + wanted.name);
    const checked_choice sound = check_with_faults(wanted, {});
    EXPECT_EQ(sound.name, wanted.name);
    EXPECT_EQ(sound.messages, "");

    // One wrong path: one line, and the next path down.
    const checked_choice one = check_with_faults(wanted, {wanted.name});
    EXPECT_EQ(one.name, paths[i + 1]->name);
    EXPECT_EQ(one.messages, std::string("sorvek: the ") + wanted.name +
                                " arithmetic failed its self-check; using " + paths[i + 1]->name +
                                "\n");

    // Every path down to portable wrong: a line for each, then portable,
    // the reference.
    std::set<std::string> all_but_portable;
    std::string lines;
    for (std::size_t j = i; j + 1 < paths.size(); ++j) {
      all_but_portable.insert(paths[j]->name);
      lines += std::string("sorvek: the ") + paths[j]->name +
               " arithmetic failed its self-check; using " + paths[j + 1]->name + "\n";
    }
    const checked_choice all = check_with_faults(wanted, all_but_portable);
    EXPECT_EQ(all.name, portable_path.name);
    EXPECT_EQ(all.messages, lines);

    // A wrong path below the wanted one is never reached (portable, the
    // reference, is never wrong).
    if (paths[i + 1] != &portable_path) {
      const checked_choice below = check_with_faults(wanted, {paths[i + 1]->name});
      EXPECT_EQ(below.name, wanted.name);
      EXPECT_EQ(below.messages, "");
    }
  }
}

// A program with fewer paths (sorvek-any) checks and falls back among its
// own, under its own name: here the fastest path of this CPU and portable.
const arith_path* offered_fastest = nullptr;
bool offered_here(const arith_path& p) { return &p == &portable_path || &p == offered_fastest; }
constexpr path_offer fewer_paths = {"fewer", offered_here};

TEST(PathSelfCheck, AProgramWithFewerPathsFallsBackAmongItsOwn) {
  const std::vector<const arith_path*> paths = fastest_first();
  if (paths.size() < 3) GTEST_SKIP() << "this CPU runs fewer than three paths";
  offered_fastest = paths[0];
  std::set<std::string> every_path_but_portable;
  for (const arith_path* p : paths) {
    if (p != &portable_path) every_path_but_portable.insert(p->name);
  }
  std::FILE* err = std::tmpfile();
  faulty = every_path_but_portable;
  const arith_path& chosen = checked_path(*paths[0], err, results_with_faults, fewer_paths);
  faulty.clear();
  std::rewind(err);
  std::string messages;
  for (int ch; (ch = std::fgetc(err)) != EOF;) messages += static_cast<char>(ch);
  std::fclose(err);
  // The paths between, wrong as well, are neither checked nor named.
  EXPECT_EQ(chosen.name, portable_path.name);
  EXPECT_EQ(messages, std::string("fewer: the ") + paths[0]->name +
                          " arithmetic failed its self-check; using portable\n");

  // Asked for by name, a path the program lacks is refused as one it does
  // not have yet, and unset runs the fastest of its own.
  const path_request lacked = request_path(paths[1]->name, cpu_features(), fewer_paths);
  EXPECT_EQ(lacked.path, nullptr);
  EXPECT_EQ(lacked.rejection, std::string("fewer: SORVEK_PATH=") + paths[1]->name +
                                  " names a path fewer does not have yet; the paths here are "
                                  "portable, " + paths[0]->name);
  EXPECT_EQ(request_path(nullptr, cpu_features(), fewer_paths).path, paths[0]);
}

TEST(PathSelfCheck, ThePortablePathIsTheReferenceAndIsTakenAsItIs) {
  const checked_choice got = check_with_faults(portable_path, {portable_path.name});
  EXPECT_EQ(got.name, portable_path.name);
  EXPECT_EQ(got.messages, "");
}

}  // namespace
}  // namespace sorvek

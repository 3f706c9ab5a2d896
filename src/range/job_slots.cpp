// estimate_job_slots: parallel applies one -j to every machine, scaled to
// that machine's CPU count: "N" jobs, "N%" of its threads, "+N" or "-N"
// beside them. Anything else (a file to read -j from, 0 for as many as can
// run) is taken as one job per thread.
#include "range/job_slots.hpp"

#include "driver/unsigned_number.hpp"

#include <algorithm>
#include <string_view>

namespace sorvek::range {

namespace {

bool read_number(std::string_view text, std::uint64_t& value) {
  return read_unsigned(text, number_syntax::decimal, value) == number_reading::ok;
}

std::uint64_t slots_on(std::string_view jobs, std::uint64_t threads) {
  std::uint64_t value = 0;
  if (jobs.starts_with('+') && read_number(jobs.substr(1), value)) return threads + value;
  if (jobs.starts_with('-') && read_number(jobs.substr(1), value)) {
    return value < threads ? threads - value : 1;
  }
  if (jobs.ends_with('%') && read_number(jobs.substr(0, jobs.size() - 1), value)) {
    return std::max<std::uint64_t>(threads * value / 100, 1);
  }
  if (read_number(jobs, value) && value > 0) return value;
  return threads;
}

// The value of option `name' (or one of its spellings) at args[i]: the next
// argument, or what follows "=" or the short name itself; false when
// args[i] is not that option.
bool option_value(const std::vector<std::string>& args, std::size_t& i,
                  std::initializer_list<std::string_view> short_names,
                  std::initializer_list<std::string_view> long_names, std::string& value) {
  const std::string_view arg = args[i];
  for (const std::string_view name : long_names) {
    if (arg == name && i + 1 < args.size()) {
      value = args[++i];
      return true;
    }
    if (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=') {
      value = std::string(arg.substr(name.size() + 1));
      return true;
    }
  }
  for (const std::string_view name : short_names) {
    if (arg == name && i + 1 < args.size()) {
      value = args[++i];
      return true;
    }
    if (arg.starts_with(name) && arg.size() > name.size()) {
      value = std::string(arg.substr(name.size()));
      return true;
    }
  }
  return false;
}

}  // namespace

std::uint64_t estimate_job_slots(const std::vector<std::string>& options,
                                 std::uint64_t local_threads) {
  std::string jobs = "100%";
  std::vector<std::uint64_t> machine_threads;
  for (std::size_t i = 0; i < options.size(); ++i) {
    std::string value;
    if (option_value(options, i, {"-j", "-P"}, {"--jobs", "--max-procs"}, value)) {
      jobs = value;  // the last one counts
    } else if (option_value(options, i, {"-S"}, {"--sshlogin"}, value)) {
      for (std::size_t at = 0; at <= value.size();) {
        const std::size_t comma = std::min(value.find(',', at), value.size());
        const std::string_view login = std::string_view(value).substr(at, comma - at);
        const std::size_t slash = login.find('/');
        std::uint64_t threads = 0;
        if (slash == login.npos || !read_number(login.substr(0, slash), threads) || threads == 0) {
          threads = local_threads;
        }
        if (!login.empty()) machine_threads.push_back(threads);
        at = comma + 1;
      }
    }
  }
  if (machine_threads.empty()) machine_threads.push_back(local_threads);
  std::uint64_t slots = 0;
  for (const std::uint64_t threads : machine_threads) {
    slots += slots_on(jobs, std::max<std::uint64_t>(threads, 1));
  }
  return std::max<std::uint64_t>(slots, 1);
}

}  // namespace sorvek::range

// The main() of a fuzz target built without libFuzzer (any compiler but clang): runs every file
// named on the command line (or found in a named directory) once, then, with --seconds N, runs
// random mutations of those files for N seconds. Mutations are drawn from a fixed seed (--seed S,
// printed at the start) so a failure can be replayed; the input that crashed is also written to
// ./fuzz-crash.bin before the process dies.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::string current;  // the input being run, for the crash handler

void saveCrash(int signal) {
  int fd = ::open("fuzz-crash.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    ssize_t written = ::write(fd, current.data(), current.size());
    (void)written;
    ::close(fd);
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void run(std::string input) {
  current = std::move(input);
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(current.data()), current.size());
}

bool readInputs(const std::filesystem::path& path, std::vector<std::string>& out) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
      if (entry.is_regular_file() && !readInputs(entry.path(), out)) return false;
    }
    return !ec;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::cerr << "cannot read " << path << "\n";
    return false;
  }
  out.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

// Bytes that steer the parsers under test into their interesting states.
constexpr std::string_view kTokens[] = {"<",
                                        ">",
                                        "</",
                                        "/>",
                                        "{{",
                                        "}}",
                                        "{{-",
                                        "-}}",
                                        "\"",
                                        "'",
                                        "`",
                                        "&",
                                        ";",
                                        "<!--",
                                        "-->",
                                        "<script>",
                                        "<a href=",
                                        "javascript:",
                                        "*",
                                        "_",
                                        "[",
                                        "](",
                                        ")",
                                        "#",
                                        "\n",
                                        "\r\n",
                                        "\\",
                                        "|",
                                        "{{end}}",
                                        "{{if .",
                                        "{{range .",
                                        "{{define \"",
                                        "{{template \"",
                                        "\xc3\xa9",
                                        "\xe4\xb8\xad",
                                        "\xff",
                                        "\0"};

std::string mutate(const std::vector<std::string>& seeds, std::mt19937_64& rng) {
  auto pick = [&](size_t n) { return n ? static_cast<size_t>(rng() % n) : 0; };
  std::string s = seeds.empty() ? std::string() : seeds[pick(seeds.size())];
  for (int steps = 1 + static_cast<int>(pick(8)); steps > 0; --steps) {
    switch (pick(6)) {
      case 0:  // flip a bit
        if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1u << pick(8));
        break;
      case 1: {  // insert a token
        std::string_view token = kTokens[pick(std::size(kTokens))];
        s.insert(pick(s.size() + 1), token);
        break;
      }
      case 2:  // delete a run
        if (!s.empty()) {
          size_t at = pick(s.size());
          s.erase(at, 1 + pick(std::min<size_t>(16, s.size() - at)));
        }
        break;
      case 3:  // duplicate a run
        if (!s.empty()) {
          size_t at = pick(s.size());
          std::string run = s.substr(at, 1 + pick(32));
          s.insert(pick(s.size() + 1), run);
        }
        break;
      case 4:  // splice in part of another seed
        if (!seeds.empty()) {
          const std::string& other = seeds[pick(seeds.size())];
          size_t at = pick(other.size() + 1);
          s.insert(pick(s.size() + 1), other.substr(at, pick(other.size() - at + 1)));
        }
        break;
      default:  // a random byte
        s.insert(pick(s.size() + 1), 1, static_cast<char>(rng()));
        break;
    }
  }
  if (s.size() > 64 * 1024) s.resize(64 * 1024);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 0;
  uint64_t seed = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  std::vector<std::string> seeds;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::strtod(argv[++i], nullptr);
    } else if (arg == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (!readInputs(argv[i], seeds)) {
      return 1;
    }
  }
  // The sanitizers end a failing run with abort() (abort_on_error=1) and so does a target's own check.
  ::signal(SIGABRT, saveCrash);
  for (const std::string& input : seeds) run(input);
  if (seconds <= 0) return 0;

  std::cout << "mutating " << seeds.size() << " inputs for " << seconds << " s, --seed " << seed << std::endl;
  std::mt19937_64 rng(seed);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  uint64_t runs = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    for (int batch = 0; batch < 64; ++batch, ++runs) run(mutate(seeds, rng));
  }
  std::cout << runs << " runs, no failure" << std::endl;
  return 0;
}

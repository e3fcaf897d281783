// The cardsim program: the simulated card on its own, for the demo and the
// GUI tests (the operator program under Wine talks to it over loopback).
//   cardsim --address A [--port 28] [--control HOST:PORT]
//           [--firmware 1.0.4] [--boot 1.0.0] [--timescale F]
// It prints one "cardsim ready" line once it listens, then serves until a
// quit on the control port (or until it is killed when it has none).
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "card_simulator.h"
#include "control_server.h"

namespace {

// Succeeds only when the whole text is one decimal integer within lo..hi. from_chars skips no
// white space and takes no plus sign, so " 28", "+28" and "28x" are refused, and a number too big
// for long long comes back as an error. *out is written only on success.
bool ReadNumber(const std::string& text, long long lo, long long hi, long long* out) {
  long long v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool ReadVersion(const std::string& text, uint8_t out[3]) {
  size_t a = text.find('.');
  // With no first dot b becomes npos too, so the one test below covers both a missing first and a
  // missing second dot.
  size_t b = a == std::string::npos ? a : text.find('.', a + 1);
  if (b == std::string::npos) return false;
  long long v[3];
  if (!ReadNumber(text.substr(0, a), 0, 255, &v[0]) || !ReadNumber(text.substr(a + 1, b - a - 1), 0, 255, &v[1]) ||
      !ReadNumber(text.substr(b + 1), 0, 255, &v[2])) {
    return false;
  }
  for (int i = 0; i < 3; ++i) out[i] = static_cast<uint8_t>(v[i]);
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: cardsim --address A [--port 28] [--control HOST:PORT] [--firmware 1.0.4] [--boot 1.0.0] "
               "[--timescale F]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  cardsim::Options options;
  // Emptied so that the check after the loop can tell that no address was given, whatever Options
  // starts with.
  options.address.clear();
  std::string control_host;
  long long control_port = 0;
  double time_scale = 1.0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Each option takes a value, so a last argument standing alone is refused before its name is
    // even looked at.
    if (i + 1 >= argc) return Usage();
    std::string value = argv[++i];
    long long n = 0;
    if (arg == "--address") {
      options.address = value;
    } else if (arg == "--port") {
      if (!ReadNumber(value, 1, 65535, &n)) return Usage();
      options.port = static_cast<uint16_t>(n);
    } else if (arg == "--control") {
      // Splitting at the last colon keeps colons within the host: "::1:9000" gives host "::1" and
      // port 9000.
      size_t colon = value.rfind(':');
      if (colon == std::string::npos || !ReadNumber(value.substr(colon + 1), 1, 65535, &control_port)) return Usage();
      control_host = value.substr(0, colon);
    } else if (arg == "--firmware") {
      if (!ReadVersion(value, options.firmware)) return Usage();
    } else if (arg == "--boot") {
      if (!ReadVersion(value, options.boot)) return Usage();
    } else if (arg == "--timescale") {
      auto r = std::from_chars(value.data(), value.data() + value.size(), time_scale);
      // The range test is written as a negation so that NaN, which from_chars can parse and which
      // fails every comparison, is refused as well.
      if (r.ec != std::errc() || !(time_scale > 0 && time_scale <= 1000)) return Usage();
    } else {
      return Usage();
    }
  }
  if (options.address.empty()) return Usage();

  cardsim::CardSimulator sim(options);
  if (!sim.Start()) {
    std::fprintf(stderr, "cardsim: cannot listen on %s:%u\n", options.address.c_str(), options.port);
    return 1;
  }
  sim.SetTimeScale(time_scale);
  std::printf("cardsim ready: card %s:%u", options.address.c_str(), options.port);
  if (!control_host.empty()) std::printf(", control %s:%lld", control_host.c_str(), control_port);
  std::printf("\n");
  // Output to a pipe is normally held in a buffer, so without the flush a program waiting for the
  // ready line might never see it.
  std::fflush(stdout);

  if (control_host.empty()) {
    // With no control port there is no way to ask for a quit, so this loop never ends and the Stop
    // below is not reached.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  std::atomic<bool> keep_running{true};
  if (!cardsim::ServeControl(sim, control_host, static_cast<uint16_t>(control_port), keep_running)) {
    std::fprintf(stderr, "cardsim: cannot listen for control on %s:%lld\n", control_host.c_str(), control_port);
    return 1;
  }
  sim.Stop();
  return 0;
}

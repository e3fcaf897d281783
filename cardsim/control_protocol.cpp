// Control commands of the cardsim program. Each line is a command word and
// its arguments separated by blanks; numbers are plain decimal (a leading
// "0x" for hex where a bit mask is natural), read without the locale. The
// reply is one line: "ok" plus any values, or "err" and the reason.
//
//   drop N                 answer nothing to the next N requests
//   crc N                  send a wrong check in the next N replies
//   seq N                  echo a wrong sequence in the next N replies
//   partial N BYTES        send only BYTES bytes of the next N replies
//   slow N MS              answer the next N requests MS late
//   version-ignore 0|1     leave the version query unanswered
//   close                  drop the current card client
//   unplug 0|1             the cable pulled (1): the client dropped and no
//                          connection taken until plugged in again (0)
//   counters               ok requests=R bad=B connections=C replies=P
//   input N 0|1            card input X0..X39
//   analog V               raw analog input 0
//   feedpot V              raw feed potentiometer, 0..1023
//   rampdown 0|1           the card's feed ramp-down request
//   sensor Z nc|no         tool-length sensor switching at machine Z steps
//   sensor off             no tool-length sensor (X4 follows `input 4`)
//   home-distance AXIS S   travel to the home switch, steps (axis 0..4)
//   homed 0|1              the card's homed flag
//   position AXIS W M      set the work and machine counters, steps
//   timescale F            simulated seconds per real second
//   state                  ok run=.. work=x,y,z,a,b machine=.. busy=.. homing=..
//                          homed=.. lines=.. current=.. blocks=.. taken=..
//                          last=.. queued=.. outputs=.. pause=.. handwheel=..
//                          spindle=.. toolreq=.. tool=.. toollen=..
//   block I                ok index=.. kind=.. mode=.. target=x,y,z nominal=..
//                          entry=.. exit=.. accel=.. steps=.. decel=..
//                          feed=0xLLHH spindle=.. dirs=.. number=..: the I-th
//                          block taken since the last start (0 = first)
//   setting I              ok value=V taken=0|1: settings channel item I (1..31)
//   wait-run S MS          ok once the run state is S, err timeout after MS
//   boot                   ok mode=0|1 frames=.. bad=.. written=.. complete=0|1
//                          verified=0|1 started=0|1: the boot loader
//   boot-key KEY|off       the boot loader asks for pages enciphered with
//                          KEY (32 hex digits, four words, each most
//                          significant digit first), or for plain pages
//   violations             ok N[: first | second | ...]
//   clear-violations       ok
//   quit                   ok, then the program ends
#include "control_protocol.h"

#include "boot_loader.h"

#include <charconv>
#include <cstdio>
#include <sstream>
#include <vector>

namespace cardsim {
namespace {

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

bool ReadInt(const std::string& text, long long lo, long long hi, long long* out) {
  const char* first = text.data();
  const char* last = first + text.size();
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    first += 2;
    base = 16;
  }
  long long v = 0;
  auto r = std::from_chars(first, last, v, base);
  if (r.ec != std::errc() || r.ptr != last || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool ReadDouble(const std::string& text, double* out) {
  double v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  *out = v;
  return true;
}

std::string Hex(unsigned v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}

std::string Join(const int32_t* v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    if (i) s += ',';
    s += std::to_string(v[i]);
  }
  return s;
}

std::string DescribeState(const CardState& s) {
  std::string t = "ok run=" + std::to_string(s.run_state);
  t += " work=" + Join(s.work, 5);
  t += " machine=" + Join(s.machine, 5);
  t += " busy=" + Hex(s.busy_bits);
  t += " homing=" + Hex(s.homing_bits);
  t += " homed=" + std::to_string(s.homed ? 1 : 0);
  t += " lines=" + std::to_string(s.executed_lines);
  t += " current=" + std::to_string(s.current_line);
  t += " blocks=" + std::to_string(s.block_count);
  t += " taken=" + std::to_string(s.blocks_taken);
  t += " last=" + std::to_string(s.last_taken_block);
  t += " queued=" + std::to_string(s.queued_blocks);
  t += " outputs=" + Hex(s.outputs);
  t += " pause=" + std::to_string(s.pause ? 1 : 0);
  t += " handwheel=" + std::to_string(s.handwheel ? 1 : 0);
  t += " spindle=" + std::to_string(s.spindle ? 1 : 0);
  t += " toolreq=" + std::to_string(s.tool_change_request ? 1 : 0);
  t += " tool=" + std::to_string(s.requested_tool);
  t += " toollen=" + std::to_string(s.tool_length_done ? 1 : 0);
  return t;
}

std::string DescribeBlock(const CardBlock& b) {
  char feed[8];
  std::snprintf(feed, sizeof feed, "0x%02X%02X", b.feed_raw[0], b.feed_raw[1]);
  std::string t = "ok index=" + std::to_string(b.index);
  t += " kind=" + std::to_string(b.kind);
  t += " mode=" + std::to_string(b.mode);
  t += " target=" + Join(b.target, 3);
  t += " nominal=" + std::to_string(b.nominal_rate);
  t += " entry=" + std::to_string(b.entry_rate);
  t += " exit=" + std::to_string(b.exit_rate);
  t += " accel=" + std::to_string(b.accel_ramp);
  t += " steps=" + std::to_string(b.step_count);
  t += " decel=" + std::to_string(b.decel_ramp);
  t += " feed=";
  t += feed;
  t += " spindle=" + std::to_string(b.spindle);
  t += " dirs=" + std::to_string(b.directions);
  t += " number=" + std::to_string(b.block_number);
  return t;
}

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

ControlReply RunControlCommand(CardSimulator& sim, const std::string& line) {
  const std::vector<std::string> w = Words(line);
  if (w.empty()) return {"err empty command"};
  const std::string& cmd = w[0];
  const size_t argc = w.size() - 1;
  long long a = 0, b = 0, c = 0;
  auto arity = [&](size_t n) { return argc == n; };
  auto bad = [&]() { return ControlReply{"err usage: see the command list of cardsim"}; };
  const long long kCount = 1000000000;

  if (cmd == "drop" || cmd == "crc" || cmd == "seq") {
    if (!arity(1) || !ReadInt(w[1], 0, kCount, &a)) return bad();
    if (cmd == "drop") sim.DropReplies(static_cast<int>(a));
    if (cmd == "crc") sim.CorruptCrc(static_cast<int>(a));
    if (cmd == "seq") sim.WrongSequence(static_cast<int>(a));
    return {"ok"};
  }
  if (cmd == "partial" || cmd == "slow") {
    long long limit = cmd == "partial" ? kFrameSize : 60000;
    if (!arity(2) || !ReadInt(w[1], 0, kCount, &a) || !ReadInt(w[2], 0, limit, &b)) return bad();
    if (cmd == "partial") sim.PartialReply(static_cast<int>(a), static_cast<int>(b));
    else sim.SlowReply(static_cast<int>(a), static_cast<int>(b));
    return {"ok"};
  }
  if (cmd == "unplug") {
    if (!arity(1) || !ReadInt(w[1], 0, 1, &a)) return bad();
    sim.SetUnplugged(a == 1);
    return {"ok"};
  }
  if (cmd == "version-ignore" || cmd == "rampdown" || cmd == "homed") {
    if (!arity(1) || !ReadInt(w[1], 0, 1, &a)) return bad();
    if (cmd == "version-ignore") sim.IgnoreVersionQuery(a == 1);
    if (cmd == "rampdown") sim.SetFeedRampDown(a == 1);
    if (cmd == "homed") sim.SetHomed(a == 1);
    return {"ok"};
  }
  if (cmd == "close") {
    if (!arity(0)) return bad();
    sim.CloseConnection();
    return {"ok"};
  }
  if (cmd == "counters") {
    Counters n = sim.GetCounters();
    return {"ok requests=" + std::to_string(n.requests) + " bad=" + std::to_string(n.bad_frames) +
            " connections=" + std::to_string(n.connections) + " replies=" + std::to_string(n.replies)};
  }
  if (cmd == "input") {
    if (!arity(2) || !ReadInt(w[1], 0, 39, &a) || !ReadInt(w[2], 0, 1, &b)) return bad();
    sim.SetInput(static_cast<int>(a), b == 1);
    return {"ok"};
  }
  if (cmd == "analog" || cmd == "feedpot") {
    if (!arity(1) || !ReadInt(w[1], 0, 65535, &a)) return bad();
    if (cmd == "analog") sim.SetAnalog0(static_cast<uint16_t>(a));
    else sim.SetFeedPot(static_cast<uint16_t>(a));
    return {"ok"};
  }
  if (cmd == "sensor") {
    if (arity(1) && w[1] == "off") {
      sim.RemoveToolSensor();
      return {"ok"};
    }
    if (!arity(2) || !ReadInt(w[1], INT32_MIN, INT32_MAX, &a) || (w[2] != "nc" && w[2] != "no")) return bad();
    sim.SetToolSensor(static_cast<int32_t>(a), w[2] == "nc");
    return {"ok"};
  }
  if (cmd == "home-distance") {
    if (!arity(2) || !ReadInt(w[1], 0, 4, &a) || !ReadInt(w[2], 0, INT32_MAX, &b)) return bad();
    sim.SetHomeSwitchDistance(static_cast<int>(a), static_cast<int32_t>(b));
    return {"ok"};
  }
  if (cmd == "position") {
    if (!arity(3) || !ReadInt(w[1], 0, 4, &a) || !ReadInt(w[2], INT32_MIN, INT32_MAX, &b) ||
        !ReadInt(w[3], INT32_MIN, INT32_MAX, &c)) {
      return bad();
    }
    sim.SetPosition(static_cast<int>(a), static_cast<int32_t>(b), static_cast<int32_t>(c));
    return {"ok"};
  }
  if (cmd == "timescale") {
    double f = 0;
    if (!arity(1) || !ReadDouble(w[1], &f) || !(f > 0 && f <= 1000)) return bad();
    sim.SetTimeScale(f);
    return {"ok"};
  }
  if (cmd == "state") return {DescribeState(sim.State())};
  if (cmd == "block") {
    if (!arity(1) || !ReadInt(w[1], 0, INT32_MAX, &a)) return bad();
    std::vector<CardBlock> taken = sim.TakenBlocks();
    if (static_cast<size_t>(a) >= taken.size()) return {"err only " + std::to_string(taken.size()) + " blocks taken"};
    return {DescribeBlock(taken[static_cast<size_t>(a)])};
  }
  if (cmd == "setting") {
    if (!arity(1) || !ReadInt(w[1], 1, 31, &a)) return bad();
    CardState s = sim.State();
    return {"ok value=" + std::to_string(s.settings[static_cast<size_t>(a)]) +
            " taken=" + std::to_string((s.settings_taken >> a) & 1)};
  }
  if (cmd == "wait-run") {
    if (!arity(2) || !ReadInt(w[1], 0, 3, &a) || !ReadInt(w[2], 0, 600000, &b)) return bad();
    if (!sim.WaitForRunState(static_cast<uint8_t>(a), static_cast<int>(b))) return {"err timeout"};
    return {"ok"};
  }
  if (cmd == "boot") {
    if (!arity(0)) return bad();
    BootLoaderState b;
    sim.WithBootLoader([&](BootLoader& loader) { b = loader.State(); });
    return {"ok mode=" + std::to_string(sim.InBootMode() ? 1 : 0) + " frames=" + std::to_string(b.frames) +
            " bad=" + std::to_string(b.bad_frames) + " written=" + std::to_string(b.written) +
            " complete=" + std::to_string(b.upload_complete ? 1 : 0) + " verified=" + std::to_string(b.verified ? 1 : 0) +
            " started=" + std::to_string(b.started ? 1 : 0)};
  }
  if (cmd == "boot-key") {
    if (!arity(1)) return bad();
    BootLoaderOptions o;
    if (w[1] != "off") {
      if (w[1].size() != 32) return bad();
      for (int i = 0; i < 4; ++i) {
        long long word = 0;
        if (!ReadInt("0x" + w[1].substr(static_cast<size_t>(8 * i), 8), 0, 0xFFFFFFFFLL, &word)) return bad();
        o.key[i] = static_cast<uint32_t>(word);
      }
      o.encipher = true;
    }
    sim.WithBootLoader([&](BootLoader& loader) { loader.SetOptions(o); });
    return {"ok"};
  }
  if (cmd == "violations") {
    std::vector<std::string> v = sim.Violations();
    std::string t = "ok " + std::to_string(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      t += i ? " | " : ": ";
      t += OneLine(v[i]);
    }
    return {t};
  }
  if (cmd == "clear-violations") {
    sim.ClearViolations();
    return {"ok"};
  }
  if (cmd == "quit") return {"ok", true};
  return {"err unknown command " + cmd};
}

}  // namespace cardsim

// The card's TCP face: one server thread accepts a client (a new connection
// replaces the old), cuts the byte stream into 110-byte requests, checks
// each, lets the card model answer it, applies the injected faults and
// sends the reply. The model's clock is real time. One mutex guards the
// model, the faults and the counters; it is never held across a socket call
// or a sleep. Public calls come from any thread.
#include "card_simulator.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "boot_loader.h"
#include "card_model.h"
#include "sim_socket.h"
#include "sim_wire.h"

namespace cardsim {
namespace {

// Also the longest the loop sleeps before it moves the model on, so motion and the silence watch
// advance in steps of about this size when no bytes arrive.
constexpr int kPollMs = 2;             // server loop period while idle
// Counted from the last byte received, not the first: a frame that trickles in with shorter gaps
// is still accepted.
constexpr double kShortFrameMs = 50;   // a frame left incomplete this long is discarded

// A steady clock, so a change of the system time cannot move the machine backwards or trip a
// time-out. Its zero point is arbitrary; only differences mean anything.
double NowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

struct CardSimulator::Impl {
  Options options;
  mutable std::mutex mutex;
  // The server loop notifies on every pass, not just on requests, so waiters also see states that
  // change with time alone. Mutable, as the const wait methods use it.
  mutable std::condition_variable changed;
  CardModel model;
  BootLoader boot;
  // Written only by the server thread, under the mutex. That is why Serve may read it without the
  // lock while other threads must take it.
  bool boot_mode = false;  // X10 inactive: the boot loader answers
  Counters counters;
  Frame last_request{};
  uint64_t requests_at_connect = 0;  // counters.requests when the client connected
  // Faults still to apply, in requests.
  int drop = 0;
  int corrupt = 0;
  int wrong_sequence = 0;
  int partial = 0;
  int partial_bytes = 0;
  int slow = 0;
  int slow_ms = 0;
  bool close_requested = false;
  // Lets CloseConnection wait for a close to be carried out instead of merely requested. A pass
  // that drops a client because the cable is out counts here too.
  uint64_t closes_done = 0;
  bool unplugged = false;  // the cable is out: no client is kept
  // A copy of the listener's state for other threads. The socket itself belongs to the server
  // thread while that runs.
  bool listening = true;   // the server loop has the listener open
  FaultScript script;
  std::array<std::array<uint64_t, 8>, kFrameSize> bit_counts{};  // requests with each bit set

  std::atomic<bool> running{false};
  std::thread thread;
  net::Socket listener = net::kNoSocket;
  bool sockets_started = false;

  explicit Impl(const Options& o) : options(o), model(o.firmware, o.boot) {}
  void Serve();
  // Takes the mutex itself, so it must not be called with the mutex held.
  bool TakesNoClient() {
    std::lock_guard<std::mutex> lock(mutex);
    return unplugged;
  }
  // The cable out: nothing listens on the card's address (a connection is
  // refused, as with no card there); back in: it listens again.
  void FollowCable() {
    if (TakesNoClient()) {
      if (listener != net::kNoSocket) {
        net::Close(listener);
        listener = net::kNoSocket;
      }
    } else if (listener == net::kNoSocket) {
      // When this fails the listener stays kNoSocket, and the next pass tries again.
      listener = net::Listen(options.address, options.port);
    }
    // Published only after the socket work is done, so a thread waiting in SetUnplugged wakes to
    // what the address really does.
    std::lock_guard<std::mutex> lock(mutex);
    listening = listener != net::kNoSocket;
    changed.notify_all();
  }
  void Process(net::Socket client, const Frame& request);
  void CountBits(const Frame& request);
  void ProcessBoot(net::Socket& client, const Frame& request);
};

// The client socket, the buffer and the fill count are locals of this one thread and need no lock.
// Each pass follows the cable, takes a client or bytes, answers a completed frame, then moves the
// model on and settles mode changes and closes.
void CardSimulator::Impl::Serve() {
  net::Socket client = net::kNoSocket;
  Frame buffer{};
  int have = 0;
  double last_byte_ms = 0;
  while (running.load()) {
    FollowCable();
    bool listener_ready = false, client_ready = false;
    net::WaitReadable(listener, client, kPollMs, &listener_ready, &client_ready);
    if (listener_ready) {
      net::Socket fresh = net::Accept(listener);
      // The cable can be pulled between FollowCable and this accept, so the flag is looked at
      // again before the client is kept.
      if (fresh != net::kNoSocket && TakesNoClient()) {
        net::Close(fresh);
      } else if (fresh != net::kNoSocket) {
        net::Close(client);
        client = fresh;
        // Bytes left over from the old client must not become the head of the new client's first
        // frame.
        have = 0;
        std::lock_guard<std::mutex> lock(mutex);
        ++counters.connections;
        requests_at_connect = counters.requests;
        // The replaced client counts as a lost link first; only then does the model expect a fresh
        // sequence. This order matters, because the new connection must not hide the loss of the
        // old one.
        model.OnDisconnect();
        model.OnConnect();
        changed.notify_all();
      }
    }
    if (client != net::kNoSocket && client_ready) {
      const int frame_size = boot_mode ? kBootFrameBytes : kFrameSize;
      // Asks for no more than the current frame lacks: with 60 of 110 bytes in hand it reads at
      // most 50. A following request stays in the socket until this one is answered, so the buffer
      // never holds parts of two frames.
      int got = net::ReceiveReady(client, buffer.data() + have, frame_size - have);
      if (got < 0) {
        net::Close(client);
        client = net::kNoSocket;
        have = 0;
        std::lock_guard<std::mutex> lock(mutex);
        model.OnDisconnect();
      } else if (got > 0) {
        have += got;
        last_byte_ms = NowMs();
        if (have == frame_size && boot_mode) {
          have = 0;
          ProcessBoot(client, buffer);
        } else if (have == frame_size) {
          have = 0;
          // A frame that fails its check is counted but gets no answer, and the model never sees
          // it. The connection stays open.
          if (wire::FrameCrcOk(buffer.data())) {
            Process(client, buffer);
          } else {
            std::lock_guard<std::mutex> lock(mutex);
            ++counters.bad_frames;
            changed.notify_all();
          }
        }
      }
    }
    if (have > 0 && NowMs() - last_byte_ms > kShortFrameMs) {
      // A card reads frames whole; a fragment that stays short is noise.
      have = 0;
      std::lock_guard<std::mutex> lock(mutex);
      ++counters.bad_frames;
      changed.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex);
    // Runs with or without a client, since moves must go on and the silence watch must fire even
    // when nothing is received.
    model.Advance(NowMs());
    // X10 (APP/BOOT) inactive reads as an emergency stop while the
    // application has its link; the card restarts into the boot loader only
    // once that link is gone, and back into the application (dropping the
    // boot loader's client) when X10 is active again.
    const bool x10_active = model.Input(10);
    // Reads as: in boot mode, leave when X10 is active; otherwise enter when X10 is inactive and
    // no client is left. With a client still connected, an inactive X10 changes nothing here.
    if (boot_mode ? x10_active : !x10_active && client == net::kNoSocket) {
      boot_mode = !boot_mode;
      if (boot_mode) {
        boot.EnterBootMode();
      } else {
        boot.LeaveBootMode();
      }
      model.OnDisconnect();
      net::Close(client);
      client = net::kNoSocket;
      // The frame size changes with the mode, so a partly filled frame cannot be carried over.
      have = 0;
    }
    changed.notify_all();
    if (close_requested || (unplugged && client != net::kNoSocket)) {
      // Cleared and counted even when no client is connected, so CloseConnection does not wait out
      // its time limit for nothing.
      close_requested = false;
      model.OnDisconnect();
      net::Close(client);
      client = net::kNoSocket;
      have = 0;
      ++closes_done;
      changed.notify_all();
    }
  }
  net::Close(client);
}

// Faults are chosen before the model answers, because the model must know whether the link will
// see its acknowledgements. Everything shared is settled under the lock; the delay and the sending
// follow outside it, using local copies.
void CardSimulator::Impl::Process(net::Socket client, const Frame& request) {
  Frame reply;
  bool send = true;
  Fault scripted;
  int length = kFrameSize;
  int delay_ms = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    ++counters.requests;
    // The first request of a connection is not compared with the last one of the previous
    // connection. With 40 requests at connect, the first makes 41, which is not above 41; the
    // second makes 42 and is compared.
    if (counters.requests > requests_at_connect + 1 && request[wire::kReqSequence] == last_request[wire::kReqSequence])
      ++counters.repeated_sequences;
    last_request = request;
    CountBits(request);
    ReplyFate fate;
    // Called once per request so the pattern keeps step with the requests. Any scripted fault
    // other than kNone holds the single drop, corrupt, sequence and partial faults back without
    // using them up.
    scripted = script.Next();
    if (scripted == Fault::kDrop) {
      send = false;
    } else if (scripted == Fault::kNone && drop > 0) {
      --drop;
      send = false;
    }
    // A dropped reply uses up no other fault. With one drop and one corruption pending, the first
    // request is dropped and the second gets the bad CRC. Corrupt, wrong-sequence and partial
    // faults can all fall on the same reply.
    bool corrupt_now = send && (scripted == Fault::kBadCrc || (scripted == Fault::kNone && corrupt > 0));
    if (corrupt_now && scripted == Fault::kNone) --corrupt;
    bool wrong_now = send && (scripted == Fault::kWrongSequence || (scripted == Fault::kNone && wrong_sequence > 0));
    if (wrong_now && scripted == Fault::kNone) --wrong_sequence;
    if (send && scripted == Fault::kShort) {
      length = kShortReplyBytes;
    } else if (send && scripted == Fault::kNone && partial > 0) {
      --partial;
      length = std::clamp(partial_bytes, 0, kFrameSize);
    }
    // Independent of the script: a delay also applies to a reply with a scripted fault, as long as
    // something is sent.
    if (send && slow > 0) {
      --slow;
      delay_ms = slow_ms;
    }
    // A split reply still counts as cached because all its bytes arrive. A partial reply set to
    // 110 bytes or more does as well, since its length is clamped to the whole frame.
    fate.cached = send && !corrupt_now && length == kFrameSize;
    fate.acks_seen = fate.cached && !wrong_now;
    // Called even when the reply will be dropped: the card has received the request and acts on
    // it, and only the PC is left not knowing.
    reply = model.Answer(request, NowMs(), fate);
    if (wrong_now) {
      // Gives a value from 1 to 4 that always differs from the request's: 1 becomes 2, 4 becomes
      // 1. The frame is sealed again so that only the echo is wrong, not the check.
      reply[wire::kRepSequenceEcho] = static_cast<uint8_t>(request[wire::kReqSequence] % 4 + 1);
      wire::SealFrame(reply.data());
    }
    // Must come after any resealing, which would otherwise repair the CRC. XOR with a nonzero
    // value always changes the byte.
    if (corrupt_now) reply[wire::kCrcLow] ^= 0x5A;
    if (send) ++counters.replies;
    changed.notify_all();
  }
  if (!send) return;
  // This sleeps on the server thread, so the model stands still meanwhile and catches up at the
  // next Advance.
  if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
  if (scripted == Fault::kSplit) {
    net::SendAll(client, reply.data(), kShortReplyBytes);
    std::this_thread::sleep_for(std::chrono::milliseconds(kSplitPauseMs));
    net::SendAll(client, reply.data() + kShortReplyBytes, kFrameSize - kShortReplyBytes);
    return;
  }
  if (length > 0) net::SendAll(client, reply.data(), length);
}

void CardSimulator::Impl::CountBits(const Frame& request) {
  // The inner loop ends once no higher bit is set: 0x05 is looked at for bits 0, 1 and 2, then
  // 0x05 >> 3 is 0.
  for (int at = 0; at < kFrameSize; ++at)
    for (int bit = 0; request[at] >> bit; ++bit)
      if ((request[at] >> bit) & 1) ++bit_counts[at][bit];
}

// Takes the socket by reference so that closing it here also clears Serve's own copy. A frame the
// boot loader does not answer ends the connection.
void CardSimulator::Impl::ProcessBoot(net::Socket& client, const Frame& request) {
  uint8_t reply[kBootFrameBytes];
  bool answer;
  {
    std::lock_guard<std::mutex> lock(mutex);
    answer = boot.Answer(request.data(), reply);
    changed.notify_all();
  }
  if (answer) {
    net::SendAll(client, reply, kBootFrameBytes);
  } else {
    net::Close(client);
    client = net::kNoSocket;
  }
}

CardSimulator::CardSimulator(Options options) : state_(std::make_unique<Impl>(options)) {}

// The server thread works on the Impl, so it must be joined before state_ is destroyed.
CardSimulator::~CardSimulator() { Stop(); }

bool CardSimulator::Start() {
  if (state_->running.load()) return true;
  if (!net::StartSockets()) return false;
  // Listening starts on the caller's thread, so a failure can be returned and a client may connect
  // as soon as Start is back.
  state_->listener = net::Listen(state_->options.address, state_->options.port);
  if (state_->listener == net::kNoSocket) {
    net::StopSockets();
    return false;
  }
  state_->sockets_started = true;
  // Set before the thread starts, as Serve leaves at once when it reads false.
  state_->running.store(true);
  state_->thread = std::thread([s = state_.get()] { s->Serve(); });
  return true;
}

void CardSimulator::Stop() {
  // The exchange lets a repeated Stop skip the join. The listener is closed only afterwards,
  // because the thread uses it until it ends.
  if (state_->running.exchange(false)) state_->thread.join();
  net::Close(state_->listener);
  state_->listener = net::kNoSocket;
  if (state_->sockets_started) {
    state_->sockets_started = false;
    net::StopSockets();
  }
}

// Like the other fault setters, this replaces the remaining count and does not add to it; 0
// cancels the fault.
void CardSimulator::DropReplies(int count) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->drop = count;
}

void CardSimulator::CorruptCrc(int count) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->corrupt = count;
}

void CardSimulator::WrongSequence(int count) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->wrong_sequence = count;
}

void CardSimulator::PartialReply(int count, int bytes) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->partial = count;
  state_->partial_bytes = bytes;
}

void CardSimulator::SlowReply(int count, int delay_ms) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->slow = count;
  state_->slow_ms = delay_ms;
}

void CardSimulator::ScriptFaults(std::vector<Fault> pattern, int64_t count) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->script.Set(std::move(pattern), count);
}

void CardSimulator::IgnoreVersionQuery(bool ignore) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->model.IgnoreVersionQuery(ignore);
}

void CardSimulator::CloseConnection() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  if (!state_->running.load()) return;
  // The wait releases the mutex so the server thread can do the close. After 2 seconds the call
  // returns anyway, without reporting it.
  uint64_t target = state_->closes_done + 1;
  state_->close_requested = true;
  state_->changed.wait_for(lock, std::chrono::seconds(2), [&] { return state_->closes_done >= target; });
}

void CardSimulator::SetUnplugged(bool unplugged) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->unplugged = unplugged;
  // With no server thread there is nothing to wait for; the flag is kept and takes effect on the
  // first pass after Start.
  if (!state_->running.load()) return;
  // Back from the call, the address refuses or takes connections.
  state_->changed.wait_for(lock, std::chrono::seconds(2), [&] { return state_->listening != unplugged; });
}

Counters CardSimulator::GetCounters() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->counters;
}

Frame CardSimulator::LastRequest() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->last_request;
}

uint64_t CardSimulator::RequestsWithBit(int request_byte, int bit) const {
  if (request_byte < 0 || request_byte >= kFrameSize || bit < 0 || bit > 7) return 0;
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->bit_counts[static_cast<size_t>(request_byte)][static_cast<size_t>(bit)];
}

// Counts from the simulator's creation, not from this call. To wait for new requests, add to the
// count from GetCounters.
bool CardSimulator::WaitForRequests(uint64_t count, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                  [&] { return state_->counters.requests >= count; });
}

bool CardSimulator::WaitForRunState(uint8_t run_state, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                  [&] { return state_->model.State().run_state == run_state; });
}

std::vector<std::string> CardSimulator::Violations() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->model.Violations();
}

void CardSimulator::ClearViolations() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->model.ClearViolations();
}

// Only the level is set here; a mode change caused by X10 follows on a later pass of the server
// loop.
void CardSimulator::SetInput(int input, bool on) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->model.SetInput(input, on);
}

bool CardSimulator::Input(int input) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->model.Input(input);
}

void CardSimulator::SetAnalog0(uint16_t raw) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->model.SetAnalog0(raw);
}

void CardSimulator::SetFeedPot(uint16_t raw) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->model.SetFeedPot(raw);
}

void CardSimulator::SetFeedRampDown(bool on) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->model.SetFeedRampDown(on);
}

void CardSimulator::SetToolSensor(int32_t machine_z_steps, bool normally_closed) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->model.SetToolSensor(machine_z_steps, normally_closed);
}

void CardSimulator::RemoveToolSensor() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->model.RemoveToolSensor();
}

void CardSimulator::SetHomeSwitchDistance(int axis, int32_t steps) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->model.SetHomeSwitchDistance(axis, steps);
}

void CardSimulator::SetHomed(bool homed) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->model.SetHomed(homed);
}

void CardSimulator::SetPosition(int axis, int32_t work_steps, int32_t machine_steps) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->model.SetPosition(axis, work_steps, machine_steps);
}

void CardSimulator::SetTimeScale(double scale) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->model.SetTimeScale(scale);
}

void CardSimulator::ExpectBlocks(std::vector<BlockRecordBytes> records) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->model.ExpectBlocks(std::move(records));
}

std::vector<CardBlock> CardSimulator::TakenBlocks() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->model.TakenBlocks();
}

CardState CardSimulator::State() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->model.State();
}

bool CardSimulator::InBootMode() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->boot_mode;
}

// The callback must not call this simulator's locking methods, as the mutex is already held and
// not recursive.
void CardSimulator::WithBootLoader(const std::function<void(BootLoader&)>& f) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  f(state_->boot);
}

// Process id 1234 with counter 5 gives (1234 << 9) | 5 = 0x9A405, which is 127.9.164.5. If every
// attempt fails, the last address tried is returned.
std::string UniqueLoopbackAddress() {
  // 127.0.0.0/8 has 24 free bits: 15 for the process id (Linux pids stay
  // below 32768 here; Wine's are small) and 9 for a per-process counter.
  // An address that something still holds (a listener, or a connection of
  // an earlier case lingering in TIME_WAIT) is skipped.
  static std::atomic<uint32_t> counter{0};
  uint32_t pid = net::ProcessId() & 0x7FFF;
  bool started = net::StartSockets();
  std::string address;
  for (int attempt = 0; attempt < 511; ++attempt) {
    uint32_t n = counter.fetch_add(1) % 511;
    uint32_t v = (pid << 9) | n;
    // Reached only when the masked process id is 0 and n is below 256: n = 5 becomes 127.1.0.5.
    if (v < 0x100) v |= 0x10000;  // never 127.0.0.x, where other services live
    address = "127." + std::to_string((v >> 16) & 0xFF) + "." + std::to_string((v >> 8) & 0xFF) + "." +
              std::to_string(v & 0xFF);
    if (net::CanBind(address, 28)) break;
  }
  if (started) net::StopSockets();
  return address;
}

}  // namespace cardsim

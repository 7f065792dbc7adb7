#include <gtest/gtest.h>

#include <future>
#include <map>
#include <thread>

#include "fake_loop.hpp"
#include "hang_bound.hpp"
#include "lumiko/core/frame_store.hpp"
#include "platform/ipc.hpp"

using namespace lumiko::platform;
using json = nlohmann::json;

namespace {

struct Frame {
  int kind;
  std::vector<std::uint8_t> body;
};

std::vector<Frame> frames(const std::vector<std::uint8_t>& bytes) {
  std::vector<Frame> out;
  std::size_t at = 0;
  while (at + 5 <= bytes.size()) {
    std::uint32_t len = 0;
    for (int i = 0; i < 4; ++i) len |= std::uint32_t(bytes[at + 1 + i]) << (8 * i);
    out.push_back({bytes[at], {bytes.begin() + long(at + 5), bytes.begin() + long(at + 5 + len)}});
    at += 5 + len;
  }
  return out;
}

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

class IpcTest : public ::testing::Test {
 protected:
  FakeLoop loop;
  IpcServer ipc{loop};
  Peer main{"main", "webview:main", true};

  Request invoke(const std::string& command, const json& args, const std::string& page = "p1") {
    Request r;
    r.method = "POST";
    r.path = "/__ipc/invoke";
    r.headers = {{"lumiko-command", command}, {"lumiko-page", page}, {"content-type", "application/json"}};
    const std::string text = args.dump();
    r.body.assign(text.begin(), text.end());
    return r;
  }
  Request poll(const std::string& page = "p1") {
    Request r;
    r.method = "GET";
    r.path = "/__ipc/poll";
    r.headers = {{"lumiko-page", page}};
    return r;
  }
  // Sends a request and runs the loop until it is answered.
  std::optional<Response> send(const Request& r, const Peer& peer) {
    std::optional<Response> out;
    EXPECT_TRUE(ipc.handle(r, peer, [&](Response resp) { out = std::move(resp); }));
    loop.drain();
    return out;
  }
  static json body_json(const Response& r) { return json::parse(r.body.begin(), r.body.end()); }
};

TEST_F(IpcTest, AnswersSyncAndAsyncCallsWithResultsAndErrorValues) {
  std::thread worker;
  ipc.set_handler([&](InvokeCall& call) {
    if (call.command == "ok")
      call.reply.resolve({{"window", call.window}, {"args", call.payload}});
    else if (call.command == "text_error")
      call.reply.reject("It didn't work.");
    else if (call.command == "later")
      worker = std::thread([reply = call.reply] { reply.reject({{"kind", "x"}, {"message", "m"}}); });
    else
      return false;
    return true;
  });
  auto ok = send(invoke("ok", {{"a", 1}}), main);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(body_json(*ok), (json{{"window", "main"}, {"args", {{"a", 1}}}}));

  auto err = send(invoke("text_error", json::object()), main);
  EXPECT_EQ(err->status, 422);
  EXPECT_EQ(body_json(*err), "It didn't work.");

  std::optional<Response> later;
  ipc.handle(invoke("later", json::object()), main, [&](Response r) { later = std::move(r); });
  worker.join();
  EXPECT_FALSE(later);  // answers arrive on the event-loop thread
  loop.drain();
  ASSERT_TRUE(later);
  EXPECT_EQ(later->status, 422);
  EXPECT_EQ(body_json(*later), (json{{"kind", "x"}, {"message", "m"}}));

  auto unknown = send(invoke("GET_STATUS", json::object()), main);
  EXPECT_EQ(body_json(*unknown), "Command GET_STATUS not found");
}

// Members of raw bytes leave as they are, after a JSON head that names them,
// each in the answer's tail as it was handed over (a venues file of 64 MiB is
// never copied); every other answer, errors included, stays JSON.
TEST_F(IpcTest, AnswersWithMembersOfBytesGoOutInThePartsForm) {
  const std::vector<std::uint8_t> big(70000, 0xAB);
  const std::uint8_t* handed = nullptr;
  ipc.set_handler([&](InvokeCall& call) {
    // The large member comes last: a member added after it could move the
    // object's members to a larger array, and they are copied when moved.
    Reply answer = Reply::object();
    answer["name"] = "caf\xC3\xA9";
    answer["first"] = Reply::binary({0, 1, 255});
    answer["empty"] = Reply::binary({});
    answer["size"] = 3;
    std::vector<std::uint8_t> bytes(big);
    handed = bytes.data();
    answer["big"] = Reply::binary(std::move(bytes));
    if (call.command == "parts") call.reply.resolve(std::move(answer));
    else call.reply.reject(std::move(answer));
    return true;
  });
  auto r = send(invoke("parts", json::object()), main);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->content_type, kPartsType);
  const std::uint32_t n = u32(r->body, 0);
  ASSERT_EQ(r->body.size(), 4 + n);
  const json head = json::parse(r->body.begin() + 4, r->body.end());
  EXPECT_EQ(head, (json{{"value", {{"name", "caf\xC3\xA9"}, {"size", 3}}},
                        {"bytes", json::array({json::array({"first", 3}), json::array({"empty", 0}), json::array({"big", 70000})})}}));
  ASSERT_EQ(r->tail.size(), 2u);
  EXPECT_EQ(r->tail[0], (std::vector<std::uint8_t>{0, 1, 255}));
  EXPECT_EQ(r->tail[1], big);
  EXPECT_EQ(r->tail[1].data(), handed) << "the bytes were copied";
  EXPECT_EQ(r->size(), 4 + n + 3 + big.size());

  // A refusal in the same form keeps its status.
  auto refused = send(invoke("refused", json::object()), main);
  EXPECT_EQ(refused->status, 422);
  EXPECT_EQ(refused->content_type, kPartsType);
}

TEST_F(IpcTest, ReplySlotIsAnsweredOnce) {
  ipc.set_handler([](InvokeCall& call) {
    call.reply.resolve(1);
    call.reply.resolve(2);
    call.reply.reject("late");
    return true;
  });
  int answers = 0;
  ipc.handle(invoke("x", json::object()), main, [&](Response r) {
    ++answers;
    EXPECT_EQ(body_json(r), 1);
  });
  loop.drain();
  EXPECT_EQ(answers, 1);
}

TEST_F(IpcTest, RefusesCallsFromForeignPagesAndMalformedCalls) {
  bool ran = false;
  ipc.set_handler([&](InvokeCall& call) {
    call.reply.resolve(nullptr);
    return ran = true;
  });
  Peer foreign{"main", "webview:main", false};
  EXPECT_EQ(send(invoke("x", json::object()), foreign)->status, 403);
  auto no_page = invoke("x", json::object());
  no_page.headers.erase("lumiko-page");
  EXPECT_EQ(send(no_page, main)->status, 400);
  auto bad_json = invoke("x", json::object());
  bad_json.body = {'{', 'x'};
  EXPECT_EQ(send(bad_json, main)->status, 400);
  // A page id can't be borrowed by another window.
  EXPECT_EQ(send(invoke("x", json::object(), "shared"), main)->status, 200);
  EXPECT_EQ(send(invoke("x", json::object(), "shared"), Peer{"mini", "webview:mini", true})->status, 403);
  EXPECT_TRUE(ran);
}

// Arguments nested deeper than the back end's limit never reach a command:
// copying such a value would overflow the stack.
TEST_F(IpcTest, RefusesArgumentsNestedTooDeep) {
  bool ran = false;
  ipc.set_handler([&](InvokeCall& call) {
    call.reply.resolve(call.payload);
    return ran = true;
  });
  const auto nested = [](std::size_t depth) {
    std::string text = "{\"show\":";
    for (std::size_t i = 1; i < depth; ++i) text += "[";
    text += "0";
    for (std::size_t i = 1; i < depth; ++i) text += "]";
    return text + "}";
  };
  auto deep = invoke("x", json::object());
  for (const std::size_t depth : {std::size_t{129}, std::size_t{60000}}) {
    const std::string text = nested(depth);
    deep.body.assign(text.begin(), text.end());
    auto r = send(deep, main);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(std::string(r->body.begin(), r->body.end()),
              "the call's arguments are not JSON: nesting deeper than 128 levels");
  }
  EXPECT_FALSE(ran);
  const std::string deepest = nested(128);
  deep.body.assign(deepest.begin(), deepest.end());
  EXPECT_EQ(send(deep, main)->status, 200);
}

// Text that is not UTF-8 in a reply or an event becomes U+FFFD instead of
// ending the process.
TEST_F(IpcTest, RepliesAndEventsCarryTextThatIsNotUtf8AsReplacementCharacters) {
  const std::string latin1 = "/home/u/Dokumente-caf\xE9";
  ipc.set_handler([&](InvokeCall& call) {
    call.reply.reject(Reply{{"message", latin1}});
    return true;
  });
  auto r = send(invoke("x", json::object()), main);
  ASSERT_TRUE(r);
  EXPECT_EQ(body_json(*r)["message"], "/home/u/Dokumente-caf\uFFFD");
  const auto frame = encode_event_frame("lumiko://status", Reply{{"recordingsDir", latin1}});
  const auto parsed = json::parse(frame.begin() + 5, frame.end());
  EXPECT_EQ(parsed["payload"]["recordingsDir"], "/home/u/Dokumente-caf\uFFFD");
}

TEST_F(IpcTest, EventsReachOnlyListeningPagesOfTheTargetWindow) {
  Peer mini{"mini", "webview:mini", true};
  send(invoke("plugin:event|listen", {{"event", "lumiko://status"}}, "m"), main);
  send(invoke("plugin:event|listen", {{"event", "lumiko://status"}}, "n"), mini);
  send(invoke("plugin:event|listen", {{"event", "lumiko://other"}}, "o"), Peer{"settings", "webview:settings", true});

  ipc.emit("lumiko://status", {{"n", 1}});
  ipc.emit_to("mini", "lumiko://status", {{"n", 2}});

  auto m = send(poll("m"), main);
  ASSERT_TRUE(m);
  auto mf = frames(m->body);
  ASSERT_EQ(mf.size(), 1u);
  EXPECT_EQ(mf[0].kind, 1);
  EXPECT_EQ(json::parse(mf[0].body.begin(), mf[0].body.end()),
            (json{{"event", "lumiko://status"}, {"payload", {{"n", 1}}}}));

  auto n = send(poll("n"), mini);
  EXPECT_EQ(frames(n->body).size(), 2u);

  std::optional<Response> o;
  ipc.handle(poll("o"), Peer{"settings", "webview:settings", true}, [&](Response r) { o = r; });
  loop.drain();
  EXPECT_FALSE(o);  // nothing for it: the poll waits
  ipc.emit("lumiko://other", 5);
  loop.drain();
  ASSERT_TRUE(o);
  EXPECT_EQ(frames(o->body).size(), 1u);
}

TEST_F(IpcTest, ChannelMessagesKeepTheirOrderAndEndMarker) {
  std::shared_ptr<Channel> channel;
  ipc.set_handler([&](InvokeCall& call) {
    auto c = ipc.channel(call.payload["onFrames"], call);
    if (!c) {
      call.reply.reject(c.error());
      return true;
    }
    channel = *c;
    call.reply.resolve(nullptr);
    return true;
  });
  send(invoke("subscribe", {{"onFrames", "__CHANNEL__:7"}}), main);
  ASSERT_TRUE(channel);
  std::thread sender([&] {
    for (std::uint8_t i = 0; i < 100; ++i) ASSERT_TRUE(channel->send({i, i}));
    channel->close();
  });
  sender.join();
  EXPECT_FALSE(channel->send({1}));  // closed

  auto r = send(poll(), main);
  auto f = frames(r->body);
  ASSERT_EQ(f.size(), 101u);
  for (std::uint32_t i = 0; i < 100; ++i) {
    EXPECT_EQ(f[i].kind, 2);
    EXPECT_EQ(u32(f[i].body, 0), 7u);
    EXPECT_EQ(u32(f[i].body, 4), i);
    EXPECT_EQ(f[i].body[8], i);
  }
  EXPECT_EQ(f[100].kind, 3);
  EXPECT_EQ(u32(f[100].body, 4), 100u);

  for (auto bad : {json(5), json("__CHANNEL__:"), json("__CHANNEL__:x1"), json("chan")}) {
    InvokeCall call;
    EXPECT_FALSE(ipc.channel(bad, call)) << bad;
  }
}

TEST_F(IpcTest, APageThatStopsReadingIsDroppedAndItsChannelsFail) {
  std::shared_ptr<Channel> channel;
  ipc.set_handler([&](InvokeCall& call) {
    channel = *ipc.channel(call.payload["onFrames"], call);
    call.reply.resolve(nullptr);
    return true;
  });
  send(invoke("subscribe", {{"onFrames", "__CHANNEL__:1"}}), main);
  std::vector<std::uint8_t> big(1 << 20, 0);
  std::size_t sent = 0;
  while (channel->send(big)) ASSERT_LT(++sent, 100u);
  EXPECT_GE(sent, 60u);
  EXPECT_FALSE(channel->alive());
  EXPECT_EQ(send(poll(), main)->status, 410);  // the page learns it was forgotten
  // ... once: it subscribes again and its polls work as for a new page.
  send(invoke("plugin:event|listen", {{"event", "lumiko://status"}}), main);
  ipc.emit("lumiko://status", 1);
  auto again = send(poll(), main);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
  EXPECT_EQ(frames(again->body).size(), 1u);
}

// Pages that each stay under their own cap but all stop reading: what their queues hold together stays under the
// total cap, the page with the most waiting forgotten first; the others, and a page that reads, keep their channels.
TEST_F(IpcTest, QueuesTogetherStayUnderTheTotalCapLargestDroppedFirst) {
  std::map<std::string, std::shared_ptr<Channel>> channels;
  ipc.set_handler([&](InvokeCall& call) {
    channels[call.payload["page"].get<std::string>()] = *ipc.channel(call.payload["onFrames"], call);
    call.reply.resolve(nullptr);
    return true;
  });
  const std::size_t pages = 2 * IpcServer::kTotalQueueLimit / IpcServer::kQueueLimit;
  auto name = [](std::size_t i) { return "page" + std::to_string(i); };
  send(invoke("subscribe", {{"onFrames", "__CHANNEL__:1"}, {"page", "reader"}}, "reader"), main);
  for (std::size_t i = 0; i < pages; ++i)
    send(invoke("subscribe", {{"onFrames", "__CHANNEL__:1"}, {"page", name(i)}}, name(i)), main);
  const std::vector<std::uint8_t> mib(1 << 20, 0);
  // Each page is sent 1 MiB a round, the last one 2 MiB: it always has the most waiting.
  std::vector<std::size_t> held(pages, 0);
  for (int round = 0; channels[name(pages - 1)]->alive(); ++round) {
    ASSERT_LT(round, 64) << "the last page was never dropped";
    for (std::size_t i = 0; i < pages; ++i)
      for (std::size_t n = 0; n < (i + 1 == pages ? 2u : 1u); ++n)
        if (channels[name(i)]->send(mib)) held[i] += mib.size() + 13;  // with the frame's head
    std::size_t waiting = 0;
    for (std::size_t i = 0; i < pages; ++i)
      if (channels[name(i)]->alive()) waiting += held[i];
    ASSERT_LE(waiting, IpcServer::kTotalQueueLimit) << "round " << round;
    ASSERT_TRUE(channels["reader"]->send(mib));
    const auto read = send(poll("reader"), main);
    ASSERT_TRUE(read && read->status == 200);
  }
  EXPECT_LT(held.back(), IpcServer::kQueueLimit) << "dropped by its own cap, not by the total one";
  std::size_t others = 0;
  for (std::size_t i = 0; i + 1 < pages; ++i) {
    EXPECT_TRUE(channels[name(i)]->alive()) << i;
    others += held[i];
  }
  EXPECT_LE(others, IpcServer::kTotalQueueLimit);
  EXPECT_TRUE(channels["reader"]->alive());
  EXPECT_EQ(send(poll(name(pages - 1)), main)->status, 410);
  EXPECT_EQ(send(poll(name(0)), main)->status, 200);
}

// One DMX record: port address, length, data.
std::vector<std::uint8_t> record(std::uint16_t port_address, std::vector<std::uint8_t> data) {
  std::vector<std::uint8_t> out = {std::uint8_t(port_address & 0xFF), std::uint8_t(port_address >> 8),
                                   std::uint8_t(data.size() & 0xFF), std::uint8_t(data.size() >> 8)};
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// A channel message: its index and its bytes.
std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> messages(const Response& r) {
  std::vector<std::uint8_t> bytes = r.body;
  for (const auto& part : r.tail) bytes.insert(bytes.end(), part.begin(), part.end());
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> out;
  for (const auto& f : frames(bytes)) {
    EXPECT_EQ(f.kind, 2);
    out.emplace_back(u32(f.body, 4), std::vector<std::uint8_t>(f.body.begin() + 8, f.body.end()));
  }
  return out;
}

class CoalescedTest : public IpcTest {
 protected:
  void SetUp() override {
    ipc.set_handler([&](InvokeCall& call) {
      channel = *ipc.channel(call.payload["onFrames"], call);
      call.reply.resolve(nullptr);
      return true;
    });
    send(invoke("subscribe", {{"onFrames", "__CHANNEL__:1"}}), main);
    ASSERT_TRUE(channel);
  }
  std::shared_ptr<Channel> channel;
};

// A batch merged into one the page has not collected, larger than it: what every queue holds together follows the
// merged size, so the next collection leaves it at zero and later batches still reach the page (the total used to
// wrap past its cap, and every later batch dropped the page).
TEST_F(CoalescedTest, AMergedBatchKeepsTheQueuesTotalTrue) {
  const auto first = record(1, {10, 11});
  const auto second = record(2, {20, 21, 22});
  ASSERT_TRUE(channel->send_coalesced(first, &lumiko::core::merge_frame_batches));
  ASSERT_TRUE(channel->send_coalesced(second, &lumiko::core::merge_frame_batches));
  auto both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(ipc.queued_bytes(), 13 + both.size());
  auto r = send(poll(), main);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(messages(*r), (decltype(messages(*r)){{0, both}}));
  EXPECT_EQ(ipc.queued_bytes(), 0u);

  // Smaller than the batch it was merged into (a replaced universe with fewer channels).
  ASSERT_TRUE(channel->send_coalesced(record(3, {1, 2, 3, 4}), &lumiko::core::merge_frame_batches));
  ASSERT_TRUE(channel->send_coalesced(record(3, {5}), &lumiko::core::merge_frame_batches));
  EXPECT_EQ(ipc.queued_bytes(), 13 + record(3, {5}).size());
  r = send(poll(), main);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(messages(*r), (decltype(messages(*r)){{1, record(3, {5})}}));
  EXPECT_EQ(ipc.queued_bytes(), 0u);

  ASSERT_TRUE(channel->send_coalesced(record(4, {9}), &lumiko::core::merge_frame_batches));
  r = send(poll(), main);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(messages(*r), (decltype(messages(*r)){{2, record(4, {9})}}));
  EXPECT_TRUE(channel->alive());
  EXPECT_EQ(ipc.queued_bytes(), 0u);
}

// The page collects the older batch while the two are being merged: the merge runs without the bridge's lock, so
// the poll is answered at once, and the newer batch follows as a message of its own.
TEST_F(CoalescedTest, ABatchCollectedWhileItIsMergedIsFollowedByTheNewerOne) {
  const auto first = record(1, {10});
  const auto second = record(2, {20});
  ASSERT_TRUE(channel->send_coalesced(first, &lumiko::core::merge_frame_batches));
  std::optional<Response> collected;
  const auto merge = [&](std::span<const std::uint8_t> older, std::span<const std::uint8_t> newer) {
    std::promise<void> answered;
    std::thread page([&] {
      ipc.handle(poll(), main, [&](Response r) { collected = std::move(r); });
      answered.set_value();
    });
    // Only a hang guard: with the lock held here the poll would wait until the merge is over.
    const bool in_time = answered.get_future().wait_for(lumiko::core::testing::hang_bound) == std::future_status::ready;
    page.join();
    EXPECT_TRUE(in_time) << "the poll waited for the merge";
    return lumiko::core::merge_frame_batches(older, newer);
  };
  ASSERT_TRUE(channel->send_coalesced(second, merge));
  loop.drain();
  ASSERT_TRUE(collected);
  EXPECT_EQ(messages(*collected), (decltype(messages(*collected)){{0, first}}));
  auto r = send(poll(), main);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(messages(*r), (decltype(messages(*r)){{1, second}}));
  EXPECT_EQ(ipc.queued_bytes(), 0u);
}

TEST_F(IpcTest, DroppingAWebViewEndsItsPagesPolls) {
  std::optional<Response> r;
  ipc.handle(poll(), main, [&](Response resp) { r = resp; });
  ipc.drop_source("webview:main");
  loop.drain();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 410);
  EXPECT_TRUE(ipc.sessions().empty());
}

// A call knows when nobody will read its answer: its caller closed the connection, or what hosts its page let the
// page go. Calls on open connections of pages still hosted, and of other pages, are read as before.
TEST_F(IpcTest, ACallKnowsWhenItsCallerHasGone) {
  std::vector<InvokeCall> calls;
  ipc.set_handler([&](InvokeCall& call) {
    calls.push_back(call);
    return true;
  });
  const Peer mini{"mini", "webview:mini", true};
  struct Case {
    const char* gone;
    bool hung_up;                   // the connection of the call closes
    const char* dropped;            // the source dropped, or none
    const Peer* peer;
    bool abandoned;
  };
  const Case cases[] = {
      {"nothing", false, nullptr, &main, false},
      {"its connection", true, nullptr, &main, true},
      {"its page's web view", false, "webview:main", &main, true},
      {"another web view", false, "webview:mini", &main, false},
      {"its page's web view, the call from another one", false, "webview:main", &mini, false},
  };
  for (const auto& c : cases) {
    calls.clear();
    Request request = invoke("read", json::object(), std::string("page-") + c.gone);
    auto hung_up = std::make_shared<std::atomic<bool>>(false);
    request.hung_up = hung_up;
    ipc.handle(request, *c.peer, [](Response) {});
    ASSERT_EQ(calls.size(), 1u) << c.gone;
    EXPECT_FALSE(calls[0].reply.abandoned()) << c.gone << ": before anything went";
    if (c.hung_up) hung_up->store(true);
    if (c.dropped) ipc.drop_source(c.dropped);
    EXPECT_EQ(calls[0].reply.abandoned(), c.abandoned) << c.gone;
    calls[0].reply.resolve(nullptr);
    loop.drain();
  }
}

// A page cancels a call of its own by the id it gave it: the call then knows nobody reads its answer (a web view
// doesn't tell of a request its page gave up). Another page's cancel with the same id, a call without an id and the
// page's other calls are read as before; a cancel that comes before its call marks the call when it comes.
TEST_F(IpcTest, APageCancelsItsOwnCallsByTheirIds) {
  std::map<std::string, InvokeCall> calls;
  ipc.set_handler([&](InvokeCall& call) {
    calls.emplace(call.payload.value("name", std::string()), call);
    return true;
  });
  const auto call = [&](const std::string& name, const std::string& page, const char* id) {
    Request r = invoke("read", json{{"name", name}}, page);
    if (id) r.headers["lumiko-call"] = id;
    ipc.handle(r, main, [](Response) {});
  };
  const auto cancel = [&](const std::string& page, const std::string& id) {
    Request r;
    r.method = "POST";
    r.path = "/__ipc/cancel";
    r.headers = {{"lumiko-page", page}, {"lumiko-call", id}};
    std::optional<Response> answer;
    EXPECT_TRUE(ipc.handle(r, main, [&](Response a) { answer = std::move(a); }));
    loop.drain();
    return answer ? answer->status : 0;
  };
  call("cancelled", "p1", "1");
  call("same id, another page", "p2", "1");
  call("another id", "p1", "2");
  call("no id", "p1", nullptr);
  EXPECT_EQ(cancel("p1", "1"), 204);
  EXPECT_EQ(cancel("p1", "3"), 204) << "before its call";
  call("cancelled before it came", "p1", "3");
  std::map<std::string, bool> abandoned;
  for (const auto& [name, c] : calls) abandoned[name] = c.reply.abandoned();
  EXPECT_EQ(abandoned, (std::map<std::string, bool>{{"cancelled", true},
                                                     {"same id, another page", false},
                                                     {"another id", false},
                                                     {"no id", false},
                                                     {"cancelled before it came", true}}));
  for (auto& [name, c] : calls) c.reply.resolve(nullptr);
  loop.drain();
}

TEST_F(IpcTest, GateJudgesPlatformCallsBeforeTheyRun) {
  bool ran = false;
  ipc.set_platform_handler([&](InvokeCall& call) {
    ran = true;
    call.reply.resolve(nullptr);
    return true;
  });
  ipc.set_gate([](const InvokeCall& call) -> std::optional<std::string> {
    if (call.window == "mini") return "Command " + call.command + " not allowed by ACL";
    return std::nullopt;
  });
  auto refused = send(invoke("plugin:window|close", json::object(), "q"), Peer{"mini", "webview:mini", true});
  EXPECT_EQ(body_json(*refused), "Command plugin:window|close not allowed by ACL");
  EXPECT_FALSE(ran);
  send(invoke("plugin:window|close", json::object()), main);
  EXPECT_TRUE(ran);
}

}  // namespace

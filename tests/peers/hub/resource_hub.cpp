/*
 * Answers resource queries: respond unpacks the CID and size from a request, asks the current
 * answerer and encodes its result as a P2S body. Test_Hub calls it on the hub's thread while a
 * test may swap the answerer, so mutex_ guards that member. queries keeps no list of its own but
 * decodes the hub's recorded requests anew on each call.
 */
#include "tests/peers/hub/resource_hub.h"

namespace test_peers {

namespace {
constexpr std::uint16_t query_id = 2001;
constexpr std::uint16_t answer_id = 2002;
}  // namespace

Resource_Hub::Resource_Hub()
    : answerer_([](const std::string& cid, std::uint64_t size) { return Resource_Answer{size, cid, "", ""}; }),
      hub([this](const Hub_Request& request) { return respond(request); }) {}

void Resource_Hub::set_answerer(Answerer answerer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answerer_ = std::move(answerer);
}

std::vector<Resource_Query> Resource_Hub::queries() const {
  std::vector<Resource_Query> out;
  for (const Hub_Request& r : hub.requests()) {
    // Parameters: u8 1, string "", CID, u64 size, string "", u32 1, u8 0, string "", u32 0,
    // u8 0, u32 1, u8 1.
    hub_wire::Reader p{r.parameters};
    Resource_Query q;
    // A wrong fixed value makes && skip the reads after it, so rely on the CID and size only when
    // well_formed is true.
    bool fixed = p.u8() == 1 && p.string().empty();
    q.cid = p.string();
    q.file_size = p.u64();
    fixed = fixed && p.string().empty() && p.u32() == 1 && p.u8() == 0 && p.string().empty() && p.u32() == 0 &&
            p.u8() == 0 && p.u32() == 1 && p.u8() == 1;
    q.well_formed = r.deciphered && r.version == 50 && r.command_id == query_id && fixed && p.ok &&
                    p.at == r.parameters.size();
    out.push_back(q);
  }
  return out;
}

Bytes Resource_Hub::answer_body(const Resource_Answer& a) {
  Bytes p;
  hub_wire::put_u8(p, 0);
  hub_wire::put_u64(p, a.file_size);
  hub_wire::put_string(p, a.cid);
  hub_wire::put_u64(p, 0);
  hub_wire::put_u32(p, 0);  // no server records
  hub_wire::put_u8(p, 0);
  hub_wire::put_string(p, a.gcid);
  hub_wire::put_u32(p, 0);
  hub_wire::put_u32(p, 0);
  hub_wire::put_u8(p, 0);
  hub_wire::put_string(p, a.bcid);
  // These five bring the parameters to sixteen.
  for (int i = 0; i < 5; ++i) hub_wire::put_u32(p, 0);
  return hub_wire::p2s_body(answer_id, p);
}

// An early answer passes an empty request, so the answerer must cope with an empty CID and size 0.
Bytes Resource_Hub::respond(const Hub_Request& request) {
  hub_wire::Reader p{request.parameters};
  p.u8();
  p.string();
  const std::string cid = p.string();
  const std::uint64_t size = p.u64();
  Answerer answerer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied under the lock but called outside it, so an answerer may itself call set_answerer
    // without a deadlock.
    answerer = answerer_;
  }
  return answer_body(answerer(cid, size));
}

}  // namespace test_peers
